// The segmenter's lane for words in alphabets of two and three bytes (script_letter_lane.hpp) and
// the plane-wide class table it reads, against the plain per-character automaton
// run_word_boundaries<false>, which classifies through the trie alone. The faults the lane could
// have: a class table that disagrees with the trie, a step it takes that the automaton would not
// (a Break after ZWJ into a letter that is a pictograph, a mark outside a word, a letter in a
// pending row), flags of a mark that depend on the word-like set, the space it takes between two
// words, the state it hands back, a malformed sequence it accepts instead of leaving it to the
// checked decode, and a read past the end of the text (a std::string's terminator would hide it,
// so those texts end where a page that cannot be read begins).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.hpp"
#include "guarded_texts.hpp"
#include "segmenter_reports.hpp"
#include "uax29/word/bmp_classes.hpp"
#include "uax29/word/segmenter.hpp"


namespace snippet {
namespace {

TEST(BmpClasses, EveryCodePointOfThePlaneHasItsTrieClass) {
    for (char32_t c = 0; c < detail::BMP_LIMIT; ++c) {
        ASSERT_EQ(BMP_CLASSES.get(c), word_break(c)) << uint32_t(c);
    }
}

// Letters and marks of the lane's scripts, with what ends a word or a lane around them.
const std::vector<std::string> SCRIPT_POOL = {
    "\xD0\xB6",      // U+0436 CYRILLIC SMALL LETTER ZHE (ALetter, two bytes)
    "\xCE\xA9",      // U+03A9 GREEK CAPITAL LETTER OMEGA
    "\xD8\xB9",      // U+0639 ARABIC LETTER AIN
    "\xD9\x8E",      // U+064E ARABIC FATHA (Extend, not word-like)
    "\xD7\xA9",      // U+05E9 HEBREW LETTER SHIN (Hebrew_Letter)
    "\xD6\xB8",      // U+05B8 HEBREW POINT QAMATS (Extend, word-like)
    "\xD7\xB3",      // U+05F3 HEBREW PUNCTUATION GERESH (ALetter)
    "\xC2\xAD",      // U+00AD SOFT HYPHEN (Format)
    "\xCC\x81",      // U+0301 COMBINING ACUTE ACCENT (Extend)
    "\xC3\xA9",      // U+00E9 LATIN SMALL LETTER E WITH ACUTE
    "\xE0\xA4\x95",  // U+0915 DEVANAGARI LETTER KA (ALetter, three bytes)
    "\xE0\xA4\xBF",  // U+093F DEVANAGARI VOWEL SIGN I (Extend, word-like)
    "\xE0\xA5\x8D",  // U+094D DEVANAGARI SIGN VIRAMA (Extend)
    "\xE0\xA5\xA4",  // U+0964 DEVANAGARI DANDA (Other)
    "\xEA\xB0\x80",  // U+AC00 HANGUL SYLLABLE GA (ALetter)
    "\xED\x9E\xA3",  // U+D7A3 HANGUL SYLLABLE HIH, the last before the surrogates
    "\xE2\x84\xB9",  // U+2139 INFORMATION SOURCE (ALetter and a pictograph)
    "\xE2\x80\x8D",  // U+200D ZERO WIDTH JOINER
    "\xE2\x80\x8C",  // U+200C ZERO WIDTH NON-JOINER (Extend)
    "\xD9\xA3",      // U+0663 ARABIC-INDIC DIGIT THREE (Numeric)
    "\xC2\xA0",      // U+00A0 NO-BREAK SPACE
    "\xE3\x82\xA2",  // U+30A2 KATAKANA LETTER A
    "\xE6\x97\xA5",  // U+65E5 (Han, Other)
    "\xF0\x9F\x98\x80",  // U+1F600 GRINNING FACE
    "\xF0\x90\x90\x80",  // U+10400 DESERET CAPITAL LETTER LONG I (ALetter, four bytes)
    "a", "Z", "7", "_", " ", " ", " ", "  ", ".", "'", "\"", ",", ":", "\n", "\r\n",
};

TEST(SegmenterScriptLane, RandomWordsInAlphabetsOfTwoAndThreeBytes) {
    std::mt19937_64 rng(0x5C21'97A5);
    std::uniform_int_distribution<size_t> pick(0, SCRIPT_POOL.size() - 1);
    std::uniform_int_distribution<size_t> repeat(1, 6);
    std::uniform_int_distribution<size_t> piece_count(1, 50);
    constexpr int ITERATIONS = 6000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::string text;
        for (size_t n = piece_count(rng); n > 0; --n) {
            const std::string& c = SCRIPT_POOL[pick(rng)];
            for (size_t r = repeat(rng); r > 0; --r) text += c;
        }
        expect_same_reports(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterScriptLane, EveryPairOfPoolCharactersAfterEachKindOfStart) {
    // Each pair after a prefix that leaves a different row (a word, digits, a space, a pending
    // mark, a ZWJ, a Hebrew letter) and before an ending that is or is not a space and a word.
    const std::vector<std::string> prefixes = {"", "ab", "12", " ", "a.", "1,", "\xE2\x80\x8D",
                                               "a\xE2\x80\x8D", "\xD7\x90", "\xD7\x90\"", "\xD0\xB6 "};
    const std::vector<std::string> endings = {"", " ", " \xD0\xB6", " \xEA\xB0\x80x", "z"};
    for (const std::string& prefix : prefixes) {
        for (const std::string& a : SCRIPT_POOL) {
            for (const std::string& b : SCRIPT_POOL) {
                for (const std::string& ending : endings) {
                    expect_same_reports(prefix + a + b + ending);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(SegmenterScriptLane, AsciiBetweenWordsFromEveryRow) {
    // The lane takes the ASCII characters between words that settle in one step (spaces,
    // punctuation, line ends) and leaves runs and mid-word marks. Every ASCII byte, alone and
    // before each other one, after a word of each kind of letter and mark, and before a word, a
    // mark or the end.
    const std::vector<std::string> words = {
        "\xD0\xB6\xD0\xB6",          // two U+0436 CYRILLIC SMALL LETTER ZHE
        "\xD7\xA9\xD7\xA9",          // two U+05E9 HEBREW LETTER SHIN (Hebrew_Letter row)
        "\xD8\xB9\xD9\x8E",          // U+0639 ARABIC LETTER AIN, U+064E ARABIC FATHA (a mark)
        "\xE0\xA4\x95\xE0\xA5\x8D",  // U+0915 DEVANAGARI LETTER KA, U+094D VIRAMA
        "\xEA\xB0\x80",              // U+AC00 HANGUL SYLLABLE GA
    };
    const std::vector<std::string> after = {"", "\xD0\xB6", "\xD7\xA9", "\xCC\x81", "\xEA\xB0\x80 x"};
    for (const std::string& word : words) {
        for (unsigned a = 0; a < 0x80; ++a) {
            for (const std::string& tail : after) {
                expect_same_reports(word + char(a) + tail);
                expect_same_reports(word + char(a) + word + char(a) + tail);
                if (testing::Test::HasFatalFailure()) return;
            }
            for (unsigned b = 0; b < 0x80; ++b) {
                expect_same_reports(word + char(a) + char(b) + word);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// ASCII words among words of the lane's scripts ("%s", "Vim", "ESC" in catalogues and tutorials):
// the lane takes one run of ASCII letters, digits and "_" between two of its characters, opening a
// word or going on with one, and hands the second run in a row back. The faults: a run whose
// flags or end state are wrong, a boundary before a run that continues a word, a run that swallows
// a mid-word mark or a non-ASCII byte, a count of runs that is not reset by a letter.
TEST(SegmenterScriptLane, AsciiWordsAmongScriptWords) {
    const std::vector<std::string> ascii_words = {"a", "Z", "7", "_", "Vim", "%s", "%1$s", "x7_", "42",
                                                  "a.b", "e.g.", "1,5", "can't", "ESC:", "s/x/y", "a_1."};
    const std::vector<std::string> script_words = {
        "\xD0\xB6\xD0\xB6",          // two U+0436 CYRILLIC SMALL LETTER ZHE
        "\xD7\xA9\xD7\xA9",          // two U+05E9 HEBREW LETTER SHIN (Hebrew_Letter row)
        "\xD8\xB9\xD9\x8E",          // U+0639 ARABIC LETTER AIN, U+064E ARABIC FATHA (a mark)
        "\xCE\xA9",                   // U+03A9 GREEK CAPITAL LETTER OMEGA
        "\xE0\xA4\x95\xE0\xA5\x8D",  // U+0915 DEVANAGARI LETTER KA, U+094D VIRAMA
        "\xD9\xA3",                   // U+0663 ARABIC-INDIC DIGIT THREE (Numeric, outside the lane)
    };
    // Between the words: nothing (the run goes on with the word), the gaps the lane takes, and
    // marks that join or fail.
    const std::vector<std::string> gaps = {"", " ", "  ", "\n", "\n    ", " '", "' ", "\"", " (", ") ", ". ", ":"};
    for (const std::string& word : script_words) {
        for (const std::string& ascii : ascii_words) {
            for (const std::string& gap : gaps) {
                for (const std::string& text : {word + gap + ascii + gap + word, word + gap + ascii,
                                                word + gap + ascii + gap + ascii + gap + word,
                                                word + gap + ascii + gap + word + gap + ascii + gap + ascii,
                                                ascii + gap + word + gap + ascii + gap + word + gap}) {
                    expect_same_reports(text);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(SegmenterScriptLane, MarksBetweenScriptLetters) {
    // Non-ASCII marks that open a pending join after a letter (and some that do not), each between
    // letters of each letter row, and before what completes the join or makes it fail.
    const std::vector<std::string> marks = {
        "\xD7\xB4",      // U+05F4 HEBREW PUNCTUATION GERSHAYIM (MidLetter)
        "\xD7\xB3",      // U+05F3 HEBREW PUNCTUATION GERESH
        "\xD6\xBE",      // U+05BE HEBREW PUNCTUATION MAQAF
        "\xCE\x87",      // U+0387 GREEK ANO TELEIA (MidLetter)
        "\xE2\x80\x99",  // U+2019 RIGHT SINGLE QUOTATION MARK (MidNumLet)
        "\xE2\x80\xA4",  // U+2024 ONE DOT LEADER (MidNumLet)
        "\xD8\x8C",      // U+060C ARABIC COMMA (MidNum: no join after a letter)
        "\xC2\xB7",      // U+00B7 MIDDLE DOT (MidLetter)
    };
    const std::vector<std::string> before = {"\xD7\xA9", "\xD0\xB6", "\xCE\xA9", "\xD8\xB9\xD9\x8E", "a",
                                             "\xE0\xA4\x95"};
    // After the mark: letters of each row (and a three-byte one), a digit, a mark, a ZWJ, a space,
    // a second mark, ASCII, and the end of the text.
    const std::vector<std::string> after = {
        "\xD7\xA9", "\xD0\xB6", "\xCE\xA9", "\xE0\xA4\x95", "\xEA\xB0\x80", "\xD9\xA3", "\xD9\x8E",
        "\xE2\x80\x8D\xD7\xA9", "\xC2\xAD\xD0\xB6", " ", "\xD7\xB4\xD7\xA9", "b", "1", "'", "",
        // The row the letter after the mark lands in shows in what an apostrophe then does.
        "\xD0\xB6' x", "\xD7\xA9' x", "\xD7\xA9\"x",
    };
    for (const std::string& mark : marks) {
        for (const std::string& b : before) {
            for (const std::string& a : after) {
                for (const std::string& text : {b + mark + a, b + b + mark + a + " " + b, "x " + b + mark + a + mark + b,
                                                b + mark + b + mark + a}) {
                    expect_same_reports(text);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(SegmenterScriptLane, MalformedSequencesInsideAWordRaise) {
    // The lane refuses each of these where it stands; the checked decode must then raise rather
    // than the lane reading past the text or taking the bytes as a letter.
    const std::string_view malformed[] = {
        "\xD0\xB6\xD0",              // a word, then a truncated two-byte sequence
        "\xD0\xB6\xD0\xB6\xC1\xA1",  // an overlong two-byte "a" inside a word
        "\xD0\xB6\xB6",              // a stray continuation byte inside a word
        "\xEA\xB0\x80\xED\xA0\x80",  // a surrogate after a Hangul syllable
        "\xEA\xB0\x80\xE0\x90\xB6",  // an overlong three-byte form of a Cyrillic letter
        "\xEA\xB0\x80\xEA\xB0",      // a truncated three-byte sequence at the end
        "\xD0\xB6 \xEA\xB0",         // a truncated one after the space the lane takes
    };
    for (std::string_view text : malformed) {
        EXPECT_THROW(reports_of<true>(text), InternalError) << testing::PrintToString(std::string(text));
        EXPECT_THROW(reports_of<false>(text), InternalError) << testing::PrintToString(std::string(text));
    }
}

#ifdef SNIPPET_HAVE_GUARD_PAGES
TEST(SegmenterScriptLane, NeverReadsPastTheEndOfTheText) {
    GuardedTexts guarded;
    ASSERT_TRUE(guarded.ready());
    // Every pool character ending a text alone, repeated, after a word of each script and after
    // the space the lane takes between two words.
    const std::vector<std::string> before = {"", "a", "\xD0\xB6", "\xD0\xB6 ", "\xEA\xB0\x80", "\xEA\xB0\x80 ",
                                             "\xE0\xA4\x95", "\xD7\xA9", "x \xD7\xA9 ", "\xD0\xB6 %s ", "\xD7\xA9 Vim"};
    for (const std::string& prefix : before) {
        for (const std::string& c : SCRIPT_POOL) {
            for (const std::string& text : {prefix + c, prefix + c + c + c}) {
                ASSERT_EQ(reports_of<true>(guarded.place(text)), reports_of<false>(text))
                    << testing::PrintToString(text);
            }
        }
    }
}
#endif

}  // namespace
}  // namespace snippet
