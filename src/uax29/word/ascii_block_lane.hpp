// The segmenter's block lane: word boundaries of stretches of ASCII and accented Latin letters, 64
// bytes at a time.
//
// Contract: take_ascii_blocks reports every boundary of the text from p up to the position it
// returns, and hands back there in a settled state. It takes ASCII and the two-byte Latin letters
// of PAIR_LETTER_* (each as two letter bytes), is entered only from the states whose meaning its
// carry can express (BLOCK_ENTRY_STATE_MASK), and stops before any other non-ASCII character (the
// byte before it may depend on it), one byte before the end of the text (the end decides a
// mid-word mark), never inside a two-byte letter and never right after a mark that waits for its
// next character; so the state it leaves is a function of the last byte taken (state_after_byte).
//
// The rule: inside ASCII a boundary lies before byte i unless
//   - bytes i-1 and i are both run bytes (letters, digits, "_"): WB5, WB8-WB10, WB13a/b;
//   - bytes i-1 and i are both spaces (WB3d), or CR and LF (WB3);
//   - byte i is a mid-word mark between two letters (":" "." "'") or two digits ("," ";" "." "'"),
//     or byte i-1 is such a mark (WB6/WB7, WB11/WB12).
// The two rare joins, a mark between two word bytes and CR LF, are only flagged as candidates by
// the masks and settled from the bytes themselves.
//
// Layout: a block is BLOCK_BYTES bytes from the current position, one bit per byte in six class
// masks (a few SSE2 compares); the last byte only serves as the lookahead of the one before it. The
// two-byte letters are found from the non-ASCII mask, only in blocks that have one. The byte before
// the block enters as a carry of one bit per mask. A segment's flags are read off the masks of word
// bytes (WORD_LIKE) and of two-byte letters (HAS_NON_ASCII) between its two boundaries.
//
// Invariants, proved at compile time: block_rule_matches_table() runs the induction step of the
// rule against the reference automaton (WordAutomaton) from every entry state over every two bytes
// of the sample classes; byte_tests_match_table, samples_cover_ascii and take_stops_where_settled
// extend that to every block of ASCII, and pair_letters_are_letters shows that the automaton sees
// each two-byte letter the lane takes as a letter (ALetter, word-like by its class, no pictograph).
// The two-byte letters inside the rule are checked against the reference by the lane's tests.
//
// Costs: per block the classification, a dozen mask operations, and per boundary a count of
// trailing zeros, a flag test and the call, whatever the mix of words, spaces and marks (a
// consumer that takes a block's boundaries at once, TakesBlockBoundaries, gets one call per block
// instead). A block that stops before a non-ASCII byte has classified bytes it does not take; a
// block's lookahead byte is classified twice. No allocation. Needs SSE2 (the x86-64 baseline); elsewhere, or with
// SNIPPET_SCALAR_RUN_SCAN, SNIPPET_VECTOR_RUN_SCAN is 0 and the segmenter does without this lane.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "uax29/word/ascii_run_scanner.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/transitions.hpp"
#include "uax29/word/word_automaton.hpp"

namespace snippet::detail {

// One bit per byte of a block.
using BlockMask = uint64_t;
inline constexpr size_t BLOCK_BYTES = sizeof(BlockMask) * 8;
// The last byte of a block is only the lookahead of the byte before it.
inline constexpr size_t BLOCK_DECIDED = BLOCK_BYTES - 1;

// The byte classes of a block, one mask each.
struct BlockClasses {
    BlockMask word = 0;       // letters and digits (ALetter, Numeric): WORD_LIKE
    BlockMask run = 0;        // word bytes and "_" (ExtendNumLet)
    BlockMask space = 0;      // WSegSpace
    BlockMask cr = 0;
    BlockMask mark = 0;       // a mark that may join two letters or two digits
    BlockMask pair = 0;       // both bytes of a two-byte letter (see PAIR_LETTER_*), in word and run too
    BlockMask pair_lead = 0;  // the first byte of each of those letters
    BlockMask non_ascii = 0;  // bytes the lane must not decide
};

// What the rule needs to know of the byte before the block.
struct BlockCarry {
    bool letter = false;
    bool digit = false;
    bool run = false;
    bool space = false;
    bool cr = false;
    bool mid_joined = false;  // a mid-word mark whose join completes at the block's first byte
};

// The byte tests, written once as scalar arithmetic so that they can be checked at compile time;
// classify_vector_classes performs the same tests sixteen bytes at a time.
inline constexpr uint8_t COLON_BYTE = ':';
inline constexpr uint8_t FULL_STOP_BYTE = '.';
inline constexpr uint8_t APOSTROPHE_BYTE = '\'';
inline constexpr uint8_t COMMA_BYTE = ',';
inline constexpr uint8_t SEMICOLON_BYTE = ';';
inline constexpr uint8_t UNDERSCORE_BYTE = '_';
inline constexpr uint8_t BLOCK_SPACE_BYTE = ' ';
inline constexpr uint8_t CR_BYTE = '\r';
inline constexpr uint8_t LF_BYTE = '\n';

constexpr bool letter_byte(uint8_t b) {
    return biased_in_range(uint8_t(b | ASCII_CASE_BIT), 'a', LETTER_COUNT);
}
constexpr bool digit_byte(uint8_t b) { return biased_in_range(b, '0', DIGIT_COUNT); }
constexpr bool word_byte(uint8_t b) { return letter_byte(b) || digit_byte(b); }
constexpr bool letter_mid_byte(uint8_t b) {
    return b == COLON_BYTE || b == FULL_STOP_BYTE || b == APOSTROPHE_BYTE;
}
constexpr bool digit_mid_byte(uint8_t b) {
    return b == COMMA_BYTE || b == SEMICOLON_BYTE || b == FULL_STOP_BYTE || b == APOSTROPHE_BYTE;
}

// Two-byte letters that the lane takes as two letter bytes: the Latin letters of U+00C0..U+027F
// (lead bytes 0xC3 to 0xC9), except U+00D7 MULTIPLICATION SIGN and U+00F7 DIVISION SIGN, whose
// continuation bytes differ in one bit. Inside a word of accented Latin such a letter would
// otherwise end the block lane's stretch, and the stretch after it would be classified again.
inline constexpr uint8_t PAIR_LETTER_FIRST_LEAD = 0xC3;
inline constexpr uint8_t PAIR_LETTER_LEAD_COUNT = 0xC9 - PAIR_LETTER_FIRST_LEAD + 1;
inline constexpr uint8_t PAIR_EXCLUDED_LEAD = 0xC3;
inline constexpr uint8_t PAIR_EXCLUDED_CONTINUATION = 0xB7;  // with PAIR_EXCLUDED_BIT clear: 0x97
inline constexpr uint8_t PAIR_EXCLUDED_BIT = 0x20;

constexpr bool pair_letter_lead(uint8_t b) {
    return biased_in_range(b, PAIR_LETTER_FIRST_LEAD, PAIR_LETTER_LEAD_COUNT);
}
constexpr bool continuation_byte(uint8_t b) { return utf8::is_continuation(b); }
constexpr bool pair_letter(uint8_t lead, uint8_t next) {
    return pair_letter_lead(lead) && continuation_byte(next) &&
           !(lead == PAIR_EXCLUDED_LEAD && uint8_t(next | PAIR_EXCLUDED_BIT) == PAIR_EXCLUDED_CONTINUATION);
}

// Every pair the test accepts is a letter to the automaton, with nothing but its class to know:
// ALetter, not a pictograph (WB3c), and word-like by its class.
constexpr bool pair_letters_are_letters() {
    for (unsigned lead = 0x80; lead < BYTE_VALUES; ++lead) {
        for (unsigned next = 0; next < BYTE_VALUES; ++next) {
            if (!pair_letter(uint8_t(lead), uint8_t(next))) continue;
            if (lead < 0xC2 || lead >= utf8::THREE_BYTE_LEAD_FIRST || !continuation_byte(uint8_t(next))) return false;
            const char32_t c = char32_t(lead & utf8::TWO_BYTE_LEAD_PAYLOAD) << utf8::CONTINUATION_BITS |
                               char32_t(next & utf8::CONTINUATION_PAYLOAD);
            if (word_break_in(WORD_BREAK_TRIE, c) != WordBreak::ALetter || EMOJI_PICTOGRAPHIC.contains(c)) {
                return false;
            }
        }
    }
    return !pair_letter(0xC3, 0x97) && !pair_letter(0xC3, 0xB7) && pair_letter(0xC3, 0xA9) &&
           pair_letter(0xC9, 0x90);
}
static_assert(pair_letters_are_letters());

// The bytes up to p[n] (p[n] is read as the lookahead of the last one when present).
constexpr BlockClasses classify_bytes_scalar(const uint8_t* p, size_t n) {
    BlockClasses k;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        const BlockMask bit = BlockMask(1) << i;
        if (word_byte(b)) k.word |= bit;
        if (word_byte(b) || b == UNDERSCORE_BYTE) k.run |= bit;
        if (b == BLOCK_SPACE_BYTE) k.space |= bit;
        if (b == CR_BYTE) k.cr |= bit;
        if (letter_mid_byte(b) || digit_mid_byte(b)) k.mark |= bit;
        if (b >= SIGNED_BYTE_BIAS) k.non_ascii |= bit;
        if (i + 1 < n && pair_letter(b, p[i + 1])) k.pair_lead |= bit;
    }
    k.pair = k.pair_lead | (k.pair_lead << 1);
    k.word |= k.pair;
    k.run |= k.pair;
    k.non_ascii &= ~k.pair;
    return k;
}

// The byte tests name exactly the classes and joins of the automaton.
constexpr bool byte_tests_match_table() {
    constexpr unsigned LETTER_ROW = unsigned(WordState::AfterALetter);
    constexpr unsigned DIGIT_ROW = unsigned(WordState::AfterNumeric);
    for (unsigned v = 0; v < BYTE_VALUES; ++v) {
        const uint8_t b = uint8_t(v);
        if (v >= ASCII_WORD_BREAK.size()) {
            if (word_byte(b) || letter_mid_byte(b) || digit_mid_byte(b)) return false;
            continue;
        }
        const WordBreak c = ASCII_WORD_BREAK[v];
        const Transition after_letter = WORD_TRANSITIONS[LETTER_ROW][unsigned(c)];
        const Transition after_digit = WORD_TRANSITIONS[DIGIT_ROW][unsigned(c)];
        const bool waits_after_letter =
            after_letter.action == WordAction::Join && is_pending_state(after_letter.target);
        const bool waits_after_digit =
            after_digit.action == WordAction::Join && is_pending_state(after_digit.target);
        const bool run = (ASCII_FLAGS[v] & FAST_PATH_BYTE) != 0;
        if (letter_byte(b) != (c == WordBreak::ALetter) || digit_byte(b) != (c == WordBreak::Numeric) ||
            run != (word_byte(b) || b == UNDERSCORE_BYTE) ||
            word_byte(b) != ((ASCII_FLAGS[v] & WORD_LIKE) != 0) ||
            (b == UNDERSCORE_BYTE) != (c == WordBreak::ExtendNumLet) ||
            (b == BLOCK_SPACE_BYTE) != (c == WordBreak::WSegSpace) ||
            (b == CR_BYTE) != (c == WordBreak::CR) ||
            (b == LF_BYTE) != (c == WordBreak::LF) || letter_mid_byte(b) != waits_after_letter ||
            digit_mid_byte(b) != waits_after_digit) {
            return false;
        }
    }
    return true;
}
static_assert(byte_tests_match_table());

// Bits below position n (n <= 64).
constexpr BlockMask bits_below(unsigned n) {
    return n >= BLOCK_BYTES ? ~BlockMask(0) : (BlockMask(1) << n) - 1;
}

constexpr BlockMask shifted_in(BlockMask m, bool carry) { return (m << 1) | BlockMask(carry); }

// Marks after a letter or digit: every mark that makes the automaton wait for the next byte is
// one (a letter mark after a letter, a digit mark after a digit), and so are a few that do not
// (a "," after a letter). The lane never hands over right after one of them, which is safe for
// all: the byte before is a word byte, after which the automaton is settled.
constexpr BlockMask waiting_marks(const BlockClasses& k, const BlockCarry& c) {
    return k.mark & shifted_in(k.word, c.letter || c.digit);
}

// A letter at position i: an ASCII letter or a byte of a two-byte letter.
constexpr bool letter_at(const uint8_t* bytes, BlockMask pair, unsigned i) {
    return letter_byte(bytes[i]) || ((pair >> i) & 1) != 0;
}

// The byte before position i, or the carry's view of it.
constexpr bool letter_before(const uint8_t* bytes, BlockMask pair, unsigned i, const BlockCarry& c) {
    return i == 0 ? c.letter : letter_at(bytes, pair, i - 1);
}
constexpr bool digit_before(const uint8_t* bytes, unsigned i, const BlockCarry& c) {
    return i == 0 ? c.digit : digit_byte(bytes[i - 1]);
}

// Of the marks between two word bytes (candidates), those whose join completes: a letter mark
// between letters, a digit mark between digits (WB6/WB7, WB11/WB12). Reads bytes up to one past
// the highest candidate.
constexpr BlockMask joined_marks(const uint8_t* bytes, BlockMask pair, BlockMask candidates, const BlockCarry& c) {
    BlockMask joined = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
        const unsigned i = unsigned(std::countr_zero(candidates));
        const uint8_t b = bytes[i];
        const uint8_t next = bytes[i + 1];
        const bool letters = letter_before(bytes, pair, i, c) && letter_at(bytes, pair, i + 1) && letter_mid_byte(b);
        const bool digits = digit_before(bytes, i, c) && digit_byte(next) && digit_mid_byte(b);
        if (letters || digits) joined |= BlockMask(1) << i;
    }
    return joined;
}

// Of the bytes after a CR (candidates), the LFs (WB3).
constexpr BlockMask lf_after_cr(const uint8_t* bytes, BlockMask candidates) {
    BlockMask joined = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
        const unsigned i = unsigned(std::countr_zero(candidates));
        if (bytes[i] == LF_BYTE) joined |= BlockMask(1) << i;
    }
    return joined;
}

// The joins that the masks leave to the bytes, below bit `take` (candidates only, so that most
// blocks never read a byte again).
struct RareJoins {
    BlockMask marks = 0;  // bit i: the mark at i joins the word bytes around it
    BlockMask cr_lf = 0;  // bit i: an LF at i joins the CR before it
};

constexpr RareJoins rare_joins(const uint8_t* bytes, const BlockClasses& k, const BlockCarry& c,
                               BlockMask below) {
    const BlockMask mark_candidates = waiting_marks(k, c) & (k.word >> 1) & below;
    const BlockMask after_cr = shifted_in(k.cr, c.cr) & below;
    if ((mark_candidates | after_cr) == 0) [[likely]] return {};
    return {joined_marks(bytes, k.pair, mark_candidates, c), lf_after_cr(bytes, after_cr)};
}

// Bit i: a boundary lies before byte i (meaningful below `take`).
constexpr BlockMask block_boundaries(const BlockClasses& k, const BlockCarry& c, const RareJoins& rare) {
    const BlockMask joins = (shifted_in(k.run, c.run) & k.run) | (shifted_in(k.space, c.space) & k.space) |
                            rare.cr_lf | rare.marks | shifted_in(rare.marks, c.mid_joined);
    return ~joins;
}

// Bit i, for a boundary before byte i: the segment that ends there holds a letter or digit; bit
// `take`, the same for the segment still open there. One addition finds them all: the segment's
// word bytes and the non-boundary positions above them form a string of ones (ones added to
// ones), and the carry out of it lands on the boundary that ends the segment. A boundary whose
// own byte is a word byte passes a carry on to the segment it opens, which is right; open_flags
// is the carry into the block, from the segment open at its start.
// The same addition over the bytes of two-byte letters gives each segment's HAS_NON_ASCII.
constexpr BlockMask segment_word_flags(BlockMask boundaries, BlockMask word, BlockMask below_take,
                                       unsigned open_flag) {
    const BlockMask ripple = (~boundaries | word) & below_take;
    return ripple + word + BlockMask(open_flag & 1);
}

// The carry of the settled states the lane may start from; false where a state's meaning does
// not fit the carry.
constexpr bool carry_of_state(unsigned state, BlockCarry& carry) {
    carry = BlockCarry{};
    switch (WordState(state)) {
        case WordState::Start:
        case WordState::AfterOther:
        case WordState::AfterNewline:
        case WordState::AfterOddRegionalIndicator:
            return true;
        case WordState::AfterCR:
            carry.cr = true;
            return true;
        case WordState::AfterALetter:
            carry.letter = carry.run = true;
            return true;
        case WordState::AfterNumeric:
            carry.digit = carry.run = true;
            return true;
        case WordState::AfterExtendNumLet:
            carry.run = true;
            return true;
        case WordState::AfterWSegSpace:
            carry.space = true;
            return true;
        default:
            return false;
    }
}

inline constexpr uint32_t BLOCK_ENTRY_STATE_MASK = [] {
    uint32_t mask = 0;
    BlockCarry carry;
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (carry_of_state(s, carry)) mask |= 1u << s;
    }
    return mask;
}();

// The carry that the byte at position `bit` leaves for the byte after it.
constexpr BlockCarry carry_at(const BlockClasses& k, BlockMask joined, unsigned bit, uint8_t byte) {
    BlockCarry c;
    c.letter = letter_byte(byte) || ((k.pair >> bit) & 1) != 0;
    c.digit = digit_byte(byte);
    c.run = ((k.run >> bit) & 1) != 0;
    c.space = ((k.space >> bit) & 1) != 0;
    c.cr = ((k.cr >> bit) & 1) != 0;
    c.mid_joined = ((joined >> bit) & 1) != 0;
    return c;
}

// The settled state after an ASCII byte that is not a waiting mark: what a Break or Join of its
// class enters (a mark that failed its join leaves AfterOther, which is its class's start state).
// A byte at or above ASCII_BYTE_LIMIT that a take ends on is the second byte of a two-byte letter.
constexpr unsigned state_after_byte(uint8_t b) {
    if (b >= ASCII_BYTE_LIMIT) return unsigned(WordState::AfterALetter);
    return unsigned(WORD_START_STATE[unsigned(ASCII_WORD_BREAK[b])]);
}

// How far a block may be taken: the number of bytes whose boundary before them is decided and
// after which the automaton is settled. usable has a bit for every byte that is ASCII text.
constexpr unsigned block_take(BlockMask usable, BlockMask waiting, BlockMask pair_lead) {
    // The byte after a decided one must be usable too.
    const unsigned first_unusable = unsigned(std::countr_zero(~usable));
    unsigned take = first_unusable == 0 ? 0 : first_unusable - 1;
    if (take > BLOCK_DECIDED) take = unsigned(BLOCK_DECIDED);
    // A two-byte letter is taken whole; the byte before it is a word byte or a mark, which the
    // next test settles.
    if (take > 0 && ((pair_lead >> (take - 1)) & 1) != 0) --take;
    if (take > 0 && ((waiting >> (take - 1)) & 1) != 0) --take;
    return take;
}

// A take stops before the last usable byte (it is the lookahead of the one before), never right
// after a flagged mark and never inside a two-byte letter (whose byte before is not a flagged mark
// when the letter follows one: a flagged mark follows a word byte).
constexpr bool take_stops_where_settled() {
    for (unsigned n = 0; n <= BLOCK_BYTES; ++n) {
        for (unsigned w = 0; w < BLOCK_BYTES; ++w) {
            const BlockMask waiting = BlockMask(1) << w;
            for (unsigned l = 0; l + 1 < BLOCK_BYTES; l += 3) {
                if (l == w || l + 1 == w) continue;
                const BlockMask lead = BlockMask(1) << l;
                const unsigned take = block_take(bits_below(n), waiting, lead);
                if (take > 0 && (take + 1 > n || ((waiting >> (take - 1)) & 1) != 0 ||
                                 ((lead >> (take - 1)) & 1) != 0)) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(take_stops_where_settled());

// The reference automaton's run over two ASCII bytes from `state`: the boundaries it reports and
// the state after each byte.
struct ReferenceRun {
    BlockMask boundaries = 0;
    std::array<uint8_t, 2> state_after{};  // the state after the first i + 1 bytes
};

constexpr ReferenceRun run_reference(unsigned state, const uint8_t (&text)[2]) {
    ReferenceRun r;
    WordAutomaton automaton;
    automaton.state = state;
    auto record = [&r](uint64_t offset, SegmentFlags) { r.boundaries |= BlockMask(1) << offset; };
    for (unsigned i = 0; i < 2;) {
        const WordBreak cls = ASCII_WORD_BREAK[text[i]];
        const Transition t = WORD_TRANSITIONS[automaton.state][unsigned(cls)];
        if (!automaton.step(t.action, unsigned(t.target), char32_t(text[i]), false, CLASS_FLAGS[unsigned(cls)], i,
                            record)) {
            continue;
        }
        r.state_after[i] = uint8_t(automaton.state);
        ++i;
    }
    return r;
}

constexpr bool same_carry(const BlockCarry& a, const BlockCarry& b) {
    return a.letter == b.letter && a.digit == b.digit && a.run == b.run && a.space == b.space &&
           a.cr == b.cr && a.mid_joined == b.mid_joined;
}

// The induction step of the rule, from an entry state over two bytes. A byte after which the
// automaton is settled leaves it in the state the lane would hand over and in an entry state whose
// carry is the one the byte gives the next position; a byte after which it waits is flagged as
// waiting. If the first byte is flagged, the second one settles the two boundaries around it;
// otherwise the first boundary is settled by the state and the two bytes. So every position of a
// block is decided as it would be from an entry state, and these two bytes are all the rule reads
// for it (a boundary after a waiting mark is checked from the state before the mark).
constexpr bool rule_step_matches(unsigned state, uint8_t first, uint8_t second) {
    BlockCarry carry;
    if (!carry_of_state(state, carry)) return true;
    const uint8_t text[2] = {first, second};
    const ReferenceRun ref = run_reference(state, text);
    const BlockClasses k = classify_bytes_scalar(text, 2);
    const BlockMask waiting = waiting_marks(k, carry);
    const RareJoins rare = rare_joins(text, k, carry, bits_below(2));
    const BlockMask boundaries = block_boundaries(k, carry, rare);
    for (unsigned i = 0; i < 2; ++i) {
        const unsigned after = ref.state_after[i];
        if (is_pending_state(WordState(after))) {
            if (((waiting >> i) & 1) == 0) return false;
            continue;
        }
        BlockCarry next;
        if (after != state_after_byte(text[i]) || !carry_of_state(after, next) ||
            !same_carry(next, carry_at(k, rare.marks, i, text[i]))) {
            return false;
        }
    }
    const BlockMask decided = (waiting & 1) != 0 ? bits_below(2) : bits_below(1);
    return (boundaries & decided) == (ref.boundaries & decided);
}

// One byte of every class that the rule or the table tells apart.
inline constexpr uint8_t RULE_SAMPLE_BYTES[] = {'a', '0', '_', ' ', '\r', '\n', '\v', ':', '.', '\'',
                                                ',', '"', '-'};

constexpr bool block_rule_matches_table() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (uint8_t first : RULE_SAMPLE_BYTES) {
            for (uint8_t second : RULE_SAMPLE_BYTES) {
                if (!rule_step_matches(s, first, second)) return false;
            }
        }
    }
    return true;
}
static_assert(block_rule_matches_table());

// The sample bytes stand for every ASCII byte: any other byte behaves in the table like one of
// them.
constexpr bool samples_cover_ascii() {
    for (unsigned v = 0; v < ASCII_WORD_BREAK.size(); ++v) {
        bool covered = false;
        for (uint8_t s : RULE_SAMPLE_BYTES) {
            const uint8_t b = uint8_t(v);
            bool same_column = true;
            for (unsigned row = 0; row < WORD_STATE_COUNT; ++row) {
                same_column = same_column && WORD_TRANSITIONS[row][unsigned(ASCII_WORD_BREAK[v])] ==
                                                 WORD_TRANSITIONS[row][unsigned(ASCII_WORD_BREAK[s])];
            }
            covered = covered || (same_column && ASCII_FLAGS[v] == ASCII_FLAGS[s] &&
                                  letter_byte(b) == letter_byte(s) && digit_byte(b) == digit_byte(s) &&
                                  letter_mid_byte(b) == letter_mid_byte(s) &&
                                  digit_mid_byte(b) == digit_mid_byte(s) &&
                                  (b == CR_BYTE) == (s == CR_BYTE) && (b == LF_BYTE) == (s == LF_BYTE) &&
                                  (b == BLOCK_SPACE_BYTE) == (s == BLOCK_SPACE_BYTE));
        }
        if (!covered) return false;
    }
    return true;
}
static_assert(samples_cover_ascii());
static_assert(WORD_LIKE == 1, "a segment's WORD_LIKE is read off a mask as 0 or 1");

// A consumer that takes the boundaries of an ASCII block at once, as masks:
// block_boundaries(base, boundaries, word_flags, first_flags) with boundaries != 0 stands for
// on_boundary(base + i, flags) for every set bit i of `boundaries`, lowest first, where flags is
// WORD_LIKE when bit i of `word_flags` is set, plus `first_flags` for the lowest i (the flags
// beyond WORD_LIKE of the segment that was open when the block began). Its loop then runs in the
// consumer with the consumer's state in registers, once per block, and may read off the masks
// only what it needs (the words, say) instead of taking every boundary.
template <typename OnBoundary>
concept TakesBlockBoundaries = requires(OnBoundary& consumer, uint64_t base, BlockMask mask, unsigned flags) {
    consumer.block_boundaries(base, mask, mask, flags);
};

// The word-like segments that end at the boundaries of one block_boundaries call: visit(start,
// end, flags) for each, lowest first. A segment begins at the highest boundary below its end or,
// for the block's first one, at `before_block`, the last boundary reported before the block.
// Returns the block's highest boundary, where the next segment begins. The loop runs once per word
// and not per boundary; inlined into a consumer's block_boundaries, its state stays in registers.
template <typename Visit>
[[gnu::always_inline]] inline uint64_t for_each_block_word(uint64_t base, BlockMask boundaries, BlockMask word_flags,
                                                           unsigned first_flags, uint64_t before_block, Visit&& visit) {
    constexpr unsigned HIGHEST_BIT = BLOCK_BYTES - 1;
    static_assert(sizeof(BlockMask) == sizeof(unsigned long long), "the counts use __builtin_ctzll and clzll");
    BlockMask word_ends = boundaries & word_flags;
    const uint64_t after_block = base + (HIGHEST_BIT - unsigned(std::countl_zero(boundaries)));
    if (word_ends == 0) return after_block;
    // The first word is taken on its own: it may have begun before the block, and only the segment
    // open when the block began, which ends at the lowest boundary, may have flags beyond
    // WORD_LIKE (a non-ASCII letter before the block). Never 0 here, which std::countr_zero would
    // test for once more.
    unsigned end_at = unsigned(__builtin_ctzll(word_ends));
    BlockMask below = boundaries & ((BlockMask(1) << end_at) - 1);
    if (below == 0) {
        visit(before_block, base + end_at, SegmentFlags(WORD_LIKE | first_flags));
    } else {
        visit(base + (HIGHEST_BIT - unsigned(__builtin_clzll(below))), base + end_at, WORD_LIKE);
    }
    // Every later word begins at the highest boundary below its end, of which there is one: the
    // end of the word before it. So the loop passes one constant and tests no start.
    for (word_ends &= word_ends - 1; word_ends != 0; word_ends &= word_ends - 1) {
        end_at = unsigned(__builtin_ctzll(word_ends));
        below = boundaries & ((BlockMask(1) << end_at) - 1);
        visit(base + (HIGHEST_BIT - unsigned(__builtin_clzll(below))), base + end_at, WORD_LIKE);
    }
    return after_block;
}

#if SNIPPET_VECTOR_RUN_SCAN
[[gnu::always_inline]] inline BlockMask bits_of(__m128i v, size_t shift) {
    return BlockMask(unsigned(_mm_movemask_epi8(v))) << shift;
}

// The marks "," and "." differ in one bit (as do ":" and ";"), so each pair is one compare after
// setting that bit.
inline constexpr uint8_t COMMA_STOP_BIT = COMMA_BYTE ^ FULL_STOP_BYTE;
inline constexpr uint8_t COLON_SEMICOLON_BIT = COLON_BYTE ^ SEMICOLON_BYTE;
static_assert(std::has_single_bit(unsigned(COMMA_STOP_BIT)) &&
              (COMMA_BYTE | COMMA_STOP_BIT) == FULL_STOP_BYTE);
static_assert(std::has_single_bit(unsigned(COLON_SEMICOLON_BIT)) &&
              (COLON_BYTE | COLON_SEMICOLON_BIT) == SEMICOLON_BYTE);

constexpr bool mark_by_pairs(uint8_t b) {
    return uint8_t(b | COMMA_STOP_BIT) == FULL_STOP_BYTE ||
           uint8_t(b | COLON_SEMICOLON_BIT) == SEMICOLON_BYTE || b == APOSTROPHE_BYTE;
}
constexpr bool pairs_name_the_marks() {
    for (unsigned v = 0; v < BYTE_VALUES; ++v) {
        const uint8_t b = uint8_t(v);
        if (mark_by_pairs(b) != (letter_mid_byte(b) || digit_mid_byte(b))) return false;
    }
    return true;
}
static_assert(pairs_name_the_marks());

[[gnu::always_inline]] inline void classify_vector_classes(const uint8_t* p, size_t shift, BlockClasses& k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto is = [&](__m128i v, uint8_t b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(char(b))); };
    const auto with = [&](uint8_t bit) { return _mm_or_si128(bytes, _mm_set1_epi8(char(bit))); };
    const __m128i letter_biased = _mm_add_epi8(with(ASCII_CASE_BIT), _mm_set1_epi8(char(range_bias('a'))));
    const __m128i letter = _mm_cmplt_epi8(letter_biased, _mm_set1_epi8(range_limit(LETTER_COUNT)));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(char(range_bias('0')))),
                                         _mm_set1_epi8(range_limit(DIGIT_COUNT)));
    const __m128i word = _mm_or_si128(letter, digit);
    const __m128i mark = _mm_or_si128(_mm_or_si128(is(with(COMMA_STOP_BIT), FULL_STOP_BYTE),
                                                   is(with(COLON_SEMICOLON_BIT), SEMICOLON_BYTE)),
                                      is(bytes, APOSTROPHE_BYTE));
    k.word |= bits_of(word, shift);
    k.run |= bits_of(_mm_or_si128(word, is(bytes, UNDERSCORE_BYTE)), shift);
    k.space |= bits_of(is(bytes, BLOCK_SPACE_BYTE), shift);
    k.cr |= bits_of(is(bytes, CR_BYTE), shift);
    k.mark |= bits_of(mark, shift);
    k.non_ascii |= bits_of(bytes, shift);
}

// The two-byte letters of a block, from its first non-ASCII byte on, up to the first non-ASCII
// character that is not one (the take stops there anyway). A block of ASCII text costs one test.
[[gnu::always_inline]] inline void find_pair_letters(const uint8_t* p, BlockClasses& k) {
    if (k.non_ascii == 0) [[likely]] return;
    BlockMask rest = k.non_ascii;
    do {
        const unsigned i = unsigned(std::countr_zero(rest));
        if (i + 1 >= BLOCK_BYTES || !pair_letter(p[i], p[i + 1])) break;
        k.pair_lead |= BlockMask(1) << i;
        rest &= ~(BlockMask(3) << i);
    } while (rest != 0);
    if (k.pair_lead == 0) return;
    k.pair = k.pair_lead | (k.pair_lead << 1);
    k.word |= k.pair;
    k.run |= k.pair;
    k.non_ascii &= ~k.pair;
}

[[gnu::always_inline]] inline BlockClasses classify_full_block(const uint8_t* p) {
    BlockClasses k;
    for (size_t i = 0; i < BLOCK_BYTES; i += VECTOR_BYTES) classify_vector_classes(p + i, i, k);
    find_pair_letters(p, k);
    return k;
}

// Out of line: it runs once per stretch at most, at the text's end. Bytes past the end are
// classified from a zero-padded copy, so that nothing is read past the text (the caller leaves
// them out).
[[gnu::noinline]] inline BlockClasses classify_last_block(const uint8_t* p, const uint8_t* const end) {
    std::array<uint8_t, BLOCK_BYTES> padded{};
    std::memcpy(padded.data(), p, size_t(end - p));
    return classify_full_block(padded.data());
}

[[gnu::always_inline]] inline BlockClasses classify_block_classes(const uint8_t* p,
                                                                  const uint8_t* const end) {
    if (size_t(end - p) < BLOCK_BYTES) [[unlikely]] return classify_last_block(p, end);
    return classify_full_block(p);
}

// The bytes that must be ASCII before the block lane is worth a block's classification: between
// the words of a text in another script, the spaces, punctuation and short words of ASCII are
// cheaper one step at a time (the script lane takes the spaces and punctuation itself).
inline constexpr size_t ASCII_STRETCH_BYTES = 2 * sizeof(uint64_t);
inline constexpr uint64_t HIGH_BITS_OF_BYTES = 0x8080808080808080u;
static_assert(HIGH_BITS_OF_BYTES == uint64_t(0x0101010101010101u * SIGNED_BYTE_BIAS));

[[gnu::always_inline]] inline bool ascii_stretch_at(const uint8_t* p, const uint8_t* const end) {
    if (size_t(end - p) < ASCII_STRETCH_BYTES) return false;
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, p, sizeof(first));
    std::memcpy(&second, p + sizeof(first), sizeof(second));
    return ((first | second) & HIGH_BITS_OF_BYTES) == 0;
}

// Takes the ASCII text from p block by block, reporting every boundary before the position it
// returns; state must be in BLOCK_ENTRY_STATE_MASK and flags are the open segment's. Returns p
// itself, with state and flags unchanged, when not even one byte could be decided. Out of line:
// it runs once per stretch of ASCII text, and the per-character loop keeps its registers.
template <typename OnBoundary>
[[gnu::noinline]] LaneEnd take_ascii_blocks(const uint8_t* p, const uint8_t* const begin,
                                                 const uint8_t* const end, unsigned state, unsigned flags,
                                                 OnBoundary& on_boundary) {
    const uint8_t* const start = p;
    BlockCarry carry;
    carry_of_state(state, carry);
    for (;;) {
        const BlockClasses k = classify_block_classes(p, end);
        const BlockMask in_text = bits_below(unsigned(std::min<size_t>(size_t(end - p), BLOCK_BYTES)));
        const BlockMask usable = in_text & ~k.non_ascii;
        const unsigned take = block_take(usable, waiting_marks(k, carry), k.pair_lead);
        if (take == 0) {
            // Nothing more to take here: a block after the first one hands over what its
            // predecessor left.
            return {p, p != start ? state_after_byte(p[-1]) : state, flags};
        }
        const BlockMask below = bits_below(take);
        const RareJoins rare = rare_joins(p, k, carry, below);
        BlockMask boundaries = block_boundaries(k, carry, rare) & below;
        const BlockMask word_flags = segment_word_flags(boundaries, k.word & below, below, flags & WORD_LIKE);
        const uint64_t base = uint64_t(p - begin);
        if (k.pair == 0) [[likely]] {
            // The segment open at the block's start may hold a non-ASCII character from before;
            // the segments after it are ASCII.
            unsigned inherited = flags & ~unsigned(WORD_LIKE);
            if constexpr (TakesBlockBoundaries<OnBoundary>) {
                if (boundaries != 0) {
                    on_boundary.block_boundaries(base, boundaries, word_flags, inherited);
                    inherited = 0;
                }
            } else if (boundaries != 0) {
                const unsigned at = unsigned(std::countr_zero(boundaries));
                on_boundary(base + at, SegmentFlags((unsigned(word_flags >> at) & WORD_LIKE) | inherited));
                inherited = 0;
                boundaries &= boundaries - 1;
                while (boundaries != 0) {
                    const unsigned next = unsigned(std::countr_zero(boundaries));
                    on_boundary(base + next, SegmentFlags(unsigned(word_flags >> next) & WORD_LIKE));
                    boundaries &= boundaries - 1;
                }
            }
            flags = (unsigned(word_flags >> take) & WORD_LIKE) | inherited;
        } else {
            const BlockMask non_ascii_flags =
                segment_word_flags(boundaries, k.pair & below, below, (flags & HAS_NON_ASCII) != 0 ? 1 : 0);
            const auto flags_at = [&](unsigned bit) {
                return (unsigned(word_flags >> bit) & WORD_LIKE) |
                       ((unsigned(non_ascii_flags >> bit) & 1) != 0 ? unsigned(HAS_NON_ASCII) : 0);
            };
            for (; boundaries != 0; boundaries &= boundaries - 1) {
                const unsigned at = unsigned(std::countr_zero(boundaries));
                on_boundary(base + at, SegmentFlags(flags_at(at)));
            }
            flags = flags_at(take);
        }
        p += take;
        // A block of ASCII text throughout goes on with the next one; any other stopped before a
        // byte that the lane does not decide.
        if (usable != ~BlockMask(0)) return {p, state_after_byte(p[-1]), flags};
        carry = carry_at(k, rare.marks, take - 1, p[-1]);
    }
}
#endif

}  // namespace snippet::detail
