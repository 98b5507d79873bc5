// The word segmenter: UAX #29 word boundaries with the flags of every segment.
//
// for_each_word_boundary(text, on_boundary) walks a UTF-8 text once, front to back, and calls
// on_boundary(offset, flags) for every boundary in increasing offset order: first (0, 0), last
// (text.size(), flags of the last segment); each call carries the flags of the segment that ends
// at that offset. The flags of a segment are the union over its characters of WORD_LIKE (an ASCII
// letter or digit; a non-ASCII ALetter, Numeric, Hebrew_Letter or member of WORD_LIKE_SET) and
// HAS_NON_ASCII. An empty text gets no call at all.
//
// The rules run as the table-driven automaton of "uax29/word/transitions.hpp". One character of
// lookahead (WB6/WB7, WB7b/WB7c, WB11/WB12) is handled by a tentative boundary: a pending state
// remembers where the boundary would go and the flags seen since; the next character either
// completes the join or fails it, in which case the tentative boundary is reported and that same
// character is examined again from AfterOther. WB3c (ZWJ x pictograph) is a flag beside the state:
// after a ZWJ that was broken before or absorbed, a Break into an EMOJI_PICTOGRAPHIC character is
// cancelled and the character is treated as if it were absorbed.
//
// Layout of the work. Every table the loop reads is constexpr data derived at compile time from
// WORD_TRANSITIONS, ASCII_WORD_BREAK and the byte-flag table: ASCII_STEPS folds the class of an ASCII
// byte, its WORD_LIKE contribution and the transition into one 16-bit step per (state, byte), and
// CLASS_STEPS holds the steps of the other characters by class. Running text is nearly all Breaks
// and runs of letters, so the loop has an ASCII lane in which only the position, the state and the
// segment flags change; everything else (non-ASCII characters, WB3c, a pending join that meets a
// non-ASCII character) goes through the general step.
//
// A stretch of ASCII text goes first to the block lane of "uax29/word/ascii_blocks.hpp", which
// decides the boundaries of 64 bytes at a time from bit masks and costs the same whatever the mix
// of words, spaces, marks and line ends. Documentation and licence texts (indentation, runs of
// spaces, "--", "(C)", addresses, a new line every few words) cost the per-character lane a badly
// predicted branch every segment or two, and ran at about half the speed of prose there. The block
// lane hands back in a settled state a byte or two before a non-ASCII character or the end of the
// text, and is not entered where its carry cannot express the state (after a Hebrew letter or a
// Katakana, in a pending join) or where fewer than four ASCII bytes follow; the per-character lane
// below takes those, and the whole ASCII work where the vector unit is not used.
//
// English prose has a segment every three bytes or so (a word, a space, a comma), so the lane is
// built to cost little per segment rather than per byte. A run of ASCII letters, digits and "_" is
// measured without a branch per byte by the run scanner of "uax29/word/ascii_runs.hpp". A mid-word
// mark after a word (the "." of "e.g" and of a sentence's end, the "'" of "can't", the "," of
// "1,000") is decided in the lane from the ASCII character after it, instead of passing through
// the pending state of the general step. The commonest sequence of all, a run, one space and
// another run, is taken by take_spaced_runs in a loop of its own: two byte tests per space, both
// boundaries reported at once, and no step lookup or state to settle until the sequence ends. A
// space after a space and LF after CR are Joins between settled rows and stay in the lane too.
// Rows of ASCII_STEPS span all 256 byte values, so the lane sees a non-ASCII byte from its step
// alone.
//
// Text in other scripts goes through the general step, whose cost is the decoding, the class
// lookup and the dispatch on the action; the fast instance reads the class of a character of the
// Basic Multilingual Plane from BMP_CLASSES (two direct reads) rather than the trie. Three
// sequences make up most of it and change no more than the lane's state, so they are taken in
// loops of their own: words in alphabets of two and three bytes per letter (Cyrillic, Greek,
// Arabic, Hebrew, Indic scripts, Hangul: letters, the marks inside them and single spaces between
// them) by the script lane of "uax29/word/script_letter_lane.hpp"; an accented letter inside a
// word that goes on in ASCII, by a short loop here; and characters of class Other after one
// another (Thai, Han, Hiragana: a Break from AfterOther back into it, with no ZWJ before). Thai,
// Han and Hiragana are word-like only through WORD_LIKE_SET, so the run keeps the set's most
// recent spans (RecentWordLikeSpans) and searches the set only when none holds the character.
//
// Costs: no allocation and no state outside the call. ASCII_STEPS takes 15 x 256 x 2 = 7.5 KiB.
// ASCII characters never reach the class tables; a non-ASCII character costs one class lookup,
// WORD_LIKE_SET (a binary search over constant ranges) is consulted only when the class alone does
// not make the character word-like and the recent spans do not hold it, and EMOJI_PICTOGRAPHIC
// only right after a ZWJ. Each byte is examined once, except the character at which a pending join
// fails, which is examined twice (in the lane: the character after a mark whose join fails), and
// the characters at which the script lane starts and stops, decoded again there. The
// block lane reads each byte into its masks once (a block's lookahead byte twice) and reads a byte
// again only to settle a mark between two word bytes or the byte after a CR; a block that ends at
// a non-ASCII character has classified bytes it leaves to the per-character lane (once per
// stretch).
//
// The callback is a template parameter so that every caller gets its own instance and reporting a
// boundary is a direct, inlinable call. run_word_boundaries<false> is the same automaton without
// the ASCII fast path; it exists so that tests can check that the fast path never changes a report.
//
// Thread-safety: reentrant; every table, WORD_LIKE_SET included, is constant data: nothing is
// initialised or locked at run time. The callback runs synchronously on the calling thread.
//
// The text must be valid UTF-8 (the host guarantees it). A decoding step that finds itself off a
// character boundary or decodes something that is not a scalar value, and a pending join without a
// tentative boundary, raise InternalError: none of them can happen with valid input.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "uax29/word/ascii_blocks.hpp"
#include "uax29/word/ascii_runs.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/script_letter_lane.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/transitions.hpp"

namespace snippet {

namespace detail {

// The bytes that are characters of their own, classified by ASCII_WORD_BREAK.
inline constexpr unsigned ASCII_BYTE_LIMIT = unsigned(ASCII_WORD_BREAK.size());

// The classes whose members are word characters without consulting WORD_LIKE_SET.
inline constexpr std::array<SegmentFlags, WORD_BREAK_CLASS_COUNT> CLASS_FLAGS = [] {
    std::array<SegmentFlags, WORD_BREAK_CLASS_COUNT> flags{};
    flags[unsigned(WordBreak::ALetter)] = WORD_LIKE;
    flags[unsigned(WordBreak::Numeric)] = WORD_LIKE;
    flags[unsigned(WordBreak::Hebrew_Letter)] = WORD_LIKE;
    return flags;
}();

constexpr bool state_in(uint32_t mask, unsigned state) { return ((mask >> state) & 1u) != 0; }

// The rows in which a fast-path byte always joins and lands in another of these rows, so that a
// whole run can be taken at once.
inline constexpr uint32_t FAST_PATH_STATE_MASK = (1u << unsigned(WordState::AfterALetter)) |
                                                 (1u << unsigned(WordState::AfterNumeric)) |
                                                 (1u << unsigned(WordState::AfterHebrewLetter)) |
                                                 (1u << unsigned(WordState::AfterExtendNumLet));

// The run loop's view of a transition, one 16-bit step: the target state, the character's own
// WORD_LIKE contribution where the table knows it (ASCII), whether the fast path takes over from
// this character, the action, and whether the step leaves the ASCII lane of the run loop (see
// there). Derived from WORD_TRANSITIONS and the byte tables, never written by hand.
using Step = uint16_t;
inline constexpr unsigned STEP_TARGET_BITS = 4;
inline constexpr Step STEP_TARGET_MASK = (1u << STEP_TARGET_BITS) - 1;
inline constexpr unsigned STEP_FLAGS_SHIFT = STEP_TARGET_BITS;
inline constexpr Step STEP_RUN = Step(1u << (STEP_FLAGS_SHIFT + 1));
inline constexpr unsigned STEP_ACTION_SHIFT = STEP_FLAGS_SHIFT + 2;
inline constexpr unsigned STEP_ACTION_BITS = 2;
inline constexpr Step STEP_ACTION_MASK = Step(((1u << STEP_ACTION_BITS) - 1) << STEP_ACTION_SHIFT);
inline constexpr Step STEP_MID_JOIN = Step(1u << (STEP_ACTION_SHIFT + STEP_ACTION_BITS));
inline constexpr Step STEP_LEAVES_LANE = Step(1u << 15);
static_assert(WORD_STATE_COUNT <= (1u << STEP_TARGET_BITS), "a target state must fit its field");
static_assert(unsigned(WordAction::Absorb) < (1u << STEP_ACTION_BITS), "an action must fit its field");
static_assert(STEP_ACTION_MASK < STEP_MID_JOIN && STEP_MID_JOIN < STEP_LEAVES_LANE,
              "the fields must not overlap");
static_assert(unsigned(WordAction::Break) == 0, "a Break step has an empty action field");

constexpr unsigned step_target(Step step) { return step & STEP_TARGET_MASK; }
constexpr WordAction step_action(Step step) {
    return WordAction((step & STEP_ACTION_MASK) >> STEP_ACTION_SHIFT);
}
constexpr unsigned step_flags(Step step) { return (step >> STEP_FLAGS_SHIFT) & WORD_LIKE; }
constexpr bool is_break(Step step) { return (step & STEP_ACTION_MASK) == 0; }

constexpr Step make_step(Transition t) {
    return Step(unsigned(t.action) << STEP_ACTION_SHIFT | unsigned(t.target));
}

// Rows padded to a power of two so that finding a row is a shift.
inline constexpr unsigned CLASS_ROW_STRIDE = std::bit_ceil(WORD_BREAK_CLASS_COUNT);

using ClassSteps = std::array<std::array<Step, CLASS_ROW_STRIDE>, WORD_STATE_COUNT>;

// (state, class) -> step, for characters beyond ASCII.
inline constexpr ClassSteps CLASS_STEPS = [] {
    ClassSteps steps{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
            steps[s][c] = make_step(WORD_TRANSITIONS[s][c]);
        }
    }
    return steps;
}();

// A fast-path byte opens a run where it breaks into a fast-path row and continues one where it
// joins within the fast-path rows; in any other row (pending rows, Katakana, after a Hebrew
// apostrophe) it takes the ordinary step.
constexpr bool run_starts_at(unsigned s, unsigned b) {
    if ((ASCII_FLAGS[b] & FAST_PATH_BYTE) == 0) return false;
    const Transition t = WORD_TRANSITIONS[s][unsigned(ASCII_WORD_BREAK[b])];
    const WordAction opens_or_continues =
        state_in(FAST_PATH_STATE_MASK, s) ? WordAction::Join : WordAction::Break;
    return t.action == opens_or_continues && state_in(FAST_PATH_STATE_MASK, unsigned(t.target));
}

// Rows span every byte value so that the lane learns from the step itself that the next byte opens
// a non-ASCII character: those entries only say that the step leaves the lane (the character is
// classified by the general step). That spares the lane a separate compare per byte; the
// reference instance tests the byte as before and never reads these entries.
using AsciiSteps = std::array<std::array<Step, BYTE_VALUES>, WORD_STATE_COUNT>;

// (state, ASCII byte) -> step: the class lookup folded in, with the byte's WORD_LIKE contribution.
inline constexpr AsciiSteps ASCII_STEPS = [] {
    AsciiSteps steps{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (unsigned b = ASCII_BYTE_LIMIT; b < BYTE_VALUES; ++b) steps[s][b] = STEP_LEAVES_LANE;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            Step step = CLASS_STEPS[s][unsigned(ASCII_WORD_BREAK[b])];
            step |= Step((ASCII_FLAGS[b] & WORD_LIKE) << STEP_FLAGS_SHIFT);
            if (run_starts_at(s, b)) step |= STEP_RUN;
            // An ASCII mark that makes a word wait for its next character (the "." of "e.g", the
            // "'" of "can't"); the lane decides the join from that character at once.
            const bool joins_pending = step_action(step) == WordAction::Join &&
                                       is_pending_state(WordState(step_target(step)));
            if (joins_pending) step |= STEP_MID_JOIN;
            // The lane takes Breaks, runs, mid-word marks and the Joins of a settled row into a
            // settled row (a space after a space, LF after CR); everything else goes the general
            // way.
            const bool settled_join = step_action(step) == WordAction::Join &&
                                      !is_pending_state(WordState(s)) &&
                                      !is_pending_state(WordState(step_target(step)));
            if (!is_break(step) && !settled_join && (step & (STEP_RUN | STEP_MID_JOIN)) == 0) {
                step |= STEP_LEAVES_LANE;
            }
            steps[s][b] = step;
        }
    }
    return steps;
}();

// The state a run leaves behind, by its last byte: what the per-character Join of that byte would
// enter.
inline constexpr std::array<uint8_t, ASCII_BYTE_LIMIT> RUN_END_STATE = [] {
    std::array<uint8_t, ASCII_BYTE_LIMIT> states{};
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        states[b] = uint8_t(WORD_START_STATE[unsigned(ASCII_WORD_BREAK[b])]);
    }
    return states;
}();

// The fast path is only sound if per-character steps would do exactly what it does: inside a run
// every byte joins, lands where RUN_END_STATE says, and contributes the flags the run adds up.
constexpr bool fast_path_matches_table() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!state_in(FAST_PATH_STATE_MASK, s)) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            if ((ASCII_FLAGS[b] & FAST_PATH_BYTE) == 0) continue;
            const WordBreak c = ASCII_WORD_BREAK[b];
            const Transition t = WORD_TRANSITIONS[s][unsigned(c)];
            const bool same = t.action == WordAction::Join && unsigned(t.target) == RUN_END_STATE[b] &&
                              state_in(FAST_PATH_STATE_MASK, RUN_END_STATE[b]) &&
                              (ASCII_FLAGS[b] & WORD_LIKE) == CLASS_FLAGS[unsigned(c)] &&
                              (ASCII_STEPS[s][b] & STEP_RUN) != 0;
            if (!same) {
                return false;
            }
        }
    }
    return true;
}
static_assert(fast_path_matches_table());

// The ASCII lane skips the WB3c test and the ZWJ bookkeeping: no ASCII byte is a ZWJ or a
// pictograph.
constexpr bool ascii_needs_no_zwj_handling() {
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        if (ASCII_WORD_BREAK[b] == WordBreak::ZWJ || EMOJI_PICTOGRAPHIC.contains(char32_t(b))) return false;
    }
    return true;
}
static_assert(ascii_needs_no_zwj_handling());

// The ASCII lane leaves the pending bookkeeping alone: a pending row never breaks (it joins,
// absorbs or fails), and its steps never start a run.
constexpr bool pending_rows_stay_out_of_lane() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!is_pending_state(WordState(s))) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            if ((ASCII_STEPS[s][b] & STEP_LEAVES_LANE) == 0) return false;
        }
    }
    return true;
}
static_assert(pending_rows_stay_out_of_lane());

// The lane settles a mid-word mark from the ASCII character after it without the pending
// bookkeeping. That is sound because a pending row meets an ASCII character only with a Join into
// a settled row (the join completes) or a Fail (the mark ends up alone in a segment, and the
// character is examined again from AfterOther): never an Absorb, which would keep the join open.
constexpr bool pending_rows_decide_on_ascii() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!is_pending_state(WordState(s))) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            const Step step = ASCII_STEPS[s][b];
            const bool completes = step_action(step) == WordAction::Join &&
                                   !is_pending_state(WordState(step_target(step)));
            if (!completes && step_action(step) != WordAction::Fail) return false;
        }
    }
    return true;
}
static_assert(pending_rows_decide_on_ascii());

// The lane takes a character that is neither a run nor a mid-word mark in one step: a Break, or a
// Join from a settled row into a settled row (a space after a space, LF after CR). Such a Join
// needs none of the pending bookkeeping (nothing is pending in a settled row) and no ZWJ test.
constexpr bool lane_single_steps_settle() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            const Step step = ASCII_STEPS[s][b];
            if ((step & (STEP_LEAVES_LANE | STEP_RUN | STEP_MID_JOIN)) != 0 || is_break(step)) continue;
            if (step_action(step) != WordAction::Join || is_pending_state(WordState(s)) ||
                is_pending_state(WordState(step_target(step)))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(lane_single_steps_settle());
static_assert((ASCII_STEPS[unsigned(WordState::AfterWSegSpace)][' '] & STEP_LEAVES_LANE) == 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterCR)]['\n'] & STEP_LEAVES_LANE) == 0);

// After a space, at the start, after a line end, a run opens; after a letter it continues.
static_assert((ASCII_STEPS[unsigned(WordState::Start)]['a'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterWSegSpace)]['_'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterNewline)]['0'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterALetter)]['7'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::PendingLetterMid)]['a'] & STEP_RUN) == 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterKatakana)]['_'] & STEP_RUN) == 0);

// The commonest sequence of prose is a word, one space and another word. After a run the lane
// checks for it with two byte tests and reports both boundaries at once, with no step lookup for
// the space and no state to settle until the sequence ends. Sound because, after any run, a space
// breaks into AfterWSegSpace with no flags, and after a space every run byte breaks and opens a
// run of its own.
inline constexpr uint8_t SPACE_BYTE = ' ';

constexpr bool space_between_runs_matches_table() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!state_in(FAST_PATH_STATE_MASK, s)) continue;
        const Step space = ASCII_STEPS[s][SPACE_BYTE];
        if (!is_break(space) || step_target(space) != unsigned(WordState::AfterWSegSpace) ||
            step_flags(space) != 0 || (space & (STEP_RUN | STEP_LEAVES_LANE)) != 0) {
            return false;
        }
    }
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        if ((ASCII_FLAGS[b] & FAST_PATH_BYTE) == 0) continue;
        const Step opens = ASCII_STEPS[unsigned(WordState::AfterWSegSpace)][b];
        if (!is_break(opens) || (opens & STEP_RUN) == 0 ||
            step_flags(opens) != unsigned(ASCII_FLAGS[b] & WORD_LIKE)) {
            return false;
        }
    }
    return true;
}
static_assert(space_between_runs_matches_table());

// Takes the run that starts at p and every "space, run" that follows it; flags are the current
// segment's, and the run's state is left for the caller to settle from the last byte.
template <typename OnBoundary>
[[gnu::always_inline]] inline const uint8_t* take_spaced_runs(RunScanner& runs, const uint8_t* p,
                                                              const uint8_t* const begin,
                                                              const uint8_t* const end,
                                                              unsigned& flags,
                                                              OnBoundary& on_boundary) {
    // One copy of the run scan: a second one would crowd the registers of the whole loop.
    for (;;) {
        p = runs.take(p, end, flags);
        if (end - p < 2 || p[0] != SPACE_BYTE || (ASCII_FLAGS[p[1]] & FAST_PATH_BYTE) == 0) return p;
        on_boundary(uint64_t(p - begin), SegmentFlags(flags));
        on_boundary(uint64_t(p + 1 - begin), SegmentFlags(0));
        flags = ASCII_FLAGS[p[1]] & WORD_LIKE;
        ++p;
    }
}

#if SNIPPET_VECTOR_RUN_SCAN
// The bytes that must be ASCII before the block lane is worth a block's classification: between
// the words of a text in another script, a space or a comma and a space hand the lane nothing to
// take.
inline constexpr size_t ASCII_STRETCH_BYTES = sizeof(uint32_t);
inline constexpr uint32_t HIGH_BITS_OF_BYTES = 0x80808080u;
static_assert(HIGH_BITS_OF_BYTES == uint32_t(0x01010101u * SIGNED_BYTE_BIAS));

[[gnu::always_inline]] inline bool ascii_stretch_at(const uint8_t* p, const uint8_t* const end) {
    if (size_t(end - p) < ASCII_STRETCH_BYTES) return false;
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    return (word & HIGH_BITS_OF_BYTES) == 0;
}
#endif

// The WORD_LIKE_SET spans (ranges of members, gaps of non-members) of the last characters looked
// up there. Thai, Han and Hiragana text looks the set up for nearly every character, and the
// characters of a stretch come from a few spans (Thai letters and vowel signs lie in two ranges,
// split by the baht sign; Japanese mixes Hiragana, Katakana, Han and the gap of its punctuation),
// so a test of the most recent spans spares most searches. The entries start out spanning U+0000
// alone, which no character that is looked up can be.
struct RecentWordLikeSpans {
    static constexpr size_t COUNT = 4;
    std::array<WordLikeSpan, COUNT> spans{};

    static constexpr bool in(const WordLikeRange& r, char32_t c) {
        return uint32_t(c) - r.start <= r.end - r.start;
    }
    // WORD_LIKE if c is in WORD_LIKE_SET, else 0. A span found by a search goes first; the
    // oldest is dropped.
    unsigned word_like(char32_t c) {
        for (const WordLikeSpan& s : spans) {
            if (in(s.range, c)) return s.member ? WORD_LIKE : 0;
        }
        for (size_t i = COUNT - 1; i > 0; --i) spans[i] = spans[i - 1];
        spans[0] = WORD_LIKE_SET.span_of(c);
        return spans[0].member ? WORD_LIKE : 0;
    }
};
static_assert(!RecentWordLikeSpans::in(WordLikeRange{}, char32_t(ASCII_BYTE_LIMIT)),
              "the empty entries span no character that is looked up");

inline constexpr const char* OFF_BOUNDARY_MESSAGE =
    "internal error: word segmenter position is not on a character boundary";
inline constexpr const char* INVALID_CODE_POINT_MESSAGE =
    "internal error: word segmenter decoded an invalid code point";
inline constexpr const char* FAIL_WITHOUT_TENTATIVE_MESSAGE =
    "internal error: word segmenter failed a join with no tentative boundary";
inline constexpr const char* END_WITHOUT_TENTATIVE_MESSAGE =
    "internal error: word segmenter ended in a pending state with no tentative boundary";

// Out of line so that the throw does not bloat the run loop of every instance.
[[noreturn, gnu::cold, gnu::noinline]] inline void segmenter_invariant_broken(const char* message) {
    raise_internal_error(message);
}

// Sequence length announced by a lead byte at or above ASCII_BYTE_LIMIT (not a continuation byte).
constexpr uint32_t lead_byte_length(uint8_t lead) { return utf8::sequence_length(lead); }

constexpr bool is_scalar_value(char32_t c) {
    constexpr char32_t SURROGATE_FIRST = 0xD800;
    constexpr char32_t SURROGATE_LAST = 0xDFFF;
    return c <= utf8::MAX_CODE_POINT && (c < SURROGATE_FIRST || c > SURROGATE_LAST);
}

// Decodes the character at p, which starts with a byte at or above ASCII_BYTE_LIMIT; the checks
// are the segmenter's invariants.
[[gnu::always_inline]] inline char32_t decode_checked(const uint8_t* p, const uint8_t* const end,
                                                      uint32_t& length) {
    if (utf8::is_continuation(*p)) [[unlikely]] segmenter_invariant_broken(OFF_BOUNDARY_MESSAGE);
    length = lead_byte_length(*p);
    if (length > uint64_t(end - p)) [[unlikely]] segmenter_invariant_broken(OFF_BOUNDARY_MESSAGE);
    const char32_t c = utf8::decode_unchecked(p).code_point;
    // An overlong form would move the position by a length other than the character's.
    if (!is_scalar_value(c) || utf8::encoded_length(c) != length) [[unlikely]] {
        segmenter_invariant_broken(INVALID_CODE_POINT_MESSAGE);
    }
    return c;
}

// A non-ASCII letter after a letter: a Join into the same settled row (no pending bookkeeping, no
// WB3c test), adding what every non-ASCII letter adds.
inline constexpr unsigned LETTER_JOIN_FLAGS = HAS_NON_ASCII | CLASS_FLAGS[unsigned(WordBreak::ALetter)];
static_assert(WORD_TRANSITIONS[unsigned(WordState::AfterALetter)][unsigned(WordBreak::ALetter)] ==
              Transition{WordAction::Join, WordState::AfterALetter});
static_assert(!is_pending_state(WordState::AfterALetter) && LETTER_JOIN_FLAGS == (HAS_NON_ASCII | WORD_LIKE));

// A character of class Other after one: a Break back into the same row, which is all the general
// step would do once WB3c is ruled out (no ZWJ before it). A combining mark or a format character
// there is absorbed, and neither is word-like by its class.
static_assert(WORD_TRANSITIONS[unsigned(WordState::AfterOther)][unsigned(WordBreak::Other)] ==
              Transition{WordAction::Break, WordState::AfterOther});
static_assert(WORD_TRANSITIONS[unsigned(WordState::AfterOther)][unsigned(WordBreak::Extend)].action ==
                  WordAction::Absorb &&
              WORD_TRANSITIONS[unsigned(WordState::AfterOther)][unsigned(WordBreak::Format)].action ==
                  WordAction::Absorb &&
              CLASS_FLAGS[unsigned(WordBreak::Other)] == 0 && CLASS_FLAGS[unsigned(WordBreak::Extend)] == 0 &&
              CLASS_FLAGS[unsigned(WordBreak::Format)] == 0 && !is_pending_state(WordState::AfterOther));

// Without the fast path only Breaks stay in the ASCII lane; a run's Joins go the general way.
template <bool UseAsciiFastPath>
constexpr bool stays_in_lane(Step step) {
    if constexpr (UseAsciiFastPath) {
        return (step & STEP_LEAVES_LANE) == 0;
    } else {
        return is_break(step);
    }
}

template <bool UseAsciiFastPath, typename OnBoundary>
void run_word_boundaries(std::string_view text, OnBoundary&& on_boundary) {
    const auto* const begin = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = begin + text.size();
    if (begin == end) return;

    const uint8_t* p = begin;
    unsigned state = unsigned(WordState::Start);
    // Flags are held in full registers: a byte-wide variable that the compiler spills is reloaded
    // wider than it was stored, and the failed store forwarding costs more than the rest of a step.
    unsigned segment_flags = 0;
    unsigned pending_flags = 0;
    bool pending = false;
    const uint8_t* tentative = begin;
    bool after_zwj = false;
    std::conditional_t<UseAsciiFastPath, RunScanner, NoRunScanner> runs(begin);
    [[maybe_unused]] RecentWordLikeSpans recent_word_like;

    while (p < end) {
        const uint8_t lead = *p;
        Step step;
        char32_t c;
        uint32_t length;
        unsigned char_flags;
        bool is_zwj;
        if (lead < ASCII_BYTE_LIMIT) {
#if SNIPPET_VECTOR_RUN_SCAN
            if constexpr (UseAsciiFastPath) {
                // A stretch of ASCII text goes to the block lane, which hands back a byte or two
                // before the next non-ASCII character or the end of the text.
                if (state_in(BLOCK_ENTRY_STATE_MASK, state) && ascii_stretch_at(p, end)) {
                    const BlockLaneEnd taken =
                        take_ascii_blocks(p, begin, end, state, segment_flags, on_boundary);
                    if (taken.position != p) {
                        p = taken.position;
                        state = taken.state;
                        segment_flags = taken.flags;
                        after_zwj = false;
                        continue;
                    }
                }
            }
#endif
            step = ASCII_STEPS[state][lead];
            // The ASCII lane: Breaks (a letter after a space or a mark, a space or a mark after a
            // word) and runs make up nearly all of running text. They never meet a pending join,
            // a ZWJ or a pictograph, so inside the lane only the position, the state and the
            // segment flags change, and the loop stays in it until a step needs more.
            if (stays_in_lane<UseAsciiFastPath>(step)) [[likely]] {
                after_zwj = false;
                bool left_on_ascii = false;
                for (;;) {
                    if (is_break(step)) {
                        on_boundary(uint64_t(p - begin), SegmentFlags(segment_flags));
                        segment_flags = 0;
                    }
                    if constexpr (UseAsciiFastPath) {
                        if ((step & (STEP_RUN | STEP_MID_JOIN)) == 0) {
                            // One character that settles at once: a Break, or a Join within
                            // settled rows (which no pending join can be waiting for here).
                            segment_flags |= step_flags(step);
                            state = step_target(step);
                            ++p;
                        } else if ((step & STEP_RUN) != 0) {
                            segment_flags |= step_flags(step);
                            // A run that opens a word, or one that continues the current word
                            // (after an absorbed mark, a completed mid-word join or a non-ASCII
                            // letter). One place takes both, so that the loop's code stays small.
                            p = take_spaced_runs(runs, p, begin, end, segment_flags, on_boundary);
                            state = RUN_END_STATE[p[-1]];
                        } else {
                            // A mid-word mark: its join is decided by the next character alone,
                            // and when that is ASCII too the pending bookkeeping is not needed.
                            if (end - p < 2 || p[1] >= ASCII_BYTE_LIMIT) {
                                left_on_ascii = true;
                                break;
                            }
                            const Step decided = ASCII_STEPS[step_target(step)][p[1]];
                            if (step_action(decided) == WordAction::Join) {
                                segment_flags |= step_flags(step) | step_flags(decided);
                                state = step_target(decided);
                                p += 2;
                            } else {
                                // Fail: the mark is a segment of its own, and the next character
                                // is examined from AfterOther.
                                on_boundary(uint64_t(p - begin), SegmentFlags(segment_flags));
                                segment_flags = step_flags(step);
                                state = unsigned(WordState::AfterOther);
                                ++p;
                            }
                        }
                    } else {
                        segment_flags = step_flags(step);
                        state = step_target(step);
                        ++p;
                    }
                    if (p == end) break;
                    const uint8_t next = *p;
                    if constexpr (!UseAsciiFastPath) {
                        if (next >= ASCII_BYTE_LIMIT) break;
                    }
                    step = ASCII_STEPS[state][next];
                    if (!stays_in_lane<UseAsciiFastPath>(step)) {
                        left_on_ascii = next < ASCII_BYTE_LIMIT;
                        break;
                    }
                }
                // An ASCII character that needs the general step takes it with the step already
                // looked up, so that no byte is examined twice.
                if (!left_on_ascii) continue;
            }
            char_flags = step_flags(step);
            c = *p;
            length = 1;
            is_zwj = false;
        } else {
            c = decode_checked(p, end, length);
            // The reference instance classifies through the trie alone, so that the tests of the
            // fast path check BMP_CLASSES too.
            WordBreak cls = UseAsciiFastPath && c < BMP_LIMIT ? BMP_CLASSES.get(c) : word_break(c);
            if constexpr (UseAsciiFastPath) {
                // Letters of another alphabet inside a word that goes on in ASCII (the accented
                // letters of Latin scripts): each joins the word and changes nothing but the
                // position and the flags, so they are taken here without a call.
                bool word_goes_on_in_ascii = false;
                while (state == unsigned(WordState::AfterALetter) && cls == WordBreak::ALetter) {
                    segment_flags |= LETTER_JOIN_FLAGS;
                    after_zwj = false;
                    p += length;
                    if (p == end || *p < ASCII_BYTE_LIMIT) {
                        word_goes_on_in_ascii = true;
                        break;
                    }
                    c = decode_checked(p, end, length);
                    cls = word_break(c);
                }
                if (word_goes_on_in_ascii) continue;
                // Words in alphabets of two and three bytes per letter take the script lane
                // (uax29/word/script_letter_lane.hpp), which hands back in a settled state. Its
                // steps are empty in the pending rows, and it must not meet WB3c.
                if (!after_zwj && c < BMP_LIMIT && LANE_STEPS[state][unsigned(cls)] != 0) {
                    p = take_script_letters(p, begin, end, state, segment_flags, on_boundary);
                    continue;
                }
                // Thai, Han, Hiragana: characters of class Other, each a segment of its own after
                // the one before, and the combining marks (Thai vowel signs and tone marks) that
                // the segment absorbs.
                bool text_goes_on_in_ascii = false;
                for (;;) {
                    if (state != unsigned(WordState::AfterOther)) break;
                    if (cls == WordBreak::Other && !after_zwj) {
                        on_boundary(uint64_t(p - begin), SegmentFlags(segment_flags));
                        segment_flags = HAS_NON_ASCII | recent_word_like.word_like(c);
                    } else if (cls == WordBreak::Extend || cls == WordBreak::Format) {
                        segment_flags |= HAS_NON_ASCII | recent_word_like.word_like(c);
                        after_zwj = false;
                    } else {
                        break;
                    }
                    p += length;
                    if (p == end || *p < ASCII_BYTE_LIMIT) {
                        text_goes_on_in_ascii = true;
                        break;
                    }
                    c = decode_checked(p, end, length);
                    cls = c < BMP_LIMIT ? BMP_CLASSES.get(c) : word_break(c);
                }
                if (text_goes_on_in_ascii) continue;
            }
            char_flags = HAS_NON_ASCII | CLASS_FLAGS[unsigned(cls)];
            if (char_flags == HAS_NON_ASCII) {
                if constexpr (UseAsciiFastPath) {
                    char_flags |= recent_word_like.word_like(c);
                } else if (WORD_LIKE_SET.contains(c)) {
                    char_flags |= WORD_LIKE;
                }
            }
            step = CLASS_STEPS[state][unsigned(cls)];
            is_zwj = cls == WordBreak::ZWJ;
        }

        const unsigned target = step_target(step);
        const WordAction action = step_action(step);
        // Tested in order of frequency; a chain of predictable branches beats the indirect jump of
        // a switch here.
        if (action == WordAction::Break) {
            // WB3c: ZWJ x pictograph. The pictograph is kept like an absorbed character.
            if (after_zwj && EMOJI_PICTOGRAPHIC.contains(c)) {
                segment_flags |= char_flags;
                after_zwj = false;
            } else {
                on_boundary(uint64_t(p - begin), SegmentFlags(segment_flags));
                segment_flags = char_flags;
                after_zwj = is_zwj;
                state = target;
            }
        } else if (action == WordAction::Join && !is_pending_state(WordState(target))) {
            segment_flags |= pending_flags | char_flags;
            pending = false;
            pending_flags = 0;
            after_zwj = false;
            state = target;
        } else if (action == WordAction::Absorb) {
            if (pending) {
                pending_flags |= char_flags;
            } else {
                segment_flags |= char_flags;
            }
            after_zwj = is_zwj;
        } else if (action == WordAction::Join) {
            if (!pending) {
                tentative = p;
                pending = true;
            }
            pending_flags |= char_flags;
            after_zwj = false;
            state = target;
        } else {
            if (!pending) [[unlikely]] segmenter_invariant_broken(FAIL_WITHOUT_TENTATIVE_MESSAGE);
            on_boundary(uint64_t(tentative - begin), SegmentFlags(segment_flags));
            segment_flags = pending_flags;
            pending_flags = 0;
            pending = false;
            after_zwj = false;
            state = unsigned(WordState::AfterOther);
            // The character that broke the join is examined again from AfterOther.
            continue;
        }
        p += length;
    }

    if (is_pending_state(WordState(state))) {
        if (!pending) [[unlikely]] segmenter_invariant_broken(END_WITHOUT_TENTATIVE_MESSAGE);
        on_boundary(uint64_t(tentative - begin), SegmentFlags(segment_flags));
        on_boundary(uint64_t(end - begin), SegmentFlags(pending_flags));
    } else {
        on_boundary(uint64_t(end - begin), SegmentFlags(segment_flags));
    }
}

}  // namespace detail

template <typename OnBoundary>
void for_each_word_boundary(std::string_view text, OnBoundary&& on_boundary) {
    detail::run_word_boundaries<true>(text, on_boundary);
}

}  // namespace snippet
