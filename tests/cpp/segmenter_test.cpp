// Behaviour of the word segmenter beyond the Unicode conformance file: the reported flags, the
// places where it departs from the reference results of UAX #29, the invariants it enforces on
// malformed input, and a randomised check that the ASCII fast path never changes a report.
//
// Every expectation lists all reports of a text as (offset, flags of the segment ending there),
// the leading (0, 0) included. Non-ASCII text is written as escaped UTF-8 with the characters
// named beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "uax29/word/properties.hpp"
#include "segmenter_reports.hpp"
#include "uax29/word/segmenter.hpp"

namespace snippet {
namespace {

constexpr SegmentFlags NONE = 0;
constexpr SegmentFlags W = WORD_LIKE;
constexpr SegmentFlags N = HAS_NON_ASCII;
constexpr SegmentFlags WN = WORD_LIKE | HAS_NON_ASCII;

// The public entry, checked against the instance without the fast path on the way.
Reports segment(std::string_view text) {
    Reports out;
    for_each_word_boundary(text, [&](uint64_t offset, SegmentFlags flags) {
        out.push_back({offset, flags});
    });
    EXPECT_EQ(out, reports_of<false>(text)) << "the fast path changed a report";
    return out;
}

struct Case {
    const char* name;
    std::string_view text;
    Reports expected;
};

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(segment(c.text), c.expected) << c.name;
}

// Characters used below, as UTF-8.
#define ZWJ "\xE2\x80\x8D"             // U+200D ZERO WIDTH JOINER
#define GRINNING "\xF0\x9F\x98\x80"    // U+1F600 GRINNING FACE (emoji pictograph)
#define BLACK_STAR "\xE2\x98\x85"      // U+2605 BLACK STAR (pictograph, not emoji)
#define CHESS_KING "\xE2\x99\x94"      // U+2654 WHITE CHESS KING (pictograph, not emoji)
#define MAHJONG_EAST "\xF0\x9F\x80\x80"  // U+1F000 MAHJONG TILE EAST WIND (pictograph, not emoji)
#define MAHJONG_RED "\xF0\x9F\x80\x84"   // U+1F004 MAHJONG TILE RED DRAGON (emoji)
#define CHESS_SYMBOL "\xF0\x9F\xA8\x80"  // U+1FA00 NEUTRAL CHESS KING (pictograph, not emoji)
#define COPYRIGHT "\xC2\xA9"           // U+00A9 COPYRIGHT SIGN (emoji pictograph, class Other)
#define INFORMATION "\xE2\x84\xB9"     // U+2139 INFORMATION SOURCE (emoji pictograph, ALetter)
#define CIRCLED_M "\xE2\x93\x82"       // U+24C2 CIRCLED LATIN CAPITAL LETTER M (emoji, ALetter)
#define ALEF "\xD7\x90"                // U+05D0 HEBREW LETTER ALEF
#define BET "\xD7\x91"                 // U+05D1 HEBREW LETTER BET
#define ACUTE "\xCC\x81"               // U+0301 COMBINING ACUTE ACCENT (Extend)
#define SOFT_HYPHEN "\xC2\xAD"         // U+00AD SOFT HYPHEN (Format)
#define RI_A "\xF0\x9F\x87\xA6"        // U+1F1E6 REGIONAL INDICATOR SYMBOL LETTER A
#define RI_B "\xF0\x9F\x87\xA7"        // U+1F1E7 REGIONAL INDICATOR SYMBOL LETTER B
#define RI_C "\xF0\x9F\x87\xA8"        // U+1F1E8 REGIONAL INDICATOR SYMBOL LETTER C
#define RI_D "\xF0\x9F\x87\xA9"        // U+1F1E9 REGIONAL INDICATOR SYMBOL LETTER D

TEST(Segmenter, EmptyTextGivesNoCall) {
    EXPECT_TRUE(reports_of<true>("").empty());
    EXPECT_TRUE(reports_of<false>("").empty());
    EXPECT_TRUE(reports_of<true>(std::string_view()).empty());
}

TEST(Segmenter, EdgeCases) {
    check_cases({
        {"Hello, world!", "Hello, world!", {{0, NONE}, {5, W}, {6, NONE}, {7, NONE}, {12, W}, {13, NONE}}},

        {"can't", "can't", {{0, NONE}, {5, W}}},
        {"don't", "don't", {{0, NONE}, {5, W}}},
        {"e.g", "e.g", {{0, NONE}, {3, W}}},
        {"a.b.c", "a.b.c", {{0, NONE}, {5, W}}},
        {"a:b", "a:b", {{0, NONE}, {3, W}}},
        {"3.14", "3.14", {{0, NONE}, {4, W}}},
        {"1.2.3", "1.2.3", {{0, NONE}, {5, W}}},
        {"1,000", "1,000", {{0, NONE}, {5, W}}},
        {"2,5", "2,5", {{0, NONE}, {3, W}}},
        {"1'000", "1'000", {{0, NONE}, {5, W}}},
        {"foo_bar", "foo_bar", {{0, NONE}, {7, W}}},
        {"a_1", "a_1", {{0, NONE}, {3, W}}},
        {"__init__", "__init__", {{0, NONE}, {8, W}}},

        {"e.g.", "e.g.", {{0, NONE}, {3, W}, {4, NONE}}},
        {"a..", "a..", {{0, NONE}, {1, W}, {2, NONE}, {3, NONE}}},
        {"1.a", "1.a", {{0, NONE}, {1, W}, {2, NONE}, {3, W}}},
        {"a.1", "a.1", {{0, NONE}, {1, W}, {2, NONE}, {3, W}}},
        {"1:2", "1:2", {{0, NONE}, {1, W}, {2, NONE}, {3, W}}},
        {"a,b", "a,b", {{0, NONE}, {1, W}, {2, NONE}, {3, W}}},
        {"a'", "a'", {{0, NONE}, {1, W}, {2, NONE}}},
        {"a'b'", "a'b'", {{0, NONE}, {3, W}, {4, NONE}}},

        {"alef quote bet", ALEF "\"" BET, {{0, NONE}, {5, WN}}},
        {"alef apostrophe", ALEF "'", {{0, NONE}, {3, WN}}},
        {"alef quote at end", ALEF "\"", {{0, NONE}, {2, WN}, {3, NONE}}},

        {"___", "___", {{0, NONE}, {3, NONE}}},
        {"_", "_", {{0, NONE}, {1, NONE}}},

        {"CR LF", "\r\n", {{0, NONE}, {2, NONE}}},
        {"CR CR", "\r\r", {{0, NONE}, {1, NONE}, {2, NONE}}},
        {"LF acute", "\n" ACUTE, {{0, NONE}, {1, NONE}, {3, N}}},

        {"two spaces", "  ", {{0, NONE}, {2, NONE}}},
        {"space acute space", " " ACUTE " ", {{0, NONE}, {3, N}, {4, NONE}}},

        {"four regional indicators", RI_A RI_B RI_C RI_D, {{0, NONE}, {8, N}, {16, N}}},
        {"three regional indicators", RI_A RI_B RI_C, {{0, NONE}, {8, N}, {12, N}}},

        // U+30AB U+30BF U+30AB U+30CA
        {"katakana", "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A", {{0, NONE}, {12, WN}}},
        // U+3072 U+3089 U+304C U+306A
        {"hiragana",
         "\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA",
         {{0, NONE}, {3, WN}, {6, WN}, {9, WN}, {12, WN}}},
        // U+65E5 U+672C U+8A9E
        {"han", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {{0, NONE}, {3, WN}, {6, WN}, {9, WN}}},
        // U+0E01 U+0E34 U+0E19: the vowel sign U+0E34 attaches to the letter before it.
        {"thai", "\xE0\xB8\x81\xE0\xB8\xB4\xE0\xB8\x99", {{0, NONE}, {6, WN}, {9, WN}}},

        {"copyright sign", COPYRIGHT, {{0, NONE}, {2, WN}}},
        {"vulgar fraction one half", "\xC2\xBD", {{0, NONE}, {2, WN}}},  // U+00BD
        {"circled digit one", "\xE2\x91\xA0", {{0, NONE}, {3, WN}}},       // U+2460
        {"rightwards arrow", "\xE2\x86\x92", {{0, NONE}, {3, N}}},          // U+2192
        {"euro sign", "\xE2\x82\xAC", {{0, NONE}, {3, N}}},                 // U+20AC
        {"5 one half", "5\xC2\xBD", {{0, NONE}, {1, W}, {3, WN}}},

        {"nee precomposed", "n\xC3\xA9" "e", {{0, NONE}, {4, WN}}},  // n U+00E9 e
        {"nee decomposed", "ne" ACUTE "e", {{0, NONE}, {5, WN}}},
        {"soft hyphen inside a word", "ab" SOFT_HYPHEN "cd", {{0, NONE}, {6, WN}}},

        // U+1F468 ZWJ U+1F469 ZWJ U+1F467
        {"family", "\xF0\x9F\x91\xA8" ZWJ "\xF0\x9F\x91\xA9" ZWJ "\xF0\x9F\x91\xA7", {{0, NONE}, {18, WN}}},
        {"ZWJ pictograph at start", ZWJ GRINNING, {{0, NONE}, {7, WN}}},
        {"a ZWJ b", "a" ZWJ "b", {{0, NONE}, {5, WN}}},

        {"x ZWJ pictograph y", "x" ZWJ GRINNING "y", {{0, NONE}, {9, WN}}},
        {"space ZWJ pictograph", " " ZWJ GRINNING, {{0, NONE}, {4, N}, {8, WN}}},
        {"a . ZWJ pictograph", "a." ZWJ GRINNING, {{0, NONE}, {1, W}, {5, N}, {9, WN}}},
        {"ZWJ black star", ZWJ BLACK_STAR, {{0, NONE}, {3, N}, {6, N}}},
    });
}

// The characters between a tentative boundary and the position belong to the next segment when
// the join fails, and to the last one when the text ends in a pending state.
TEST(Segmenter, PendingFlagsFollowTheTentativeBoundary) {
    check_cases({
        {"fail after an absorbed format", "a." SOFT_HYPHEN "1", {{0, NONE}, {1, W}, {4, N}, {5, W}}},
        {"end after an absorbed extend", "a." ACUTE, {{0, NONE}, {1, W}, {4, N}}},
        {"numeric mid at end", "12,", {{0, NONE}, {2, W}, {3, NONE}}},
        {"numeric mid then letter", "1,a", {{0, NONE}, {1, W}, {2, NONE}, {3, W}}},
        {"completed join keeps pending flags", "a." ACUTE "b", {{0, NONE}, {5, WN}}},
        {"fail at a line feed", "a'\n", {{0, NONE}, {1, W}, {2, NONE}, {3, NONE}}},
        {"fail then pending again", "a.:b.c", {{0, NONE}, {1, W}, {2, NONE}, {3, NONE}, {6, W}}},
    });
}

// Each departure from the reference results of UAX #29, with the example that shows it and more
// of the same kind. The comments give what the reference would report instead.
TEST(SegmenterDepartures, PictographsAfterZwjAreOnlyEmoji) {
    check_cases({
        // Reference: ZWJ x U+2605 and ZWJ x U+2654 (both Extended_Pictographic).
        {"ZWJ black star", ZWJ BLACK_STAR, {{0, NONE}, {3, N}, {6, N}}},
        {"ZWJ chess king", ZWJ CHESS_KING, {{0, NONE}, {3, N}, {6, N}}},
        {"ZWJ mahjong east wind", ZWJ MAHJONG_EAST, {{0, NONE}, {3, N}, {7, N}}},
        {"ZWJ neutral chess king", ZWJ CHESS_SYMBOL, {{0, NONE}, {3, N}, {7, N}}},
        {"a ZWJ black star", "a" ZWJ BLACK_STAR, {{0, NONE}, {4, WN}, {7, N}}},
        // Emoji pictographs join as in the reference.
        {"ZWJ copyright", ZWJ COPYRIGHT, {{0, NONE}, {5, WN}}},
        {"ZWJ grinning face", ZWJ GRINNING, {{0, NONE}, {7, WN}}},
        {"ZWJ mahjong red dragon", ZWJ MAHJONG_RED, {{0, NONE}, {7, WN}}},
    });
}

TEST(SegmenterDepartures, PictographJoinedAfterZwjKeepsTheState) {
    check_cases({
        // Reference: x ZWJ U+1F600 / y (U+1F600 is Other, and nothing joins y to it).
        {"x ZWJ grinning y", "x" ZWJ GRINNING "y", {{0, NONE}, {9, WN}}},
        {"1 ZWJ grinning 2", "1" ZWJ GRINNING "2", {{0, NONE}, {9, WN}}},
        // Reference: U+2139 is ALetter, so a following letter joins it by WB5.
        {"grinning ZWJ information a", GRINNING ZWJ INFORMATION "a", {{0, NONE}, {10, WN}, {11, W}}},
        {"ZWJ circled M b", ZWJ CIRCLED_M "b", {{0, NONE}, {6, WN}, {7, W}}},
    });
}

TEST(SegmenterDepartures, ZwjAfterSpaceDoesNotJoinAPictograph) {
    check_cases({
        // Reference: space x ZWJ x U+1F600 (WB3c applies to any ZWJ).
        {"space ZWJ grinning", " " ZWJ GRINNING, {{0, NONE}, {4, N}, {8, WN}}},
        {"two spaces ZWJ grinning", "  " ZWJ GRINNING, {{0, NONE}, {5, N}, {9, WN}}},
        {"ideographic space ZWJ copyright", "\xE3\x80\x80" ZWJ COPYRIGHT, {{0, NONE}, {6, N}, {8, WN}}},
    });
}

TEST(SegmenterDepartures, FailForgetsThePrecedingZwj) {
    check_cases({
        // Reference: a / . x ZWJ x U+1F600.
        {"a . ZWJ grinning", "a." ZWJ GRINNING, {{0, NONE}, {1, W}, {5, N}, {9, WN}}},
        {"a ' ZWJ grinning", "a'" ZWJ GRINNING, {{0, NONE}, {1, W}, {5, N}, {9, WN}}},
        {"1 , ZWJ grinning", "1," ZWJ GRINNING, {{0, NONE}, {1, W}, {5, N}, {9, WN}}},
        {"alef quote ZWJ grinning", ALEF "\"" ZWJ GRINNING, {{0, NONE}, {2, WN}, {6, N}, {10, WN}}},
    });
}

// Off a character boundary, a truncated sequence, a surrogate, an overlong form and a value above
// U+10FFFF: each must stop the run instead of reading past the text or mis-stepping.
TEST(Segmenter, MalformedInputRaisesInternalError) {
    const std::string_view malformed[] = {
        "\x80",              // continuation byte first
        "ab\xBF",            // continuation byte inside
        "a\xE2\x82",         // truncated three-byte sequence
        "\xF0\x9F\x98",      // truncated four-byte sequence
        "\xED\xA0\x80",      // U+D800 surrogate
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong "/"
        "\xF4\x90\x80\x80",  // U+110000
    };
    for (std::string_view text : malformed) {
        EXPECT_THROW(reports_of<true>(text), InternalError) << testing::PrintToString(std::string(text));
        EXPECT_THROW(reports_of<false>(text), InternalError) << testing::PrintToString(std::string(text));
    }
}

// A pool of characters with at least one of every class, weighted towards ASCII words so that
// the fast path gets long runs to consume.
struct PoolEntry {
    char32_t code_point;
    unsigned weight;
};

constexpr PoolEntry POOL[] = {
    // Other: ASCII, Hiragana, Han, Thai, pictographs with and without Emoji, numbers, symbols.
    {'\t', 1}, {'!', 2}, {'-', 2}, {0x3042, 2}, {0x4E00, 2}, {0x0E01, 2}, {0x2605, 2}, {0x1F600, 3},
    {0x00A9, 2}, {0x2192, 1}, {0x00BD, 1}, {0x1F000, 1}, {0x00A0, 1},
    // ALetter, including pictographs that are letters.
    {'a', 12}, {'e', 12}, {'Z', 4}, {0x00E9, 3}, {0x0430, 3}, {0x2139, 2}, {0x24C2, 2}, {0xAC00, 1},
    // Format, Katakana, MidLetter, MidNum, Numeric, ExtendNumLet.
    {0x00AD, 2}, {0x200E, 1}, {0xE0001, 1}, {0x30A2, 2}, {0x30FC, 1}, {':', 2}, {0x00B7, 1},
    {',', 3}, {';', 1}, {0x066C, 1}, {'0', 6}, {'7', 4}, {0x0660, 1}, {'_', 3}, {0x202F, 1},
    // CR, Extend, LF, MidNumLet, Newline, Regional_Indicator, Hebrew_Letter, quotes, ZWJ, spaces.
    {'\r', 2}, {0x0301, 3}, {0x0E34, 1}, {0x1F3FB, 1}, {'\n', 2}, {'.', 4}, {0x2019, 1}, {0x000B, 1},
    {0x0085, 1}, {0x2028, 1}, {0x1F1E6, 2}, {0x1F1E7, 1}, {0x05D0, 2}, {0x05D1, 1}, {'\'', 3},
    {'"', 2}, {0x200D, 4}, {' ', 10}, {0x3000, 1},
};

TEST(SegmenterProperty, PoolCoversEveryClass) {
    bool seen[WORD_BREAK_CLASS_COUNT] = {};
    for (const PoolEntry& e : POOL) seen[unsigned(word_break(e.code_point))] = true;
    for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) EXPECT_TRUE(seen[c]) << "class " << c;
}

// The flags of one character, straight from their definition.
SegmentFlags character_flags(char32_t c) {
    if (c < 0x80) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return alnum ? WORD_LIKE : NONE;
    }
    const WordBreak cls = word_break(c);
    const bool word = cls == WordBreak::ALetter || cls == WordBreak::Numeric ||
                      cls == WordBreak::Hebrew_Letter || WORD_LIKE_SET.contains(c);
    return HAS_NON_ASCII | (word ? WORD_LIKE : NONE);
}

TEST(SegmenterProperty, RandomTextsKeepTheInvariants) {
    std::mt19937_64 rng(0x5E65'0A7E);
    std::vector<unsigned> weights;
    for (const PoolEntry& e : POOL) weights.push_back(e.weight);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<size_t> length_of(1, 40);
    // Now and then a whole ASCII word, so that runs are long enough to cross the scan's unrolled
    // rounds and to end at the end of the text.
    constexpr std::string_view WORD_BYTES = "abcxyzABCXYZ0189_";
    std::uniform_int_distribution<size_t> word_byte(0, WORD_BYTES.size() - 1);
    std::uniform_int_distribution<size_t> word_length(1, 13);
    std::bernoulli_distribution whole_word(0.2);

    constexpr int ITERATIONS = 20000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::string text;
        std::vector<SegmentFlags> flags_at;  // flags of the character starting at each byte
        const auto append = [&](char32_t c) {
            uint8_t bytes[4];
            const uint32_t n = utf8::encode(c, bytes);
            flags_at.resize(text.size() + n, NONE);
            flags_at[text.size()] = character_flags(c);
            text.append(reinterpret_cast<const char*>(bytes), n);
        };
        const size_t pieces = length_of(rng);
        for (size_t i = 0; i < pieces; ++i) {
            if (whole_word(rng)) {
                for (size_t n = word_length(rng); n > 0; --n) append(char32_t(WORD_BYTES[word_byte(rng)]));
            } else {
                append(POOL[pick(rng)].code_point);
            }
        }

        const Reports fast = reports_of<true>(text);
        const Reports slow = reports_of<false>(text);
        ASSERT_EQ(fast, slow) << testing::PrintToString(text);
        ASSERT_GE(fast.size(), 2u);
        ASSERT_EQ(fast.front(), (Report{0, NONE}));
        ASSERT_EQ(fast.back().offset, text.size());
        for (size_t i = 1; i < fast.size(); ++i) {
            ASSERT_LT(fast[i - 1].offset, fast[i].offset) << testing::PrintToString(text);
            ASSERT_FALSE(utf8::is_continuation(uint8_t(text[fast[i - 1].offset])));
            SegmentFlags expected = NONE;
            for (uint64_t b = fast[i - 1].offset; b < fast[i].offset; ++b) expected |= flags_at[b];
            ASSERT_EQ(fast[i].flags, expected) << "segment ending at " << fast[i].offset << " of "
                                               << testing::PrintToString(text);
        }
    }
}

}  // namespace
}  // namespace snippet
