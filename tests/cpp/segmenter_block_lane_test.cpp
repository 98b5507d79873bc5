// The word segmenter's block lane (stretches of ASCII decided 64 bytes at a time) and its loops
// for letters and characters of other scripts, against the plain per-character automaton
// run_word_boundaries<false>. The faults it could have sit at the
// edges: a join that spans two blocks (a run, a space run, CR LF, a mark between two word bytes),
// a stretch that ends one or two bytes before a non-ASCII character or the end of the text, the
// state it hands back, the state it starts from after a non-ASCII character, and the flags of a
// segment that began before the stretch. The conformance and unit tests pin the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "segmenter_reports.hpp"
#include "uax29/word/segmenter.hpp"

namespace snippet {
namespace {

// Characters that put the automaton into each kind of state before an ASCII stretch, or end one.
const std::vector<std::string> NON_ASCII = {
    "\xC3\xA9",      // U+00E9 LATIN SMALL LETTER E WITH ACUTE (ALetter)
    "\xCC\x81",      // U+0301 COMBINING ACUTE ACCENT (Extend)
    "\xD7\x90",      // U+05D0 HEBREW LETTER ALEF (Hebrew_Letter)
    "\xE3\x82\xA2",  // U+30A2 KATAKANA LETTER A (Katakana)
    "\xE2\x80\x8D",  // U+200D ZERO WIDTH JOINER
    "\xC2\xA0",      // U+00A0 NO-BREAK SPACE (Other)
    "\xD9\xA3",      // U+0663 ARABIC-INDIC DIGIT THREE (Numeric)
    "\xE2\x80\x99",  // U+2019 RIGHT SINGLE QUOTATION MARK (MidNumLet)
    "\xC2\xA9",      // U+00A9 COPYRIGHT SIGN (pictograph)
};

// The ASCII pieces whose joins the lane decides from masks or bytes, each in a form that joins
// and one that does not.
const std::vector<std::string> PIECES = {
    "word", "x", "42", "a1_b", "_", "__", " ", "  ", "      ", "\r\n", "\r", "\n", "\n\n", "\t", "\v",
    "e.g", "can't", "a:b", "1,000", "3.14", "1;2", "1'2", "a,b", "1:2", "a.1", "1.a", "a_.b", ".", ",",
    "'", ":", ";", "\"", "--", "(C)", "<https://x.org/>", "a.", "1.", "a'", "..", ". ", ", ",
};

TEST(SegmenterBlockLane, RandomAsciiTextsAcrossBlocks) {
    // Texts of a few blocks built from the pieces, now and then with a non-ASCII character, so
    // that every piece lands across a block end and before and after a stretch's end.
    std::mt19937_64 rng(0xB10C'1A4E);
    std::uniform_int_distribution<size_t> piece(0, PIECES.size() - 1);
    std::uniform_int_distribution<size_t> other(0, NON_ASCII.size() - 1);
    std::uniform_int_distribution<size_t> piece_count(1, 120);
    std::bernoulli_distribution non_ascii(0.03);
    constexpr int ITERATIONS = 4000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::string text;
        for (size_t n = piece_count(rng); n > 0; --n) {
            text += non_ascii(rng) ? NON_ASCII[other(rng)] : PIECES[piece(rng)];
        }
        expect_same_reports(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterBlockLane, EveryAsciiByteAfterEveryAsciiByte) {
    // All byte pairs, at every offset around the first block end and at the text's end.
    for (unsigned a = 0; a < 0x80; ++a) {
        for (unsigned b = 0; b < 0x80; ++b) {
            for (size_t offset : {size_t(0), size_t(61), size_t(62), size_t(63), size_t(64)}) {
                std::string text(offset, 'q');
                text += char(a);
                text += char(b);
                expect_same_reports(text);
                expect_same_reports(text + "z.y 1.2");
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(SegmenterBlockLane, PieceAtEveryPositionAroundABlockEnd) {
    // A piece placed so that it starts anywhere from a few bytes before the first block end to a
    // few after, in words or in spaces, with the text ending right after it or going on.
    for (const std::string& p : PIECES) {
        for (size_t offset = 56; offset <= 70; ++offset) {
            for (char fill : {'a', '7', ' ', '-'}) {
                std::string text(offset, fill);
                text += p;
                expect_same_reports(text);
                expect_same_reports(text + "b");
                expect_same_reports(text + "9 end");
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(SegmenterBlockLane, NonAsciiCharacterAtEveryPosition) {
    // A non-ASCII character inside an ASCII text at every position of the first two blocks: the
    // stretch before it ends one or two bytes early, and the one after it starts from the state
    // the character leaves (and carries its HAS_NON_ASCII while the segment lasts).
    const std::string ascii = "Copyright (C) 2007 e.g. can't 1,000.5  --\r\nx_y a:b  'q' \"z\";\n"
                              "    indented words follow here, and more of them. The end 3.14";
    for (const std::string& c : NON_ASCII) {
        for (size_t at = 0; at <= ascii.size(); ++at) {
            std::string text = ascii;
            text.insert(at, c);
            expect_same_reports(text);
            expect_same_reports(text + ascii);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(SegmenterBlockLane, TwoByteLettersInsideStretches) {
    // The block lane takes the Latin letters of U+00C0..U+027F as two letter bytes. Its faults
    // would sit where a letter meets the rule: at the edges of the range and beside its two
    // excluded signs, between a mark and a letter, across a block end (the letter's two bytes in
    // two blocks), at the end of the text, and in the HAS_NON_ASCII of the segment it is in.
    const std::vector<std::string> letters = {
        "\xC3\x80",  // U+00C0 LATIN CAPITAL LETTER A WITH GRAVE (first of the range)
        "\xC3\xA9",  // U+00E9 LATIN SMALL LETTER E WITH ACUTE
        "\xC3\x9F",  // U+00DF LATIN SMALL LETTER SHARP S
        "\xC3\x97",  // U+00D7 MULTIPLICATION SIGN (Other: excluded)
        "\xC3\xB7",  // U+00F7 DIVISION SIGN (Other: excluded)
        "\xC3\x96",  // U+00D6 LATIN CAPITAL LETTER O WITH DIAERESIS (beside the excluded sign)
        "\xC3\xB8",  // U+00F8 LATIN SMALL LETTER O WITH STROKE (beside the other one)
        "\xC5\x93",  // U+0153 LATIN SMALL LIGATURE OE
        "\xC9\xBF",  // U+027F LATIN SMALL LETTER REVERSED R WITH FISHHOOK (last of the range)
        "\xCA\x80",  // U+0280 LATIN LETTER SMALL CAPITAL R (ALetter, past the range)
        "\xC2\xAA",  // U+00AA FEMININE ORDINAL INDICATOR (ALetter, before the range)
        "\xC2\xB7",  // U+00B7 MIDDLE DOT (MidLetter)
        "\xCC\x88",  // U+0308 COMBINING DIAERESIS (Extend)
    };
    const std::vector<std::string> around = {"", "a", "Z", "7", "_", " ", ".", "'", ":", ",", "\n", "-", "a.", ".b"};
    for (const std::string& letter : letters) {
        for (const std::string& before : around) {
            for (const std::string& after : around) {
                for (size_t offset = 58; offset <= 66; ++offset) {
                    for (char fill : {'w', ' '}) {
                        std::string text(offset, fill);
                        text += before + letter + after;
                        expect_same_reports(text);
                        expect_same_reports(text + letter + "s of words, " + letter + letter + " end");
                        if (testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST(SegmenterBlockLane, AccentedLatinProseAtEveryCut) {
    // Prose in which accented letters open, end and sit inside words, cut at every byte that
    // starts a character, so that each letter falls at every position of a block.
    const std::string prose =
        "Pr\xC3\xBC" "fen Sie die \xC3\x9C" "bersetzung, l'\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0 pass\xC3\xA9: "
        "a\xC3\xB1o 3\xC3\x97" "4=12, \xC3\xA9.g. \xC3\xA9" "1_\xC3\xA8 \xC5\x93uvre\xE2\x80\x94" "fa\xC3\xA7" "ade "
        "na\xC3\xAFve caf\xC3\xA9s.\r\nGr\xC3\xB6\xC3\x9F" "e \xC3\x86\xC3\x98\xC3\x85 x\xC3\xB7y.";
    const std::string text = prose + prose + prose;
    for (size_t start = 0; start < prose.size(); ++start) {
        if ((uint8_t(text[start]) & 0xC0) == 0x80) continue;
        expect_same_reports(std::string_view(text).substr(start));
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterNonAsciiLoops, RandomTextsInOtherScripts) {
    // Words in other alphabets (joined letter by letter), Thai, Han and Hiragana (a segment per
    // character, word-like through the set, whose recent ranges alternate among more than two),
    // mixed with what ends those loops: combining marks, ZWJ and pictographs, ASCII letters and
    // spaces, characters of class Other that are not word-like, Hebrew and Katakana.
    const std::vector<std::string> pool = {
        "\xD0\xB0",      // U+0430 CYRILLIC SMALL LETTER A
        "\xD1\x8F",      // U+044F CYRILLIC SMALL LETTER YA
        "\xCE\xB1",      // U+03B1 GREEK SMALL LETTER ALPHA
        "\xC3\xBC",      // U+00FC LATIN SMALL LETTER U WITH DIAERESIS
        "\xE0\xB8\x81",  // U+0E01 THAI CHARACTER KO KAI
        "\xE0\xB9\x80",  // U+0E40 THAI CHARACTER SARA E (the second Thai range)
        "\xE0\xB8\xB4",  // U+0E34 THAI CHARACTER SARA I (Extend)
        "\xE0\xB8\xBF",  // U+0E3F THAI CURRENCY SYMBOL BAHT (not word-like)
        "\xE6\x97\xA5",  // U+65E5 (Han)
        "\xE3\x81\x82",  // U+3042 HIRAGANA LETTER A
        "\xE3\x82\xA2",  // U+30A2 KATAKANA LETTER A
        "\xE2\x86\x92",  // U+2192 RIGHTWARDS ARROW (Other, not word-like)
        "\xC2\xA0",      // U+00A0 NO-BREAK SPACE
        "\xCC\x81",      // U+0301 COMBINING ACUTE ACCENT (Extend)
        "\xE2\x80\x8D",  // U+200D ZERO WIDTH JOINER
        "\xF0\x9F\x98\x80",  // U+1F600 GRINNING FACE
        "\xC2\xA9",      // U+00A9 COPYRIGHT SIGN (Other, pictograph)
        "\xD7\x90",      // U+05D0 HEBREW LETTER ALEF
        "\xD9\xA3",      // U+0663 ARABIC-INDIC DIGIT THREE
        "a", "Z", "7", "_", " ", ".", "'", ",", "\n",
    };
    std::mt19937_64 rng(0x0C1E'7A11);
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<size_t> repeat(1, 12);
    std::uniform_int_distribution<size_t> piece_count(1, 60);
    constexpr int ITERATIONS = 3000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::string text;
        for (size_t n = piece_count(rng); n > 0; --n) {
            // Runs of one character, so that the loops go on for a while before they end.
            const std::string& c = pool[pick(rng)];
            for (size_t r = repeat(rng); r > 0; --r) text += c;
        }
        expect_same_reports(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(WordLikeSpans, EverySpanHoldsItsCharacterAndEndsWhereMembershipChanges) {
    // The spans the segmenter keeps in place of a search: for every code point, the span around
    // it has its membership throughout (checked at both ends and at the character) and cannot be
    // widened (the code points just outside have the other membership, or do not exist).
    constexpr char32_t LAST = 0x10FFFF;
    for (char32_t c = 0; c <= LAST; ++c) {
        const WordLikeSpan span = WORD_LIKE_SET.span_of(c);
        const bool member = WORD_LIKE_SET.contains(c);
        ASSERT_TRUE(span.range.start <= c && c <= span.range.end) << uint32_t(c);
        ASSERT_EQ(span.member, member) << uint32_t(c);
        if (c != span.range.start) continue;  // each span once, from its first code point
        ASSERT_EQ(WORD_LIKE_SET.contains(span.range.end), member) << uint32_t(c);
        if (span.range.start > 0) {
            ASSERT_NE(WORD_LIKE_SET.contains(span.range.start - 1), member) << uint32_t(c);
        }
        if (span.range.end < LAST) {
            ASSERT_NE(WORD_LIKE_SET.contains(span.range.end + 1), member) << uint32_t(c);
        }
    }
}

std::string read_text(const std::string& name) {
    const std::string path = std::string(SNIPPET_SOURCE_DIR) + "/bench/texts/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SegmenterBlockLane, BenchmarkTextsWholeAndInSlices) {
    // Real text in eleven scripts, whole and cut at every few bytes (a cut may fall inside a
    // character: only the cuts at character boundaries are segmented).
    for (const char* name : {"english.txt", "german.txt", "russian.txt", "thai.txt", "japanese.txt", "greek.txt",
                             "arabic.txt", "hebrew.txt", "hindi.txt", "korean.txt", "chinese.txt"}) {
        const std::string text = read_text(name);
        ASSERT_FALSE(text.empty()) << name;
        expect_same_reports(text);
        constexpr size_t SLICE = 97;
        for (size_t start = 0; start + SLICE <= text.size(); start += SLICE / 3) {
            const auto is_start = [&](size_t i) {
                return i >= text.size() || (uint8_t(text[i]) & 0xC0) != 0x80;
            };
            if (!is_start(start) || !is_start(start + SLICE)) continue;
            expect_same_reports(std::string_view(text).substr(start, SLICE));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace snippet
