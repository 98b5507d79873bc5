// The segmenter's script lane: words in alphabets of two and three bytes per letter (Cyrillic,
// Greek, Arabic, Hebrew, accented Latin; Devanagari and the other Indic scripts, Hangul).
//
// Contract: take_script_letters takes characters from p while LANE_STEPS takes them, from a
// settled state with no ZWJ before p, and hands back in a settled state. It takes exactly what the
// automaton's general step would do with:
//   * a letter from any settled row whose step is a Join or a Break into a letter row. It adds
//     HAS_NON_ASCII and WORD_LIKE (its class); no join is pending in a settled row, and with no ZWJ
//     before, WB3c cannot cancel the Break (some letters, such as U+2139, are pictographs).
//   * an Extend or Format character in a letter row, absorbed. The segment holds a letter, so it is
//     WORD_LIKE already and the mark adds exactly HAS_NON_ASCII, in WORD_LIKE_SET or not.
//   * an ASCII character between words that settles in one step (a space, punctuation, a line
//     end): the ASCII lane's own step, which no pending join or ZWJ can be waiting for (see
//     lane_single_steps_settle in "uax29/word/ascii_lane.hpp").
//   * one run of ASCII letters, digits and "_" after the lane's last non-ASCII character (the
//     "%s", "Vim" or "ESC" of a catalogue or a tutorial line), opening a word or going on with
//     one: the ASCII lane's run, every byte a Join that lands where RUN_END_STATE says (see
//     fast_path_matches_table in "uax29/word/ascii_lane.hpp"). A second run before another
//     non-ASCII character hands the text back: ASCII prose is the block and ASCII lanes' to take.
//   * a non-ASCII mark that opens a pending join from a letter row (U+05F4 in a Hebrew
//     abbreviation, U+2019, U+0387), together with the letter after it that completes the join:
//     both Joins, the letter's row after them, and HAS_NON_ASCII. With anything else after it the
//     lane ends before the mark and the general step decides the join.
// Anything else (ASCII mid-word marks, four-byte characters, malformed bytes, ZWJ, non-ASCII
// digits, marks outside a word) ends the lane where it stands; a malformed sequence is refused
// here and reported by the checked decode of the general step.
//
// Layout: LANE_STEPS[state][class] is one byte: the target row, whether a boundary comes first, and
// whether the character adds WORD_LIKE; zero where the lane does not take the character. Inside a
// word, the characters that keep the letter row (most of them) are skipped by one bit test per
// two-byte character (TWO_BYTE_KEEPS_*, indexed by the code point's eleven bits) or per three-byte
// character (THREE_BYTE_KEEPS_*, read from its bytes); a single space between two words of
// three-byte letters is taken in the same loop, the letter after it tested in THREE_BYTE_LETTERS.
//
// Costs: per character at the start of a word a two- or three-byte decode and one read of
// BMP_CLASSES (about 11 KiB, of which a text touches the blocks of its scripts) and of LANE_STEPS
// (15 x 32 bytes); per character inside a word, and per space and letter after it in a word of
// three-byte letters, a load and a bit test. The three maps take 8 KiB each, of which a text
// touches a word per block of its scripts. Constant data, no state outside the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"
#include "uax29/word/ascii_lane.hpp"
#include "uax29/word/bmp_classes.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/three_byte_maps.hpp"
#include "uax29/word/transitions.hpp"
#include "uax29/word/two_byte_word_blocks.hpp"
#include "uax29/word/word_automaton.hpp"

namespace snippet {

namespace detail {

inline constexpr uint32_t LETTER_ROW_MASK =
    (1u << unsigned(WordState::AfterALetter)) | (1u << unsigned(WordState::AfterHebrewLetter));

// One lane step: the target row, whether a boundary comes before the character, and whether the
// character adds WORD_LIKE. Zero means the lane does not take the character.
using LaneStep = uint8_t;
inline constexpr unsigned LANE_TARGET_BITS = 4;
inline constexpr LaneStep LANE_TARGET_MASK = (1u << LANE_TARGET_BITS) - 1;
inline constexpr LaneStep LANE_TAKEN = LaneStep(1u << LANE_TARGET_BITS);
inline constexpr LaneStep LANE_BREAK = LaneStep(1u << (LANE_TARGET_BITS + 1));
inline constexpr unsigned LANE_WORD_LIKE_SHIFT = LANE_TARGET_BITS + 2;
static_assert(WORD_STATE_COUNT <= (1u << LANE_TARGET_BITS));
static_assert((unsigned(WORD_LIKE) << LANE_WORD_LIKE_SHIFT) <= UINT8_MAX);

inline constexpr unsigned LANE_ROW_STRIDE = 32;
static_assert(WORD_BREAK_CLASS_COUNT <= LANE_ROW_STRIDE);
using LaneSteps = std::array<std::array<LaneStep, LANE_ROW_STRIDE>, WORD_STATE_COUNT>;

constexpr bool in_rows(uint32_t mask, unsigned state) { return ((mask >> state) & 1u) != 0; }

inline constexpr LaneSteps LANE_STEPS = [] {
    LaneSteps steps{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (is_pending_state(WordState(s))) continue;
        for (WordBreak letter : {WordBreak::ALetter, WordBreak::Hebrew_Letter}) {
            const Transition t = WORD_TRANSITIONS[s][unsigned(letter)];
            if (!in_rows(LETTER_ROW_MASK, unsigned(t.target))) continue;
            if (t.action != WordAction::Join && t.action != WordAction::Break) continue;
            LaneStep step = LaneStep(LANE_TAKEN | unsigned(t.target) | (unsigned(WORD_LIKE) << LANE_WORD_LIKE_SHIFT));
            if (t.action == WordAction::Break) step |= LANE_BREAK;
            steps[s][unsigned(letter)] = step;
        }
        if (!in_rows(LETTER_ROW_MASK, s)) continue;
        for (WordBreak mark : {WordBreak::Extend, WordBreak::Format}) {
            if (WORD_TRANSITIONS[s][unsigned(mark)].action == WordAction::Absorb) {
                steps[s][unsigned(mark)] = LaneStep(LANE_TAKEN | s);
            }
        }
    }
    return steps;
}();

static_assert((LANE_STEPS[unsigned(WordState::AfterALetter)][unsigned(WordBreak::ALetter)] & LANE_BREAK) == 0 &&
              (LANE_STEPS[unsigned(WordState::AfterWSegSpace)][unsigned(WordBreak::ALetter)] & LANE_BREAK) != 0 &&
              LANE_STEPS[unsigned(WordState::AfterWSegSpace)][unsigned(WordBreak::Extend)] == 0 &&
              LANE_STEPS[unsigned(WordState::AfterALetter)][unsigned(WordBreak::ZWJ)] == 0);

// A mark between two letters (U+05F4 inside a Hebrew abbreviation, U+2019 or U+0387 inside a
// word): from a letter row the general step joins it tentatively into a pending row, and the letter
// after it completes the join. LANE_MID_PENDING[row][class] is that pending row, zero where the
// mark does not open one; the lane takes the mark only with a letter after it that joins, so the
// pending join is decided here exactly as the general step would, and anything else after the
// mark (a gap, a mark, a ZWJ, the end) leaves both to the general step.
using LaneMidRows = std::array<std::array<uint8_t, LANE_ROW_STRIDE>, WORD_STATE_COUNT>;
inline constexpr LaneMidRows LANE_MID_PENDING = [] {
    LaneMidRows rows{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!in_rows(LETTER_ROW_MASK, s)) continue;
        for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
            const Transition t = WORD_TRANSITIONS[s][c];
            if (t.action == WordAction::Join && is_pending_state(t.target)) rows[s][c] = uint8_t(t.target);
        }
    }
    return rows;
}();
// The letter row a letter of class `letter` completes a join from pending row `pending` into, zero
// when it does not complete one.
using LanePendingLetters = std::array<std::array<uint8_t, LANE_ROW_STRIDE>, WORD_STATE_COUNT>;
inline constexpr LanePendingLetters LANE_PENDING_LETTER = [] {
    LanePendingLetters rows{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!is_pending_state(WordState(s))) continue;
        for (WordBreak letter : {WordBreak::ALetter, WordBreak::Hebrew_Letter}) {
            const Transition t = WORD_TRANSITIONS[s][unsigned(letter)];
            if (t.action == WordAction::Join && in_rows(LETTER_ROW_MASK, unsigned(t.target))) {
                rows[s][unsigned(letter)] = uint8_t(t.target);
            }
        }
    }
    return rows;
}();
static_assert(unsigned(WordState::Start) == 0, "zero marks no row in the two tables above");

// The two-byte characters that keep a letter row as it is (its letters, and marks), one bit per
// code point below U+0800 for each letter row: inside a word of Cyrillic, Greek, Arabic or Hebrew
// the lane tests a bit instead of reading two tables. Derived from LANE_STEPS and BMP_CLASSES.
inline constexpr char32_t TWO_BYTE_LIMIT = 0x800;
inline constexpr unsigned BITS_PER_MAP_WORD = 64;
using TwoByteRowMap = std::array<uint64_t, TWO_BYTE_LIMIT / BITS_PER_MAP_WORD>;

constexpr TwoByteRowMap two_byte_row_map(WordState row) {
    TwoByteRowMap map{};
    for (char32_t c = 0x80; c < TWO_BYTE_LIMIT; ++c) {
        const LaneStep step = LANE_STEPS[unsigned(row)][unsigned(BMP_CLASSES.get(c))];
        if (step != 0 && (step & LANE_BREAK) == 0 && (step & LANE_TARGET_MASK) == unsigned(row)) {
            map[c / BITS_PER_MAP_WORD] |= uint64_t(1) << (c % BITS_PER_MAP_WORD);
        }
    }
    return map;
}

inline constexpr TwoByteRowMap TWO_BYTE_KEEPS_ALETTER = two_byte_row_map(WordState::AfterALetter);
inline constexpr TwoByteRowMap TWO_BYTE_KEEPS_HEBREW_LETTER = two_byte_row_map(WordState::AfterHebrewLetter);

// The block step's tables (see "uax29/word/two_byte_word_blocks.hpp") name the characters of these
// maps, and none for the leads of overlong forms.
constexpr bool windows_match_row_map(const RowWindows& windows, const TwoByteRowMap& map) {
    for (unsigned lead = utf8::TWO_BYTE_LEAD_FIRST; lead < utf8::THREE_BYTE_LEAD_FIRST; ++lead) {
        for (unsigned next = utf8::CONTINUATION_FIRST; next < utf8::TWO_BYTE_LEAD_FIRST; ++next) {
            const char32_t c = char32_t(lead & utf8::TWO_BYTE_LEAD_PAYLOAD) << utf8::CONTINUATION_BITS |
                               char32_t(next & utf8::CONTINUATION_PAYLOAD);
            const bool in_map =
                c >= utf8::TWO_BYTE_FIRST && ((map[c / BITS_PER_MAP_WORD] >> (c % BITS_PER_MAP_WORD)) & 1) != 0;
            const WindowTable& keeps = windows[window_of(uint8_t(lead))].keeps;
            if (in_map != (((keeps[next & NIBBLE_MASK] >> window_bit(uint8_t(lead), uint8_t(next))) & 1) != 0)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(windows_match_row_map(TWO_BYTE_WINDOWS[block_row_index(unsigned(WordState::AfterALetter))],
                                    TWO_BYTE_KEEPS_ALETTER) &&
              windows_match_row_map(TWO_BYTE_WINDOWS[block_row_index(unsigned(WordState::AfterHebrewLetter))],
                                    TWO_BYTE_KEEPS_HEBREW_LETTER));

inline constexpr uint8_t FIRST_TWO_BYTE_LEAD = 0xC2;  // 0xC0 and 0xC1 only start overlong forms
inline constexpr uint8_t TWO_BYTE_LEAD_MASK = 0xE0;
inline constexpr uint8_t TWO_BYTE_LEAD_BITS = utf8::TWO_BYTE_LEAD_FIRST;
inline constexpr uint8_t FIRST_THREE_BYTE_LEAD = utf8::THREE_BYTE_LEAD_FIRST;
inline constexpr uint8_t THREE_BYTE_LEAD_MASK = utf8::FOUR_BYTE_LEAD_FIRST;
inline constexpr uint8_t FIRST_FOUR_BYTE_LEAD = utf8::FOUR_BYTE_LEAD_FIRST;
inline constexpr char32_t FIRST_THREE_BYTE_CODE_POINT = 0x800;
inline constexpr char32_t FIRST_SURROGATE = 0xD800;
inline constexpr char32_t LAST_SURROGATE = 0xDFFF;

// Decodes a well-formed character of two or three bytes at p (p < end); false for anything else
// (ASCII, four bytes, a truncated, overlong or surrogate sequence), which the caller leaves alone.
[[gnu::always_inline]] inline bool decode_bmp_character(const uint8_t* p, const uint8_t* const end, char32_t& c,
                                                        uint32_t& length) {
    const uint8_t lead = p[0];
    if (lead < FIRST_TWO_BYTE_LEAD || lead >= FIRST_FOUR_BYTE_LEAD) return false;
    if (lead < FIRST_THREE_BYTE_LEAD) {
        if (end - p < 2 || !utf8::is_continuation(p[1])) return false;
        c = char32_t(lead & 0x1F) << 6 | char32_t(p[1] & 0x3F);
        length = 2;
        return true;
    }
    if (end - p < 3 || !utf8::is_continuation(p[1]) || !utf8::is_continuation(p[2])) return false;
    c = char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
    length = 3;
    return c >= FIRST_THREE_BYTE_CODE_POINT && (c < FIRST_SURROGATE || c > LAST_SURROGATE);
}

// The rest of a word of two-byte letters and marks in letter row `row`: no row change, and no
// flags to add, since the lane's step before brought HAS_NON_ASCII and the letter row WORD_LIKE
// (see above). The lead and continuation are checked together on one 16-bit value.
[[gnu::always_inline]] inline const uint8_t* skip_two_byte_word_characters(const uint8_t* p,
                                                                           const uint8_t* const end,
                                                                           unsigned row) {
    // Lead 110xxxxx, then 10xxxxxx, the lead in the low byte.
    constexpr uint32_t PAIR_MASK = uint32_t(0xC0) << 8 | TWO_BYTE_LEAD_MASK;
    constexpr uint32_t PAIR_VALUE = uint32_t(0x80) << 8 | TWO_BYTE_LEAD_BITS;
    const TwoByteRowMap& map =
        row == unsigned(WordState::AfterALetter) ? TWO_BYTE_KEEPS_ALETTER : TWO_BYTE_KEEPS_HEBREW_LETTER;
    static_assert(BITS_PER_MAP_WORD == 64, "a map word holds the code points of one lead byte");
    if (end - p < 2) return p;
    // The position before the last byte: a character of two bytes starts before it.
    const uint8_t* const last = end - 1;
    while (p < last) {
        const uint32_t pair = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        if ((pair & PAIR_MASK) != PAIR_VALUE) break;
        // The map word of the lead's five bits, the bit of the continuation's six.
        if (((map[pair & 0x1F] >> ((pair >> 8) & 0x3F)) & 1) == 0) break;
        p += 2;
    }
    return p;
}

// The classes that keep each letter row as it is, as bits of a mask, from LANE_STEPS.
constexpr uint32_t classes_keeping(WordState row) {
    uint32_t mask = 0;
    for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
        const LaneStep step = LANE_STEPS[unsigned(row)][c];
        if (step != 0 && (step & LANE_BREAK) == 0 && (step & LANE_TARGET_MASK) == unsigned(row)) mask |= 1u << c;
    }
    return mask;
}
inline constexpr uint32_t CLASSES_KEEPING_ALETTER = classes_keeping(WordState::AfterALetter);
inline constexpr uint32_t CLASSES_KEEPING_HEBREW_LETTER = classes_keeping(WordState::AfterHebrewLetter);
static_assert(CLASSES_KEEPING_ALETTER == ((1u << unsigned(WordBreak::ALetter)) | (1u << unsigned(WordBreak::Extend)) |
                                          (1u << unsigned(WordBreak::Format))));

// The three-byte characters that keep each letter row, and the three-byte letters, a bit each
// (see "uax29/word/three_byte_maps.hpp").
inline constexpr ThreeByteMap THREE_BYTE_KEEPS_ALETTER = three_byte_class_map(CLASSES_KEEPING_ALETTER);
inline constexpr ThreeByteMap THREE_BYTE_KEEPS_HEBREW_LETTER = three_byte_class_map(CLASSES_KEEPING_HEBREW_LETTER);
inline constexpr ThreeByteMap THREE_BYTE_LETTERS = three_byte_class_map(1u << unsigned(WordBreak::ALetter));

// One space between two words: from either letter row a Break into AfterWSegSpace that the lane
// takes, then a letter, a Break into AfterALetter.
inline constexpr uint8_t SPACE = ' ';
inline constexpr Step SPACE_AFTER_LETTER = ASCII_STEPS[unsigned(WordState::AfterALetter)][SPACE];
static_assert(ASCII_STEPS[unsigned(WordState::AfterHebrewLetter)][SPACE] == SPACE_AFTER_LETTER &&
              is_break(SPACE_AFTER_LETTER) && step_target(SPACE_AFTER_LETTER) == unsigned(WordState::AfterWSegSpace) &&
              (SPACE_AFTER_LETTER & (STEP_LEAVES_LANE | STEP_RUN | STEP_MID_JOIN)) == 0);
inline constexpr LaneStep LETTER_AFTER_SPACE =
    LANE_STEPS[unsigned(WordState::AfterWSegSpace)][unsigned(WordBreak::ALetter)];
static_assert((LETTER_AFTER_SPACE & LANE_BREAK) != 0 &&
              (LETTER_AFTER_SPACE & LANE_TARGET_MASK) == unsigned(WordState::AfterALetter));
inline constexpr unsigned SPACE_SEGMENT_FLAGS = step_flags(SPACE_AFTER_LETTER);
inline constexpr unsigned WORD_START_FLAGS = HAS_NON_ASCII | ((LETTER_AFTER_SPACE >> LANE_WORD_LIKE_SHIFT) & WORD_LIKE);

// The rest of a word of three-byte letters and marks (Devanagari and the other Indic scripts,
// Hangul) in letter row `row` from p (where such a word goes on, or a word ends at a space), and
// the words after it that one space apart start with a three-byte letter: Hindi and Korean words
// are a few characters long and most end at a space before the next. One bit of a map per character, read from its bytes, which also refuses an overlong form or
// a surrogate. A word in the row adds no flags (see above); each space reports the boundaries on
// both sides of it, and the word after it starts in AfterALetter. Four bytes are loaded at a time
// while four are left; the last character of a text that ends in one takes a three-byte load.
template <typename OnBoundary>
[[gnu::always_inline]] inline const uint8_t* take_three_byte_words(const uint8_t* p, const uint8_t* const begin,
                                                                   const uint8_t* const end, unsigned& row,
                                                                   unsigned& segment, OnBoundary& on_boundary) {
    constexpr ptrdiff_t SEQUENCE = THREE_BYTE_LENGTH;
    const ThreeByteMap* keeps =
        row == unsigned(WordState::AfterALetter) ? &THREE_BYTE_KEEPS_ALETTER : &THREE_BYTE_KEEPS_HEBREW_LETTER;
    for (;;) {
        if (end - p <= SEQUENCE) {
            if (end - p == SEQUENCE) {
                const uint32_t bytes = load_three_bytes(p);
                if (has_three_byte_markers(bytes) && three_byte_bit(*keeps, bytes)) p += SEQUENCE;
            }
            return p;
        }
        const uint32_t bytes = load_four_bytes(p);
        if (has_three_byte_markers(bytes) && three_byte_bit(*keeps, bytes)) {
            p += SEQUENCE;
            continue;
        }
        // A space and a whole letter after it, read in one more four-byte load.
        if ((bytes & 0xFF) != SPACE || end - p <= SEQUENCE + 1) return p;
        const uint32_t next = load_four_bytes(p + 1);
        if (!has_three_byte_markers(next) || !three_byte_bit(THREE_BYTE_LETTERS, next)) return p;
        on_boundary(uint64_t(p - begin), SegmentFlags(segment));
        on_boundary(uint64_t(p + 1 - begin), SegmentFlags(SPACE_SEGMENT_FLAGS));
        segment = WORD_START_FLAGS;
        row = unsigned(WordState::AfterALetter);
        keeps = &THREE_BYTE_KEEPS_ALETTER;
        p += 1 + SEQUENCE;
    }
}

// Takes what the lane takes from p on (see the header), from `state` with `flags` the current
// segment's; returns where it stopped and the state and flags there. The caller guarantees a
// settled state and no ZWJ before p. Blocks is the block step it uses after a word of two-byte
// letters, HebrewAsciiWords and LongGaps what its takes cross (see
// "uax29/word/two_byte_word_blocks.hpp").
template <TwoByteBlocks Blocks, bool HebrewAsciiWords, bool LongGaps, typename OnBoundary>
[[gnu::always_inline]] inline LaneEnd script_letters(const uint8_t* p, const uint8_t* const begin,
                                                     const uint8_t* const end, unsigned state, unsigned flags,
                                                     OnBoundary& on_boundary) {
    unsigned row = state;
    unsigned segment = flags;
    bool ascii_run_since_letter = false;
    while (p != end) {
        if (*p < ASCII_BYTE_LIMIT) {
            // Spaces and punctuation between words: the ASCII lane's settled single steps.
            const Step ascii = ASCII_STEPS[row][*p];
            if ((ascii & (STEP_LEAVES_LANE | STEP_MID_JOIN)) != 0) break;
            if ((ascii & STEP_RUN) != 0) {
                // Leaving and entering the lane around a short ASCII word costs more than its
                // bytes; one run at a time keeps ASCII prose out of this per-byte loop.
                if (ascii_run_since_letter) break;
                ascii_run_since_letter = true;
                if (is_break(ascii)) {
                    on_boundary(uint64_t(p - begin), SegmentFlags(segment));
                    segment = 0;
                }
                do {
                    segment |= ASCII_FLAGS[*p] & WORD_LIKE;
                    ++p;
                } while (p != end && (ASCII_FLAGS[*p] & FAST_PATH_BYTE) != 0);
                row = RUN_END_STATE[p[-1]];
                continue;
            }
            if (is_break(ascii)) {
                on_boundary(uint64_t(p - begin), SegmentFlags(segment));
                segment = 0;
            }
            segment |= step_flags(ascii);
            row = step_target(ascii);
            ++p;
            continue;
        }
        char32_t c;
        uint32_t length;
        if (!decode_bmp_character(p, end, c, length)) break;
        const unsigned char_class = unsigned(BMP_CLASSES.get(c));
        const LaneStep step = LANE_STEPS[row][char_class];
        if (step == 0) {
            // A mark between two letters, both taken, or the lane ends before it.
            const unsigned pending = LANE_MID_PENDING[row][char_class];
            if (pending == 0) break;
            char32_t next;
            uint32_t next_length;
            if (p + length == end || !decode_bmp_character(p + length, end, next, next_length)) break;
            const unsigned letter_row = LANE_PENDING_LETTER[pending][unsigned(BMP_CLASSES.get(next))];
            if (letter_row == 0) break;
            // The segment is a word already: the mark and the letter add HAS_NON_ASCII only.
            segment |= HAS_NON_ASCII;
            row = letter_row;
            p += length + next_length;
            ascii_run_since_letter = false;
            continue;
        }
        const unsigned char_flags = HAS_NON_ASCII | ((step >> LANE_WORD_LIKE_SHIFT) & WORD_LIKE);
        if ((step & LANE_BREAK) != 0) {
            on_boundary(uint64_t(p - begin), SegmentFlags(segment));
            segment = char_flags;
        } else {
            segment |= char_flags;
        }
        row = step & LANE_TARGET_MASK;
        p += length;
        ascii_run_since_letter = false;
        if (p != end && in_rows(LETTER_ROW_MASK, row)) {
            if ((p[0] & TWO_BYTE_LEAD_MASK) == TWO_BYTE_LEAD_BITS) {
                p = skip_two_byte_word_characters(p, end, row);
                // The end of a word before ASCII: the gaps and words that follow, a block at a time.
                if (p != end && *p < ASCII_BYTE_LIMIT) {
                    const TwoByteBlocksEnd blocked = take_two_byte_blocks<Blocks, HebrewAsciiWords, LongGaps>(
                        p, begin, end, row, segment, on_boundary);
                    p = blocked.position;
                    segment = blocked.flags;
                    row = blocked.row;
                }
            } else if ((p[0] & THREE_BYTE_LEAD_MASK) == FIRST_THREE_BYTE_LEAD ||
                       (length == THREE_BYTE_LENGTH && p[0] == SPACE)) {
                // A word of three-byte letters goes on, or one of a single letter ends at a space.
                p = take_three_byte_words(p, begin, end, row, segment, on_boundary);
            }
        }
    }
    return {p, row, segment};
}

// The lane out of line, once without the block step and, for each instruction set of the step,
// twice with it, compiled for that set (so that the step's vector code is inlined into the lane's
// loop): inside the segmenter's loop, whose registers are taken, the lane's state would live in
// memory; on its own it keeps everything in registers, and a call is paid once per stretch.
template <typename OnBoundary>
[[gnu::noinline]] LaneEnd take_script_letters_plain(const uint8_t* p, const uint8_t* const begin,
                                                    const uint8_t* const end, unsigned state, unsigned flags,
                                                    OnBoundary& on_boundary) {
    return script_letters<TwoByteBlocks::None, false, false>(p, begin, end, state, flags, on_boundary);
}
#if SNIPPET_TWO_BYTE_BLOCKS
// The first instance takes gaps of any length between words (the indented lines and blank lines of
// Cyrillic, Greek and Arabic texts); the second, for a stretch that begins with a Hebrew letter,
// takes short gaps and, in the Hebrew row, ASCII words too: each costs the other's texts more than
// it saves them (measured), so each has an instance of its own. A function's target attribute
// cannot come from a template parameter, hence the macro.
#define SNIPPET_SCRIPT_LANE_INSTANCES(SUFFIX, TARGET, BLOCKS)                                                  \
    template <typename OnBoundary>                                                                             \
    [[gnu::noinline, gnu::target(TARGET)]] LaneEnd take_script_letters_##SUFFIX(                               \
        const uint8_t* p, const uint8_t* const begin, const uint8_t* const end, unsigned state, unsigned flags, \
        OnBoundary& on_boundary) {                                                                             \
        return script_letters<BLOCKS, false, true>(p, begin, end, state, flags, on_boundary);                  \
    }                                                                                                          \
    template <typename OnBoundary>                                                                             \
    [[gnu::noinline, gnu::target(TARGET)]] LaneEnd take_hebrew_script_letters_##SUFFIX(                        \
        const uint8_t* p, const uint8_t* const begin, const uint8_t* const end, unsigned state, unsigned flags, \
        OnBoundary& on_boundary) {                                                                             \
        return script_letters<BLOCKS, true, false>(p, begin, end, state, flags, on_boundary);                  \
    }
SNIPPET_SCRIPT_LANE_INSTANCES(ssse3, "ssse3", TwoByteBlocks::Ssse3)
SNIPPET_SCRIPT_LANE_INSTANCES(avx2, "avx2", TwoByteBlocks::Avx2)
#undef SNIPPET_SCRIPT_LANE_INSTANCES
#endif

template <TwoByteBlocks Blocks, typename OnBoundary>
[[gnu::always_inline]] inline LaneEnd take_script_letters(const uint8_t* p, const uint8_t* const begin,
                                                          const uint8_t* const end, unsigned state, unsigned flags,
                                                          WordBreak first_class, OnBoundary& on_boundary) {
#if SNIPPET_TWO_BYTE_BLOCKS
    const TwoByteBlocks chosen = Blocks == TwoByteBlocks::Best ? best_two_byte_blocks() : Blocks;
    if (chosen == TwoByteBlocks::Avx2) {
        if (first_class == WordBreak::Hebrew_Letter) {
            return take_hebrew_script_letters_avx2(p, begin, end, state, flags, on_boundary);
        }
        return take_script_letters_avx2(p, begin, end, state, flags, on_boundary);
    }
    if (chosen == TwoByteBlocks::Ssse3) {
        if (first_class == WordBreak::Hebrew_Letter) {
            return take_hebrew_script_letters_ssse3(p, begin, end, state, flags, on_boundary);
        }
        return take_script_letters_ssse3(p, begin, end, state, flags, on_boundary);
    }
#endif
    (void)first_class;
    return take_script_letters_plain(p, begin, end, state, flags, on_boundary);
}

}  // namespace detail

}  // namespace snippet
