// The script lane's block step: runs of words in a two-byte alphabet (Cyrillic, Greek, Hebrew,
// Arabic, Armenian, accented Latin) and the ASCII gaps between them, 64 bytes at a time.
//
// Contract: take_two_byte_blocks(p, ...) is called at the end of a word in letter row `row`
// (AfterALetter or AfterHebrewLetter), with p at the ASCII byte after it and `segment` the word's
// flags. It takes the longest prefix of whole blocks that holds nothing but
//   * two-byte characters that keep the row (its letters and marks): a Join into the same row or
//     an Absorb, which add nothing to a word's flags (HAS_NON_ASCII and WORD_LIKE are there);
//   * gaps between two words: one ASCII byte (" ", "\n", ",", "-") or two whose second is a space
//     or a line feed (". ", ":\n"), right after a word's character and before a letter that begins
//     a word in the row. The reference automaton proves, byte by byte and row by row, that such a
//     gap has a boundary before each of its bytes and before the letter, that its segments have
//     no flags, and that the letter's word is in the row with HAS_NON_ASCII and WORD_LIKE;
//   * in the Hebrew row, when the lane asks for it, ASCII words of letters alone between those
//     ("של OpenOffice"), WORD_LIKE and in AfterALetter, the gaps proved after and before them too;
//   * or, when the lane asks for it instead, gaps of any length: runs of ASCII that is neither a
//     letter nor a digit ("\n     ", ".\n\n", "  ", " ("), with a boundary before each byte but a
//     space after a space, proved by the automaton for every pair of their bytes;
// reports those boundaries, and stops before anything else, right after a word's character: it
// hands back the row there (AfterALetter after an ASCII letter) and the word's flags, and the
// caller goes on as if it had taken those characters one by one. A take of long gaps may also
// stop inside a gap, after two or more of its bytes: it hands back the state of the last one and
// no flags.
// The letters are those of one window, two lead bytes that differ in their lowest bit, fixed by
// the first letter after p: a letter of another window ends the take. A block is decided only
// when a byte past it is readable (its last character's continuation), so the last 65 bytes of a
// text are left to the caller; a malformed sequence is never taken.
//
// Layout: per letter row and window, two tables of sixteen bytes indexed by the low four bits of
// the continuation byte, whose bit (lead & 1) * 4 + continuation bits 4..5 says that character
// keeps the row (keeps) or begins a word after a gap (starts); per row, four tables of the ASCII
// gap bytes (of one byte, first of two, first and inner of a long gap), indexed by a byte's low
// four bits, a bit per high four bits; the state after each inner byte of a long gap. A byte
// shuffle (pshufb, SSSE3; vpshufb, AVX2) reads them for sixteen (thirty-two) positions at once and
// another picks the bit. Derived at compile time from WORD_TRANSITIONS, BMP_CLASSES and the
// reference automaton; the script lane proves the windows equal to its own bit maps.
//
// Costs: per block of 64 bytes two loads, about thirty vector operations and a movemask for each of
// sixteen bytes with SSSE3, or thirty-two with AVX2 (five more and a movemask where ASCII words are
// taken, or long gaps), a dozen mask operations (two dozen for long gaps), and per boundary a count
// of trailing zeros and the call. Entered only where a gap and a two-byte character (or an ASCII
// word, where those are taken) follow the word; its classification is a chain of some twenty
// dependent operations, which a take of a word or two does not repay (the per-character loop
// resolves its branch sooner), so the gain comes with runs of several words.
// Constant data (1.3 KiB), no state outside the call. Built on x86-64 (not with
// SNIPPET_SCALAR_RUN_SCAN) and chosen at run time: AVX2 where the processor has it, else SSSE3
// (best_two_byte_blocks); elsewhere the lane does without it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/utf8.hpp"
#include "uax29/word/ascii_lane.hpp"
#include "uax29/word/ascii_run_scanner.hpp"
#include "uax29/word/bmp_classes.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/transitions.hpp"
#include "uax29/word/word_automaton.hpp"

#if defined(__x86_64__) && SNIPPET_VECTOR_RUN_SCAN
#include <immintrin.h>
#define SNIPPET_TWO_BYTE_BLOCKS 1
#else
#define SNIPPET_TWO_BYTE_BLOCKS 0
#endif

namespace snippet::detail {

// Which block step the script lane uses: none (the bit test per character), the blocks with SSSE3
// or with AVX2, or the best that this processor runs (asked at each entry to the lane: a load and
// a test or two).
enum class TwoByteBlocks : uint8_t { None, Ssse3, Avx2, Best };

// The best step this processor runs; None where the vector path is not built.
inline TwoByteBlocks best_two_byte_blocks() {
#if SNIPPET_TWO_BYTE_BLOCKS
    if (__builtin_cpu_supports("avx2")) return TwoByteBlocks::Avx2;
    if (__builtin_cpu_supports("ssse3")) return TwoByteBlocks::Ssse3;
#endif
    return TwoByteBlocks::None;
}

// A window is two lead bytes that differ in their lowest bit; the continuation's bits 4..5 pick
// one of four groups of sixteen: two leads times four groups is the eight bits of a table entry.
inline constexpr unsigned WINDOW_LEAD_BITS = 1;
inline constexpr uint8_t WINDOW_LEAD_SELECT = (1u << WINDOW_LEAD_BITS) - 1;
inline constexpr unsigned NIBBLE_BITS = 4;
inline constexpr uint8_t NIBBLE_MASK = (1u << NIBBLE_BITS) - 1;
inline constexpr unsigned GROUP_BITS = utf8::CONTINUATION_BITS - NIBBLE_BITS;
inline constexpr uint8_t GROUP_MASK = (1u << GROUP_BITS) - 1;
inline constexpr unsigned TABLE_ENTRIES = 1u << NIBBLE_BITS;
static_assert((1u << (WINDOW_LEAD_BITS + GROUP_BITS)) == 8, "a window's characters of one nibble fill a byte");
inline constexpr unsigned TWO_BYTE_LEAD_COUNT = utf8::THREE_BYTE_LEAD_FIRST - utf8::TWO_BYTE_LEAD_FIRST;
inline constexpr unsigned WINDOW_COUNT = TWO_BYTE_LEAD_COUNT >> WINDOW_LEAD_BITS;

// The bit of a character in its window's entry.
constexpr unsigned window_bit(uint8_t lead, uint8_t continuation) {
    return unsigned(lead & WINDOW_LEAD_SELECT) << GROUP_BITS | ((continuation >> NIBBLE_BITS) & GROUP_MASK);
}
constexpr bool begins_two_byte_character(uint8_t b) {
    return (b & utf8::THREE_BYTE_LEAD_FIRST) == utf8::TWO_BYTE_LEAD_FIRST;
}
constexpr unsigned window_of(uint8_t lead) { return unsigned(lead - utf8::TWO_BYTE_LEAD_FIRST) >> WINDOW_LEAD_BITS; }

using WindowTable = std::array<uint8_t, TABLE_ENTRIES>;
struct WindowTables {
    WindowTable keeps{};
    WindowTable starts{};
};
using RowWindows = std::array<WindowTables, WINDOW_COUNT>;

// The letter rows, in the order of TWO_BYTE_WINDOWS.
inline constexpr WordState BLOCK_LETTER_ROWS[] = {WordState::AfterALetter, WordState::AfterHebrewLetter};
constexpr unsigned block_row_index(unsigned row) { return row == unsigned(WordState::AfterALetter) ? 0 : 1; }

constexpr bool is_lane_letter(WordBreak c) { return c == WordBreak::ALetter || c == WordBreak::Hebrew_Letter; }
constexpr bool is_lane_mark(WordBreak c) { return c == WordBreak::Extend || c == WordBreak::Format; }

// A character of class c keeps row `row`: a letter's Join into the same row, or a mark's Absorb
// (which leaves the state as it is).
constexpr bool keeps_row(WordState row, WordBreak c) {
    const Transition t = WORD_TRANSITIONS[unsigned(row)][unsigned(c)];
    return (is_lane_letter(c) && t.action == WordAction::Join && t.target == row) ||
           (is_lane_mark(c) && t.action == WordAction::Absorb);
}
// A character of class c after a space begins a word in row `row`.
constexpr bool starts_row_after_space(WordState row, WordBreak c) {
    return is_lane_letter(c) && WORD_TRANSITIONS[unsigned(WordState::AfterWSegSpace)][unsigned(c)] ==
                                    Transition{WordAction::Break, row};
}

constexpr RowWindows row_windows(WordState row) {
    RowWindows windows{};
    // 0xC0 and 0xC1 only start overlong forms: their bits stay clear.
    for (unsigned lead = utf8::TWO_BYTE_LEAD_FIRST + 2; lead < utf8::THREE_BYTE_LEAD_FIRST; ++lead) {
        for (unsigned next = utf8::CONTINUATION_FIRST; next < utf8::TWO_BYTE_LEAD_FIRST; ++next) {
            const char32_t c = char32_t(lead & utf8::TWO_BYTE_LEAD_PAYLOAD) << utf8::CONTINUATION_BITS |
                               char32_t(next & utf8::CONTINUATION_PAYLOAD);
            const WordBreak cls = BMP_CLASSES.get(c);
            const uint8_t bit = uint8_t(1u << window_bit(uint8_t(lead), uint8_t(next)));
            WindowTables& w = windows[window_of(uint8_t(lead))];
            if (keeps_row(row, cls)) w.keeps[next & NIBBLE_MASK] |= bit;
            if (starts_row_after_space(row, cls)) w.starts[next & NIBBLE_MASK] |= bit;
        }
    }
    return windows;
}

inline constexpr std::array<RowWindows, 2> TWO_BYTE_WINDOWS = {row_windows(BLOCK_LETTER_ROWS[0]),
                                                               row_windows(BLOCK_LETTER_ROWS[1])};

// What the take assumes of the rows: a letter that starts a word keeps its row too (so the bytes
// after it are tested as one word), and gives the segment HAS_NON_ASCII and WORD_LIKE only.
inline constexpr unsigned BLOCK_WORD_FLAGS = HAS_NON_ASCII | WORD_LIKE;
constexpr bool starting_letters_keep_the_row() {
    for (WordState row : BLOCK_LETTER_ROWS) {
        for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
            if (!starts_row_after_space(row, WordBreak(c))) continue;
            if (!keeps_row(row, WordBreak(c)) || (HAS_NON_ASCII | CLASS_FLAGS[c]) != BLOCK_WORD_FLAGS) return false;
        }
    }
    return true;
}
static_assert(starting_letters_keep_the_row());

// The gaps between two words that the take crosses: one ASCII byte (a space, a line feed, a
// hyphen, a comma), or two whose second is a space or a line feed (". ", ",\n"). A byte is a gap
// of either kind for a row when the reference automaton, from that row after a word, over the gap
// and the first letter of the next word (each class that begins a word in the row), reports a
// boundary before every byte of the gap and before the letter, the first with the word's flags
// and the others with none, and ends in the row with the flags of a word: so the take reports
// exactly those boundaries. The automaton decides what a byte between letters does ("." and ":"
// join two letters, "'" follows a Hebrew letter, two spaces are one segment), not a list.
inline constexpr uint8_t PAIR_GAP_ENDS[] = {' ', '\n'};
inline constexpr unsigned MAX_GAP = 2;

// The automaton from `state` with the segment's `flags`, over the n bytes at `bytes` and then,
// unless `letter` is Other, a character of that class and of `letter_flags`: the boundaries it
// reports (offsets and flags; the character's offset is n) and where it ends.
struct GapRun {
    std::array<uint64_t, MAX_GAP + 2> offsets{};
    std::array<unsigned, MAX_GAP + 2> flags{};
    unsigned count = 0;
    WordAutomaton end;
};
constexpr GapRun run_gap(unsigned state, unsigned flags, const uint8_t* bytes, unsigned n, WordBreak letter,
                         unsigned letter_flags) {
    GapRun out;
    WordAutomaton& a = out.end;
    a.state = state;
    a.segment_flags = flags;
    auto record = [&](uint64_t offset, SegmentFlags f) {
        if (out.count < out.offsets.size()) {
            out.offsets[out.count] = offset;
            out.flags[out.count] = f;
        }
        ++out.count;
    };
    const unsigned total = letter == WordBreak::Other ? n : n + 1;
    for (unsigned i = 0; i < total;) {
        const WordBreak cls = i < n ? ASCII_WORD_BREAK[bytes[i]] : letter;
        const unsigned char_flags = i < n ? unsigned(CLASS_FLAGS[unsigned(cls)]) : letter_flags;
        const Transition t = WORD_TRANSITIONS[a.state][unsigned(cls)];
        if (a.step(t.action, unsigned(t.target), i < n ? char32_t(bytes[i]) : char32_t(0), false, char_flags, i,
                   record)) {
            ++i;
        }
    }
    return out;
}

// From state `from` (a word's end), before `letter` (a character of `letter_flags`), which is to
// begin a word in `letter_row`.
constexpr bool gap_reports_as_taken(WordState from, const uint8_t (&gap)[MAX_GAP], unsigned n, WordBreak letter,
                                    unsigned letter_flags, WordState letter_row) {
    const GapRun r = run_gap(unsigned(from), BLOCK_WORD_FLAGS, gap, n, letter, letter_flags);
    if (r.count != n + 1 || r.end.state != unsigned(letter_row) || r.end.pending ||
        r.end.segment_flags != letter_flags) {
        return false;
    }
    for (unsigned i = 0; i <= n; ++i) {
        if (r.offsets[i] != i || r.flags[i] != (i == 0 ? BLOCK_WORD_FLAGS : 0u)) return false;
    }
    return true;
}

// The words a take crosses in row `row` are the row's own, of two-byte letters, and ASCII words of
// letters alone (the "OpenOffice" or "ROM" of a translated catalogue), which end in AfterALetter:
// a gap is taken after a word of either kind, before the first letter of either.
inline constexpr WordState ASCII_WORD_ROW = WordState::AfterALetter;
inline constexpr unsigned ASCII_WORD_FLAGS = WORD_LIKE;
constexpr bool is_ascii_word_letter(uint8_t b) {
    return b < ASCII_BYTE_LIMIT && ASCII_WORD_BREAK[b] == WordBreak::ALetter;
}
constexpr bool gap_taken_before_every_letter(WordState row, const uint8_t (&gap)[MAX_GAP], unsigned n) {
    for (WordState from : {row, ASCII_WORD_ROW}) {
        for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
            if (starts_row_after_space(row, WordBreak(c)) &&
                !gap_reports_as_taken(from, gap, n, WordBreak(c), BLOCK_WORD_FLAGS, row)) {
                return false;
            }
        }
        if (!gap_reports_as_taken(from, gap, n, WordBreak::ALetter, ASCII_WORD_FLAGS, ASCII_WORD_ROW)) return false;
    }
    return true;
}

// One bit per ASCII byte, laid out as the windows' tables: indexed by the low four bits, bit i
// for the high four bits i (0 to 7; the bytes beyond ASCII have none).
struct GapTables {
    WindowTable single{};      // a gap of one byte
    WindowTable pair_first{};  // the first of a gap of two, before a space or a line feed
    WindowTable opens{};       // the first of a longer gap, before any inner byte (see below)
    WindowTable inner{};       // a byte of a longer gap after its first (the same for both rows)
};

// Longer gaps, of any length: runs of ASCII bytes that are neither letters nor digits ("\n    ",
// ".\n\n", "  ", " (", " '") after a word and before a letter that begins a word in the row. Each
// segment of such a gap has no flags, and there is a boundary before every byte of it but a space
// after a space (two spaces are one segment), and one before the letter. The reference automaton
// proves it, row by row, in two steps that together with the gaps of one byte cover a gap of any
// length:
//   * its first two bytes: from the row after a word, over the first byte and any inner byte, the
//     automaton reports a boundary before the first (the word's flags) and before the second
//     unless both are spaces, and settles with no flags in the state that the second byte's class
//     enters after anything else (`opens`);
//   * each inner byte after another, and the letter after the last: from that state, a boundary
//     before the byte unless both are spaces, and the same state again for the byte; before the
//     letter, a boundary and the row with the flags of a word (inner_gap_bytes_are_proved).
// So a take may also end inside such a gap, after two or more of its bytes, in the state of the
// last one with no flags.
// The bytes that may stand inside a gap after its first: every ASCII byte but a letter, a digit,
// "_" and CR (CR LF is one segment, which the take does not model).
constexpr bool is_inner_gap_candidate(uint8_t b) {
    const WordBreak cls = ASCII_WORD_BREAK[b];
    return cls != WordBreak::ALetter && cls != WordBreak::Numeric && cls != WordBreak::ExtendNumLet &&
           cls != WordBreak::CR && cls != WordBreak::Hebrew_Letter && cls != WordBreak::Katakana;
}
constexpr bool joins_in_gap(uint8_t before, uint8_t b) { return before == SPACE_BYTE && b == SPACE_BYTE; }
// The state an inner byte settles in, whatever gap byte came before it.
constexpr unsigned inner_gap_state(uint8_t b) {
    return unsigned(WORD_TRANSITIONS[unsigned(WordState::AfterOther)][unsigned(ASCII_WORD_BREAK[b])].target);
}

constexpr bool gap_opens_as_taken(WordState row, uint8_t first, uint8_t second) {
    const uint8_t bytes[MAX_GAP] = {first, second};
    const GapRun r = run_gap(unsigned(row), BLOCK_WORD_FLAGS, bytes, MAX_GAP, WordBreak::Other, 0);
    const bool joined = joins_in_gap(first, second);
    if (r.count != (joined ? 1u : 2u) || r.offsets[0] != 0 || r.flags[0] != BLOCK_WORD_FLAGS) return false;
    if (!joined && (r.offsets[1] != 1 || r.flags[1] != 0)) return false;
    return r.end.state == inner_gap_state(second) && !r.end.pending && r.end.segment_flags == 0;
}
constexpr bool gap_goes_on_as_taken(uint8_t before, uint8_t b) {
    const GapRun r = run_gap(inner_gap_state(before), 0, &b, 1, WordBreak::Other, 0);
    const bool joined = joins_in_gap(before, b);
    if (r.count != (joined ? 0u : 1u) || (!joined && (r.offsets[0] != 0 || r.flags[0] != 0))) return false;
    return r.end.state == inner_gap_state(b) && !r.end.pending && r.end.segment_flags == 0;
}
constexpr bool gap_ends_as_taken(WordState row, uint8_t last, WordBreak letter) {
    const GapRun r = run_gap(inner_gap_state(last), 0, nullptr, 0, letter, BLOCK_WORD_FLAGS);
    return r.count == 1 && r.offsets[0] == 0 && r.flags[0] == 0 && r.end.state == unsigned(row) &&
           !r.end.pending && r.end.segment_flags == BLOCK_WORD_FLAGS;
}
constexpr bool inner_gap_bytes_are_proved() {
    for (unsigned before = 0; before < ASCII_BYTE_LIMIT; ++before) {
        if (!is_inner_gap_candidate(uint8_t(before))) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            if (is_inner_gap_candidate(uint8_t(b)) && !gap_goes_on_as_taken(uint8_t(before), uint8_t(b))) return false;
        }
        for (WordState row : BLOCK_LETTER_ROWS) {
            for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
                if (starts_row_after_space(row, WordBreak(c)) &&
                    !gap_ends_as_taken(row, uint8_t(before), WordBreak(c))) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(inner_gap_bytes_are_proved());

// An ASCII word's letters, in the layout of the gap tables. A word of them joins, keeps
// ASCII_WORD_ROW and is WORD_LIKE; the two-byte characters that keep a row would join it (or be
// absorbed) and give it HAS_NON_ASCII, so the take refuses an ASCII letter next to one: its words
// are all of one kind, and a word's flags and the row at its end follow from its first and last
// byte.
inline constexpr WindowTable ASCII_WORD_LETTERS = [] {
    WindowTable t{};
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        if (is_ascii_word_letter(uint8_t(b))) t[b & NIBBLE_MASK] |= uint8_t(1u << (b >> NIBBLE_BITS));
    }
    return t;
}();
constexpr bool ascii_words_join() {
    for (WordState row : BLOCK_LETTER_ROWS) {
        if (WORD_TRANSITIONS[unsigned(row)][unsigned(WordBreak::ALetter)] !=
            Transition{WordAction::Join, ASCII_WORD_ROW}) {
            return false;
        }
    }
    return CLASS_FLAGS[unsigned(WordBreak::ALetter)] == ASCII_WORD_FLAGS;
}
static_assert(ascii_words_join());

constexpr GapTables row_gaps(WordState row) {
    GapTables gaps{};
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        const uint8_t bit = uint8_t(1u << (b >> NIBBLE_BITS));
        if (gap_taken_before_every_letter(row, {uint8_t(b), 0}, 1)) gaps.single[b & NIBBLE_MASK] |= bit;
        bool pair = true;
        for (uint8_t second : PAIR_GAP_ENDS) pair = pair && gap_taken_before_every_letter(row, {uint8_t(b), second}, 2);
        if (pair) gaps.pair_first[b & NIBBLE_MASK] |= bit;
        if (!is_inner_gap_candidate(uint8_t(b))) continue;
        gaps.inner[b & NIBBLE_MASK] |= bit;
        bool opens = true;
        for (unsigned second = 0; second < ASCII_BYTE_LIMIT; ++second) {
            if (!is_inner_gap_candidate(uint8_t(second))) continue;
            opens = opens && gap_opens_as_taken(row, uint8_t(b), uint8_t(second));
        }
        if (opens) gaps.opens[b & NIBBLE_MASK] |= bit;
    }
    return gaps;
}

inline constexpr std::array<GapTables, 2> ROW_GAPS = {row_gaps(BLOCK_LETTER_ROWS[0]), row_gaps(BLOCK_LETTER_ROWS[1])};


constexpr bool in_gap_table(const WindowTable& t, uint8_t b) {
    return b < ASCII_BYTE_LIMIT && ((t[b & NIBBLE_MASK] >> (b >> NIBBLE_BITS)) & 1) != 0;
}
// Every gap byte but CR is an inner one, so that the take of long gaps finds its runs in the one
// mask of inner bytes; a CR between words ends that take (it is rare in the texts it is for).
constexpr bool gap_bytes_but_cr_are_inner() {
    for (const GapTables& gaps : ROW_GAPS) {
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            const bool gap = in_gap_table(gaps.single, uint8_t(b)) || in_gap_table(gaps.opens, uint8_t(b));
            if (gap && !in_gap_table(gaps.inner, uint8_t(b)) && b != '\r') return false;
        }
    }
    return true;
}
static_assert(gap_bytes_but_cr_are_inner());
// The proofs name what a reader expects of the ASCII between words.
static_assert(in_gap_table(ROW_GAPS[0].single, ' ') && in_gap_table(ROW_GAPS[0].single, '\n') &&
              in_gap_table(ROW_GAPS[0].single, ',') && !in_gap_table(ROW_GAPS[0].single, '.') &&
              !in_gap_table(ROW_GAPS[0].single, 'a') && !in_gap_table(ROW_GAPS[0].single, '7') &&
              in_gap_table(ROW_GAPS[0].pair_first, '.') && in_gap_table(ROW_GAPS[0].pair_first, ':') &&
              !in_gap_table(ROW_GAPS[0].pair_first, ' ') && !in_gap_table(ROW_GAPS[0].pair_first, '\r') &&
              !in_gap_table(ROW_GAPS[1].pair_first, '\'') && in_gap_table(ROW_GAPS[0].pair_first, '\'') &&
              in_gap_table(ROW_GAPS[0].opens, ' ') && in_gap_table(ROW_GAPS[0].opens, '\n') &&
              in_gap_table(ROW_GAPS[0].opens, '.') && !in_gap_table(ROW_GAPS[0].opens, '\r') &&
              !in_gap_table(ROW_GAPS[0].inner, '\r') && in_gap_table(ROW_GAPS[0].inner, ' ') &&
              in_gap_table(ROW_GAPS[0].inner, '\n') && in_gap_table(ROW_GAPS[0].inner, '\'') &&
              !in_gap_table(ROW_GAPS[0].inner, '_') && !in_gap_table(ROW_GAPS[0].inner, 'a'));

// The masks of a block, bit i for byte i: the character whose lead it is keeps the row, or begins
// a word after a gap; the byte is a one-byte gap, the first of a two-byte gap, or a byte that ends
// one (a space or a line feed); an ASCII word's letter; where longer gaps are taken, the first
// byte of one (in pair_first), an inner byte of one, and a space.
struct TwoByteBlockMasks {
    uint64_t keeps;
    uint64_t starts;
    uint64_t single_gap;
    uint64_t pair_first;
    uint64_t pair_end;
    uint64_t ascii_letters;
    uint64_t inner;
    uint64_t space;
};

#if SNIPPET_TWO_BYTE_BLOCKS
// The bit of each index: 1 << i for the eight bits of an entry, none for the rest (an index with
// its top bit set reads zero from a shuffle anyway).
inline constexpr WindowTable BIT_OF_INDEX = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t SHUFFLE_ZERO_BIT = 0x80;
static_assert(PAIR_GAP_ENDS[0] == SPACE_BYTE && PAIR_GAP_ENDS[1] == '\n' && std::size(PAIR_GAP_ENDS) == 2);

// The classification of a part of BYTES bytes at p, from the BYTES + 1 bytes p[0..BYTES]: byte i
// as the lead of a character whose continuation is byte i + 1, and as an ASCII byte. Written once
// and stamped out for each instruction set (sixteen bytes with SSSE3, thirty-two with AVX2): each
// function must carry its set's target attribute to use its intrinsics, and a template cannot
// give its instances different ones. NAME, TARGET, the vector type, the intrinsics' prefix and
// width suffix, and how a sixteen-byte table fills a vector.
#define SNIPPET_TWO_BYTE_PART_CLASSIFIER(NAME, TARGET, VECTOR, PREFIX, WIDTH, TABLE_LOAD)                        \
    struct NAME {                                                                                                \
        static constexpr size_t BYTES = sizeof(VECTOR);                                                          \
                                                                                                                 \
        [[gnu::target(TARGET), gnu::always_inline]] static VECTOR all(uint8_t b) {                               \
            return PREFIX##_set1_epi8(char(b));                                                                  \
        }                                                                                                        \
        [[gnu::target(TARGET), gnu::always_inline]] static VECTOR load(const uint8_t* p) {                       \
            return PREFIX##_loadu_##WIDTH(reinterpret_cast<const VECTOR*>(p));                                   \
        }                                                                                                        \
        [[gnu::target(TARGET), gnu::always_inline]] static VECTOR table(const WindowTable& t) {                  \
            return TABLE_LOAD(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));                      \
        }                                                                                                        \
        /* The bytes whose bit is clear in table t, read at `index` and tested against `bit`, as a mask:      */ \
        /* the block's masks are complemented once, when its parts are put together.                          */ \
        [[gnu::target(TARGET), gnu::always_inline]] static uint64_t lacking(const WindowTable& t, VECTOR index,  \
                                                                             VECTOR bit) {                       \
            const VECTOR entry = PREFIX##_and_##WIDTH(PREFIX##_shuffle_epi8(table(t), index), bit);              \
            return uint32_t(PREFIX##_movemask_epi8(PREFIX##_cmpeq_epi8(entry, PREFIX##_setzero_##WIDTH())));    \
        }                                                                                                        \
        [[gnu::target(TARGET), gnu::always_inline]] static uint64_t equal(VECTOR v, uint8_t b) {                 \
            return uint32_t(PREFIX##_movemask_epi8(PREFIX##_cmpeq_epi8(v, all(b))));                             \
        }                                                                                                        \
        /* Not forced inline: it is inlined where the block step is, in the lane's instance for TARGET.        */ \
        template <bool AsciiWords, bool LongGaps>                                                                \
        [[gnu::target(TARGET)]] static TwoByteBlockMasks classify(const uint8_t* p, const WindowTables& w,       \
                                                                  const GapTables& gaps, uint8_t window_lead) {  \
            const VECTOR lead = load(p);                                                                         \
            const VECTOR next = load(p + 1);                                                                     \
            /* A lead of the window before a continuation; anything else gets an index with its top bit     */ \
            /* set, whose bit is none.                                                                        */ \
            const VECTOR in_window = PREFIX##_cmpeq_epi8(                                                        \
                PREFIX##_and_##WIDTH(lead, all(uint8_t(~WINDOW_LEAD_SELECT))), all(window_lead));                \
            const VECTOR continued = PREFIX##_cmpeq_epi8(PREFIX##_and_##WIDTH(next, all(utf8::CONTINUATION_MASK)), \
                                                         all(utf8::CONTINUATION_FIRST));                         \
            const VECTOR refused =                                                                               \
                PREFIX##_andnot_##WIDTH(PREFIX##_and_##WIDTH(in_window, continued), all(SHUFFLE_ZERO_BIT));      \
            const VECTOR group = PREFIX##_and_##WIDTH(PREFIX##_srli_epi16(next, NIBBLE_BITS), all(GROUP_MASK));  \
            const VECTOR lead_select =                                                                           \
                PREFIX##_slli_epi16(PREFIX##_and_##WIDTH(lead, all(WINDOW_LEAD_SELECT)), GROUP_BITS);            \
            const VECTOR table_bit = PREFIX##_shuffle_epi8(                                                      \
                table(BIT_OF_INDEX), PREFIX##_or_##WIDTH(PREFIX##_or_##WIDTH(group, lead_select), refused));     \
            const VECTOR next_low = PREFIX##_and_##WIDTH(next, all(NIBBLE_MASK));                                \
            /* The byte itself: its low four bits index the gap tables, its high four bits (8 and above      */ \
            /* beyond ASCII, which have no bit) pick the bit.                                                 */ \
            const VECTOR lead_high = PREFIX##_and_##WIDTH(PREFIX##_srli_epi16(lead, NIBBLE_BITS), all(NIBBLE_MASK)); \
            const VECTOR gap_bit = PREFIX##_shuffle_epi8(table(BIT_OF_INDEX), lead_high);                        \
            const VECTOR lead_low = PREFIX##_and_##WIDTH(lead, all(NIBBLE_MASK));                                \
            if constexpr (LongGaps) {                                                                            \
                return {lacking(w.keeps, next_low, table_bit),   lacking(w.starts, next_low, table_bit),         \
                        lacking(gaps.single, lead_low, gap_bit), lacking(gaps.opens, lead_low, gap_bit),         \
                        0,                                       ~uint64_t(0),                                   \
                        lacking(gaps.inner, lead_low, gap_bit),  equal(lead, SPACE_BYTE)};                       \
            }                                                                                                    \
            return {lacking(w.keeps, next_low, table_bit),                                                       \
                    lacking(w.starts, next_low, table_bit),                                                      \
                    lacking(gaps.single, lead_low, gap_bit),                                                     \
                    lacking(gaps.pair_first, lead_low, gap_bit),                                                 \
                    equal(lead, PAIR_GAP_ENDS[0]) | equal(lead, PAIR_GAP_ENDS[1]),                               \
                    AsciiWords ? lacking(ASCII_WORD_LETTERS, lead_low, gap_bit) : ~uint64_t(0),                  \
                    ~uint64_t(0),                                                                                \
                    0};                                                                                          \
        }                                                                                                        \
    }

#define SNIPPET_SIXTEEN_BYTE_TABLE(t) t
SNIPPET_TWO_BYTE_PART_CLASSIFIER(Ssse3Blocks, "ssse3", __m128i, _mm, si128, SNIPPET_SIXTEEN_BYTE_TABLE);
SNIPPET_TWO_BYTE_PART_CLASSIFIER(Avx2Blocks, "avx2", __m256i, _mm256, si256, _mm256_broadcastsi128_si256);
#undef SNIPPET_SIXTEEN_BYTE_TABLE
#undef SNIPPET_TWO_BYTE_PART_CLASSIFIER

// A block of 64 bytes, from the 65 bytes p[0..64]: four independent parts of sixteen bytes, or two
// of thirty-two, whose latencies overlap.
inline constexpr size_t TAKE_BLOCK_BYTES = 64;
// The last bytes of a block whose units its own bytes do not decide: a lead whose continuation is
// past the block, a gap before such a lead, the first byte of a pair before it.
inline constexpr unsigned BLOCK_END_UNDECIDED = 1 + MAX_GAP;
template <typename Vec, bool AsciiWords, bool LongGaps>
[[gnu::always_inline]] inline TwoByteBlockMasks classify_block(const uint8_t* p,
                                                                                     const WindowTables& w,
                                                                                     const GapTables& gaps,
                                                                                     uint8_t window_lead) {
    TwoByteBlockMasks m{0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < TAKE_BLOCK_BYTES; i += Vec::BYTES) {
        // The table masks of a part come complemented (see `lacking`).
        const TwoByteBlockMasks part = Vec::template classify<AsciiWords, LongGaps>(p + i, w, gaps, window_lead);
        m.keeps |= part.keeps << i;
        m.starts |= part.starts << i;
        m.single_gap |= part.single_gap << i;
        m.pair_first |= part.pair_first << i;
        if (!LongGaps) m.pair_end |= part.pair_end << i;
        if (AsciiWords) m.ascii_letters |= part.ascii_letters << i;
        if (LongGaps) {
            m.inner |= part.inner << i;
            m.space |= part.space << i;
        }
    }
    m.keeps = ~m.keeps;
    m.starts = ~m.starts;
    m.single_gap = ~m.single_gap;
    m.pair_first = ~m.pair_first;
    if (AsciiWords) m.ascii_letters = ~m.ascii_letters;
    if (LongGaps) m.inner = ~m.inner;
    return m;
}
#endif

struct TwoByteBlocksEnd {
    const uint8_t* position;
    unsigned flags;
    unsigned row;
};

// The state after each inner byte of a longer gap (see the proofs above), where a take that ends
// inside such a gap leaves the automaton.
inline constexpr std::array<uint8_t, ASCII_BYTE_LIMIT> INNER_GAP_STATES = [] {
    std::array<uint8_t, ASCII_BYTE_LIMIT> states{};
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) states[b] = uint8_t(inner_gap_state(uint8_t(b)));
    return states;
}();

#if SNIPPET_TWO_BYTE_BLOCKS
// The take itself (see the header), from p right after a two-byte character that ends a word,
// where a gap begins; the window is that of the next word's first letter, or of that character
// when an ASCII word comes next. AsciiWords: whether ASCII words are taken too. They are in the
// Hebrew row, whose catalogues name programs and formats among the words ("של OpenOffice"), and a
// take that stopped at each would not repay its entry; in the other rows the few they hold do not
// repay the lookup per block (measured slower). LongGaps: whether gaps of any length are taken
// (see the proofs above), which the lane of the Cyrillic, Greek and Arabic catalogues asks for:
// their lines end in ".\n" before indentation, blank lines and "  ", where a take of short gaps
// stops; the Hebrew row's takes stop at ASCII words instead, and pay for the run logic without
// gain (measured). Vec: the classification of a part (Ssse3Blocks or Avx2Blocks); inlined into
// the script lane's instances for that instruction set, which give it its target.
template <typename Vec, bool AsciiWords, bool LongGaps, typename OnBoundary>
[[gnu::always_inline]] inline TwoByteBlocksEnd take_two_byte_blocks_vector(const uint8_t* p,
                                                                             const uint8_t* const begin,
                                                                             const uint8_t* const end, unsigned row,
                                                                             unsigned segment,
                                                                             OnBoundary& on_boundary) {
    static_assert(!(AsciiWords && LongGaps), "a take crosses ASCII words or long gaps, not both");
    constexpr size_t BYTES = TAKE_BLOCK_BYTES;
    // The last byte's character continues past the block: it is left to the next.
    constexpr uint64_t DECIDED = (uint64_t(1) << (BYTES - 1)) - 1;
    if (size_t(end - p) <= BYTES) return {p, segment, row};
    // Only where a gap and a word's first letter follow: elsewhere a block would take nothing.
    const GapTables& gaps = ROW_GAPS[block_row_index(row)];
    auto begins_word = [](uint8_t b) {
        return begins_two_byte_character(b) || (AsciiWords && is_ascii_word_letter(b));
    };
    const bool pair_follows = LongGaps ? in_gap_table(gaps.opens, p[0]) && in_gap_table(gaps.inner, p[1])
                                       : in_gap_table(gaps.pair_first, p[0]) &&
                                             (p[1] == PAIR_GAP_ENDS[0] || p[1] == PAIR_GAP_ENDS[1]);
    uint8_t first_lead;
    if (in_gap_table(gaps.single, p[0]) && begins_word(p[1])) {
        first_lead = p[1];
    } else if (pair_follows && begins_word(p[2])) {
        first_lead = p[2];
    } else {
        return {p, segment, row};
    }
    if (AsciiWords && first_lead < ASCII_BYTE_LIMIT) first_lead = p[-2];
    // The row where the take ends, right after a word's character: an ASCII letter's or a two-byte
    // character's of a word in the row (an ASCII letter before such a character is refused).
    auto row_before = [row](const uint8_t* at) {
        return AsciiWords && at[-1] < ASCII_BYTE_LIMIT ? unsigned(ASCII_WORD_ROW) : row;
    };
    const uint8_t window_lead = uint8_t(first_lead & ~WINDOW_LEAD_SELECT);
    const WindowTables& w = TWO_BYTE_WINDOWS[block_row_index(row)][window_of(first_lead)];
    do {
        const TwoByteBlockMasks m = classify_block<Vec, AsciiWords, LongGaps>(p, w, gaps, window_lead);
        const uint64_t keeps = m.keeps & DECIDED;
        // An ASCII letter is taken where no two-byte character that keeps the row comes right after
        // it (the last byte's next is past the block); one right before it joins it to a word that
        // has HAS_NON_ASCII already, whose row ASCII_WORD_ROW is then.
        const uint64_t ascii = AsciiWords ? m.ascii_letters & ~(m.keeps >> 1) & DECIDED : 0;
        const uint64_t starts = (m.starts & DECIDED) | ascii;
        // The bytes taken (the first `taken`), the boundaries reported in them, those of them that
        // end a word (they carry the word's flags; the others a gap's, none), and, of those, the
        // ones before an ASCII word, which gives the next word its flags.
        unsigned taken;
        uint64_t boundaries;
        uint64_t word_ends;
        uint64_t before_ascii = 0;
        uint64_t gap = 0;
        if constexpr (LongGaps) {
            // Runs of gap bytes, each right after a word's character (p is after one, and within
            // the bytes taken nothing else comes before a run).
            gap = m.inner;
            const uint64_t run_starts = gap & ~(gap << 1);
            const uint64_t run_ends = gap & ~(gap >> 1);
            // A run's end is good before a word's first letter; the last byte's next is unknown.
            constexpr uint64_t LAST = uint64_t(1) << (BYTES - 1);
            const uint64_t good_ends = run_ends & starts >> 1;
            const uint64_t bad_ends = run_ends & ~good_ends & ~LAST;
            const uint64_t last_gap = gap & LAST;
            // Where the take may end: at a word's end before a run whose first byte does not open
            // it (alone or before more); before a gap byte at the block's end, or at its run's start
            // when it is the run's second (the first byte alone is not proved); after a run that no
            // word follows, or at its start when it is one byte; before any other byte.
            const uint64_t second = run_starts << 1;
            const uint64_t cuts = (run_starts & run_ends & ~m.single_gap) |
                                  (run_starts & ~run_ends & ~m.pair_first) | (last_gap & ~second) |
                                  (last_gap & second) >> 1 | (bad_ends & ~run_starts) << 1 |
                                  (bad_ends & run_starts) | ~(keeps | keeps << 1 | gap);
            taken = unsigned(std::countr_zero(cuts));
            const uint64_t below = taken >= BYTES ? ~uint64_t(0) : (uint64_t(1) << taken) - 1;
            // A boundary before each byte of a gap but a space after a space (the first with the
            // word's flags, the rest none), and before the next word.
            word_ends = run_starts & below;
            boundaries = (gap & below & ~(m.space & m.space << 1)) | (good_ends & below) << 1;
        } else {
            // A gap is taken before a word's first letter, and right after a word's character (p
            // is after one, and so is a whole block's end, whose last character is a word's): else
            // the line feed of ",\n" would be a gap of its own as well as the end of a pair. A pair
            // needs no such test: the byte before it, if taken, is a character's, as no gap ends
            // before it.
            const uint64_t after_word = keeps << 2 | ascii << 1 | 1;
            const uint64_t single = m.single_gap & starts >> 1 & after_word;
            const uint64_t pair = m.pair_first & m.pair_end >> 1 & starts >> 2;
            // Bytes taken: each character that keeps the row (both its bytes), each ASCII word's
            // letter and each gap; the take ends at the first other byte.
            const uint64_t units = keeps | keeps << 1 | ascii | single | pair | pair << 1;
            const uint64_t prefix = units & ~(units + 1);
            // A boundary before each gap (the word's flags), before the second byte of a pair, and
            // before the next word (the gap's, none). The gaps before an ASCII word, by their
            // first byte, give that word its flags.
            word_ends = (single | pair) & prefix;
            before_ascii = (single & ascii >> 1) | (pair & ascii >> 2);
            boundaries = word_ends | word_ends << 1 | (pair & prefix) << 2;
            taken = unsigned(std::countr_one(units));
        }
        for (; boundaries != 0; boundaries &= boundaries - 1) {
            const unsigned at = unsigned(std::countr_zero(boundaries));
            const bool word_ends_here = ((word_ends >> at) & 1) != 0;
            on_boundary(uint64_t(p - begin) + at, SegmentFlags(word_ends_here ? segment : 0u));
            if (word_ends_here) segment = ((before_ascii >> at) & 1) != 0 ? ASCII_WORD_FLAGS : BLOCK_WORD_FLAGS;
        }
        // A whole block moves on by a constant, so that the next block's loads need not wait for
        // this one's classification. A take that ends in the block's last three bytes may have
        // ended only because the bytes after the block are unknown (a lead or an ASCII letter at
        // the last byte, a gap before it, a pair before a letter past it): it goes on from there
        // in the next block, which the return to the per-character loop and a new entry would
        // cost far more than. A take ends right after a word's character, where a block may begin,
        // or inside a long gap after two or more of its bytes, in the state of the last, with a
        // gap's flags, none.
        if (taken < BYTES) {
            if (LongGaps && ((gap << 1) >> taken & 1) != 0) return {p + taken, 0, INNER_GAP_STATES[p[taken - 1]]};
            if (taken < BYTES - BLOCK_END_UNDECIDED) return {p + taken, segment, row_before(p + taken)};
            p += taken;
            continue;
        }
        p += BYTES;
    } while (size_t(end - p) > BYTES);
    return {p, segment, row_before(p)};
}

#endif

// The take with the step `Blocks` names; nothing taken for None, or where the steps are not built.
// HebrewAsciiWords: whether the Hebrew row's take crosses ASCII words; LongGaps: whether the other
// takes cross gaps of any length (see above).
template <TwoByteBlocks Blocks, bool HebrewAsciiWords, bool LongGaps, typename OnBoundary>
[[gnu::always_inline]] inline TwoByteBlocksEnd take_two_byte_blocks(const uint8_t* p, const uint8_t* const begin,
                                                                    const uint8_t* const end, unsigned row,
                                                                    unsigned segment, OnBoundary& on_boundary) {
#if SNIPPET_TWO_BYTE_BLOCKS
    if constexpr (Blocks == TwoByteBlocks::Ssse3 || Blocks == TwoByteBlocks::Avx2) {
        using Vec = std::conditional_t<Blocks == TwoByteBlocks::Avx2, Avx2Blocks, Ssse3Blocks>;
        if (HebrewAsciiWords && row == unsigned(WordState::AfterHebrewLetter)) {
            return take_two_byte_blocks_vector<Vec, true, false>(p, begin, end, row, segment, on_boundary);
        }
        return take_two_byte_blocks_vector<Vec, false, LongGaps>(p, begin, end, row, segment, on_boundary);
    }
    static_assert(Blocks != TwoByteBlocks::Best, "the lane resolves Best before its loop");
#endif
    (void)begin;
    (void)end;
    (void)row;
    (void)on_boundary;
    return {p, segment, row};
}

}  // namespace snippet::detail
