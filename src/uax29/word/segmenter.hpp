// The word segmenter: UAX #29 word boundaries with the flags of every segment.
//
// Contract: for_each_word_boundary(text, on_boundary) walks a UTF-8 text once, front to back, and
// calls on_boundary(offset, flags) for every boundary in increasing offset order: first (0, 0),
// last (text.size(), flags of the last segment); each call carries the flags of the segment that
// ends at that offset (see "uax29/word/segment_flags.hpp"). An empty text gets no call at all. The
// text must be valid UTF-8 (the host guarantees it); see "uax29/word/word_automaton.hpp" for the
// invariants that raise InternalError.
//
// Layout: the rules are the automaton of "uax29/word/word_automaton.hpp", run by lanes over one
// SegmenterRun. Each lane takes the characters whose steps change nothing but the position, the
// state and the segment flags, and hands back in a settled state:
//   block lane     stretches of ASCII and accented Latin, 64 bytes at a time   ascii_block_lane.hpp
//   ASCII lane     ASCII characters one step each, runs at once               ascii_lane.hpp
//   letters lane   non-ASCII letters inside a word that goes on in ASCII (below)
//   script lane    words of two- and three-byte letters, the ASCII between     script_letter_lane.hpp
//   Other lane     characters of class Other after one another (Thai, Han, Hiragana; below)
// Everything else (a pending join, WB3c, the rest of the classes) takes the automaton's general
// step. reference_word_boundaries is the automaton alone, one character at a time: the lanes are
// tested against it (run_word_boundaries<false>).
//
// Costs: no allocation and no state outside the call. A non-ASCII character costs one class lookup
// (BMP_CLASSES in the Basic Multilingual Plane, else the trie), or one or two bits of a map of the
// three-byte characters ("uax29/word/three_byte_maps.hpp") where the script and Other lanes go on
// in three-byte text; WORD_LIKE_SET is consulted only when neither decides and the recent spans do
// not hold the character, EMOJI_PICTOGRAPHIC only right after a ZWJ. Each byte is examined once, except the character at which a pending join
// fails and the characters at which the script lane starts and stops.
//
// The callback is a template parameter so that every caller gets its own instance and reporting a
// boundary is a direct, inlinable call. A callback may also take the boundaries of a block of the
// block lane at once (TakesBlockBoundaries in ascii_block_lane.hpp); it then sees the same
// boundaries and flags, as masks. Thread-safety: reentrant; every table is constant data,
// nothing is initialised or locked at run time. The callback runs synchronously on the caller's
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "uax29/word/ascii_block_lane.hpp"
#include "uax29/word/ascii_lane.hpp"
#include "uax29/word/ascii_run_scanner.hpp"
#include "uax29/word/bmp_classes.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/script_letter_lane.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/three_byte_maps.hpp"
#include "uax29/word/transitions.hpp"
#include "uax29/word/word_automaton.hpp"

namespace snippet {

namespace detail {

// The WORD_LIKE_SET spans (ranges of members, gaps of non-members) of the last characters looked
// up there. Thai, Han and Hiragana text looks the set up for nearly every character, and the
// characters of a stretch come from a few spans (Thai letters and vowel signs lie in two ranges,
// split by the baht sign; Japanese mixes Hiragana, Katakana, Han and the gap of its punctuation),
// so a test of the most recent spans spares most searches. The entries start out spanning U+0000
// alone, which no character that is looked up can be.
struct RecentWordLikeSpans {
    static constexpr size_t COUNT = 4;
    // The verdict as a full word beside the range: the entries move as a whole when one is
    // added, and a byte-wide field read back inside a wider load would miss store forwarding.
    struct Entry {
        WordLikeRange range;
        uint32_t word_like = 0;
    };
    std::array<Entry, COUNT> spans{};

    static constexpr bool in(const WordLikeRange& r, char32_t c) {
        return uint32_t(c) - r.start <= r.end - r.start;
    }
    // WORD_LIKE if c is in WORD_LIKE_SET, else 0. A span found by a search goes first; the
    // oldest is dropped.
    [[gnu::always_inline]] unsigned word_like(char32_t c) {
        for (const Entry& s : spans) {
            if (in(s.range, c)) return s.word_like;
        }
        for (size_t i = COUNT - 1; i > 0; --i) spans[i] = spans[i - 1];
        const WordLikeSpan found = WORD_LIKE_SET.span_of(c);
        spans[0] = {found.range, found.member ? unsigned(WORD_LIKE) : 0u};
        return spans[0].word_like;
    }
};
static_assert(!RecentWordLikeSpans::in(WordLikeRange{}, char32_t(ASCII_BYTE_LIMIT)),
              "the empty entries span no character that is looked up");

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


// Every settled row breaks a character of class Other into AfterOther, where the Other lane goes on.
constexpr bool settled_rows_break_other_into_after_other() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (is_pending_state(WordState(s))) continue;
        if (WORD_TRANSITIONS[s][unsigned(WordBreak::Other)] != Transition{WordAction::Break, WordState::AfterOther}) {
            return false;
        }
    }
    return true;
}
static_assert(settled_rows_break_other_into_after_other());

// The block lane, where a stretch of ASCII text starts in a state its carry expresses. Returns
// false when it took nothing.
template <typename OnBoundary>
[[gnu::always_inline]] inline bool take_block_lane(SegmenterRun& run, OnBoundary& on_boundary) {
#if SNIPPET_VECTOR_RUN_SCAN
    WordAutomaton& a = run.automaton;
    if (!state_in(BLOCK_ENTRY_STATE_MASK, a.state) || !ascii_stretch_at(run.position, run.end)) return false;
    const LaneEnd taken = take_ascii_blocks(run.position, run.begin, run.end, a.state, a.segment_flags, on_boundary);
    if (taken.position == run.position) return false;
    run.position = taken.position;
    a.state = taken.state;
    a.segment_flags = taken.flags;
    a.after_zwj = false;
    return true;
#else
    (void)run;
    (void)on_boundary;
    return false;
#endif
}

// The letters lane: non-ASCII letters inside a word (the accented letters of Latin scripts), each
// a Join into the same row. Returns true when the text goes on in ASCII or ends; otherwise c, cls
// and length are the character it stopped at.
[[gnu::always_inline]] inline bool take_letters_in_word(SegmenterRun& run, char32_t& c, WordBreak& cls,
                                                        uint32_t& length) {
    WordAutomaton& a = run.automaton;
    while (a.state == unsigned(WordState::AfterALetter) && cls == WordBreak::ALetter) {
        a.segment_flags |= LETTER_JOIN_FLAGS;
        a.after_zwj = false;
        run.position += length;
        if (run.position == run.end || *run.position < ASCII_BYTE_LIMIT) return true;
        c = decode_checked(run.position, run.end, length);
        cls = word_break(c);
    }
    return false;
}

// The script lane, for a letter or mark its steps take (they are empty in the pending rows); it
// must not meet WB3c. Returns false when it took nothing.
template <TwoByteBlocks Blocks, typename OnBoundary>
[[gnu::always_inline]] inline bool take_script_lane(SegmenterRun& run, char32_t c, WordBreak cls,
                                                    OnBoundary& on_boundary) {
    WordAutomaton& a = run.automaton;
    if (a.after_zwj || c >= BMP_LIMIT || LANE_STEPS[a.state][unsigned(cls)] == 0) return false;
    const LaneEnd taken =
        take_script_letters<Blocks>(run.position, run.begin, run.end, a.state, a.segment_flags, cls, on_boundary);
    // The lane refuses a sequence whose continuation bytes are wrong, which the general step's
    // decode, trusting the lead, would read: left to it, so that the run moves on.
    if (taken.position == run.position) return false;
    run.position = taken.position;
    a.state = taken.state;
    a.segment_flags = taken.flags;
    return true;
}

// The three-byte characters the Other lane takes from a bit each (see
// "uax29/word/three_byte_maps.hpp"): the word-like characters of class Other (Thai letters, Han,
// Kana), each a segment of its own, and the word-like marks (Thai vowel signs and tone marks),
// which the segment absorbs. The rest (punctuation of class Other, marks outside WORD_LIKE_SET, a
// ZWJ) goes the lane's way through a decode and a class.
inline constexpr ThreeByteMap THREE_BYTE_WORD_LIKE_OTHER = three_byte_word_like_map(1u << unsigned(WordBreak::Other));
inline constexpr ThreeByteMap THREE_BYTE_WORD_LIKE_MARKS =
    three_byte_word_like_map((1u << unsigned(WordBreak::Extend)) | (1u << unsigned(WordBreak::Format)));
inline constexpr unsigned WORD_LIKE_CHARACTER_FLAGS = HAS_NON_ASCII | WORD_LIKE;

// Those characters from p on, in AfterOther with the current segment's `flags`, while four bytes
// are left to load; returns where they stop.
template <typename OnBoundary>
[[gnu::always_inline]] inline const uint8_t* take_three_byte_others(const uint8_t* p, const SegmenterRun& run,
                                                                    unsigned& flags, OnBoundary& on_boundary) {
    while (run.end - p > ptrdiff_t{THREE_BYTE_LENGTH}) {
        const uint32_t bytes = load_four_bytes(p);
        if (!has_three_byte_markers(bytes)) break;
        if (three_byte_bit(THREE_BYTE_WORD_LIKE_OTHER, bytes)) {
            on_boundary(run.offset(p), SegmentFlags(flags));
            flags = WORD_LIKE_CHARACTER_FLAGS;
        } else if (three_byte_bit(THREE_BYTE_WORD_LIKE_MARKS, bytes)) {
            flags |= WORD_LIKE_CHARACTER_FLAGS;
        } else {
            break;
        }
        p += THREE_BYTE_LENGTH;
    }
    return p;
}

// The Other lane: characters of class Other after one another (Thai, Han, Hiragana), each a
// segment of its own, and the combining marks (Thai vowel signs and tone marks) the segment
// absorbs. Returns true when the text goes on in ASCII or ends; otherwise c, cls and length are the
// character it stopped at. An Other right after a ZWJ is left to the general step (WB3c); once the
// lane has taken a character, no ZWJ precedes, so the loop needs no test for it. Its loop works on
// locals: kept in the run, they would be stored and reloaded around every report.
template <typename OnBoundary>
[[gnu::always_inline]] inline bool take_other_characters(SegmenterRun& run, RecentWordLikeSpans& recent_word_like,
                                                         char32_t& c, WordBreak& cls, uint32_t& length,
                                                         OnBoundary& on_boundary) {
    WordAutomaton& a = run.automaton;
    if (cls == WordBreak::Other && a.after_zwj) return false;
    // From another settled row only a character of class Other enters (a Break into AfterOther).
    if (a.state != unsigned(WordState::AfterOther) &&
        (cls != WordBreak::Other || is_pending_state(WordState(a.state)))) {
        return false;
    }
    const uint8_t* p = run.position;
    unsigned flags = a.segment_flags;
    bool took_any = false;
    bool goes_on_in_ascii = false;
    for (;;) {
        if (cls == WordBreak::Other) {
            on_boundary(run.offset(p), SegmentFlags(flags));
            flags = HAS_NON_ASCII | recent_word_like.word_like(c);
        } else if (cls == WordBreak::Extend || cls == WordBreak::Format) {
            flags |= HAS_NON_ASCII | recent_word_like.word_like(c);
        } else {
            break;
        }
        took_any = true;
        p = take_three_byte_others(p + length, run, flags, on_boundary);
        if (p == run.end || *p < ASCII_BYTE_LIMIT) {
            goes_on_in_ascii = true;
            break;
        }
        c = decode_checked(p, run.end, length);
        cls = c < BMP_LIMIT ? BMP_CLASSES.get(c) : word_break(c);
    }
    run.position = p;
    a.segment_flags = flags;
    if (took_any) {
        a.after_zwj = false;
        a.state = unsigned(WordState::AfterOther);
    }
    return goes_on_in_ascii;
}

// The lanes, and the general step for what none of them takes. Blocks is the script lane's block
// step (see "uax29/word/two_byte_word_blocks.hpp"): the best this processor runs, or one that the
// tests name.
template <TwoByteBlocks Blocks = TwoByteBlocks::Best, typename OnBoundary>
void laned_word_boundaries(std::string_view text, OnBoundary& on_boundary) {
    SegmenterRun run(text);
    if (run.begin == run.end) return;
    WordAutomaton& a = run.automaton;
    RunScanner runs(run.begin);
    RecentWordLikeSpans recent_word_like;
    while (run.position < run.end) {
        Step step;
        char32_t c;
        uint32_t length;
        unsigned char_flags;
        bool is_zwj;
        if (*run.position < ASCII_BYTE_LIMIT) {
            if (take_block_lane(run, on_boundary)) continue;
            step = ASCII_STEPS[a.state][*run.position];
            if ((step & STEP_LEAVES_LANE) == 0 && !take_ascii_lane(run, runs, step, on_boundary)) continue;
            char_flags = step_flags(step);
            c = *run.position;
            length = 1;
            is_zwj = false;
        } else {
            c = decode_checked(run.position, run.end, length);
            WordBreak cls = c < BMP_LIMIT ? BMP_CLASSES.get(c) : word_break(c);
            if (take_letters_in_word(run, c, cls, length)) continue;
            if (take_script_lane<Blocks>(run, c, cls, on_boundary)) continue;
            if (take_other_characters(run, recent_word_like, c, cls, length, on_boundary)) continue;
            char_flags = HAS_NON_ASCII | CLASS_FLAGS[unsigned(cls)];
            if (char_flags == HAS_NON_ASCII) char_flags |= recent_word_like.word_like(c);
            step = CLASS_STEPS[a.state][unsigned(cls)];
            is_zwj = cls == WordBreak::ZWJ;
        }
        if (a.step(step_action(step), step_target(step), c, is_zwj, char_flags, run.offset(run.position),
                   on_boundary)) {
            run.position += length;
        }
    }
    a.finish(run.offset(run.end), on_boundary);
}

// The lanes (true) or the reference automaton alone (false), for the tests that compare them.
template <bool UseLanes, typename OnBoundary>
void run_word_boundaries(std::string_view text, OnBoundary&& on_boundary) {
    if constexpr (UseLanes) {
        laned_word_boundaries(text, on_boundary);
    } else {
        reference_word_boundaries(text, on_boundary);
    }
}

}  // namespace detail

template <typename OnBoundary>
void for_each_word_boundary(std::string_view text, OnBoundary&& on_boundary) {
    detail::laned_word_boundaries(text, on_boundary);
}

}  // namespace snippet
