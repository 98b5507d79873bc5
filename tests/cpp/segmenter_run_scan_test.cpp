// The word segmenter's run scan against the plain per-character automaton, on texts long enough
// for the scan's blocks to matter: runs that cross a block end or fill whole blocks, runs that
// end exactly at the text's end or a few bytes before it (where the last block is classified from
// a padded copy), runs opened by "_" whose first letter comes a block later, and mid-word marks
// decided in the lane. The reference is run_word_boundaries<false>; the conformance and unit
// tests pin the reference itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "segmenter_reports.hpp"
#include "uax29/word/segmenter.hpp"

namespace snippet {
namespace {

// Longer than several blocks of the scan, so that every position relative to a block end occurs.
constexpr size_t LONG_RUN = 200;

TEST(SegmenterRunScan, RunOfEveryLengthAtEveryDistanceFromTheEnd) {
    // A run of n letters after a prefix of p bytes, then t trailing bytes: covers runs that end at
    // the text's end, inside the padded last block and across block ends.
    for (size_t n = 1; n <= LONG_RUN; ++n) {
        for (size_t prefix : {size_t(0), size_t(1), size_t(62), size_t(63), size_t(64)}) {
            for (size_t tail : {size_t(0), size_t(1), size_t(2), size_t(63), size_t(64)}) {
                std::string text(prefix, ' ');
                for (size_t i = 0; i < n; ++i) text += char('a' + i % 26);
                text.append(tail, '.');
                expect_same_reports(text);
            }
        }
    }
}

TEST(SegmenterRunScan, RunsOpenedByUnderscoreFindTheirLetterLate) {
    // "_" alone is not word-like; the segment becomes word-like only with its first letter or
    // digit, which here comes a block or more after the run's start (or never).
    for (size_t underscores : {size_t(1), size_t(62), size_t(63), size_t(64), size_t(130)}) {
        for (std::string_view after : {"", "a", "7", "a_", " x"}) {
            std::string text = "x " + std::string(underscores, '_');
            text += after;
            expect_same_reports(text);
            expect_same_reports(std::string(underscores, '_') + std::string(after));
        }
    }
}

TEST(SegmenterRunScan, RandomProseOfWordsMarksAndOtherCharacters) {
    // Words of ASCII letters, digits and "_" (some long), separated by the characters that follow
    // words in prose, mid-word marks and a few non-ASCII characters (a letter, a combining mark,
    // a ZWJ, a no-break space, an ideograph), in texts of up to a few kilobytes.
    constexpr std::string_view WORD_BYTES = "abcdefxyzABCXYZ0123789_";
    const std::vector<std::string> SEPARATORS = {
        " ", " ", " ", "  ", ", ", ". ", ".", ",", "'", ":", ";", "\n", "\r\n", "-", "\"", "(", ")",
        "\xC3\xA9",          // U+00E9 LATIN SMALL LETTER E WITH ACUTE
        "\xCC\x81",          // U+0301 COMBINING ACUTE ACCENT
        "\xE2\x80\x8D",      // U+200D ZERO WIDTH JOINER
        "\xC2\xA0",          // U+00A0 NO-BREAK SPACE
        "\xE6\x97\xA5",      // U+65E5 (an ideograph)
        "\xD7\x90",          // U+05D0 HEBREW LETTER ALEF
    };
    std::mt19937_64 rng(0x2A5C'A11E);
    std::uniform_int_distribution<size_t> word_byte(0, WORD_BYTES.size() - 1);
    std::uniform_int_distribution<size_t> separator(0, SEPARATORS.size() - 1);
    std::geometric_distribution<size_t> word_length(0.15);
    std::uniform_int_distribution<size_t> word_count(1, 600);
    constexpr int ITERATIONS = 600;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::string text;
        for (size_t w = word_count(rng); w > 0; --w) {
            for (size_t n = word_length(rng); n > 0; --n) text += WORD_BYTES[word_byte(rng)];
            text += SEPARATORS[separator(rng)];
        }
        expect_same_reports(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterRunScan, MidWordMarksAtTheTextsEndAndBeforeNonAscii) {
    // The lane decides a mark from the character after it; without one, or with a non-ASCII one,
    // the general step decides.
    for (std::string_view mark : {".", "'", ":", ",", ";"}) {
        for (std::string_view word : {"ab", "12", "a1", "_"}) {
            // After: nothing, ASCII, U+00E9, U+0301 (combining), U+05D0 (Hebrew).
            for (std::string_view after :
                 {"", "b", "3", " ", ".", "\xC3\xA9", "\xCC\x81", "\xD7\x90"}) {
                std::string text(word);
                text += mark;
                text += after;
                expect_same_reports(text);
                expect_same_reports(std::string(LONG_RUN, 'q') + text);
            }
        }
    }
}

}  // namespace
}  // namespace snippet
