// word_break and EMOJI_PICTOGRAPHIC against the Unicode files, read here by the test's own parser.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "uax29/word/properties.hpp"
#include "ucd_file.hpp"

namespace snippet {
namespace {

using testing::UCD_CODE_POINT_COUNT;

// Keys are spelled as in the first field of the property file's lines, plus "Other", which the
// test below passes as the default for unlisted code points. A class name absent from this map
// fails that test instead of being taken for some other class, so a class added by newer data
// needs an entry here.
const std::map<std::string, WordBreak> WORD_BREAK_NAMES = {
    {"Other", WordBreak::Other},
    {"ALetter", WordBreak::ALetter},
    {"Format", WordBreak::Format},
    {"Katakana", WordBreak::Katakana},
    {"MidLetter", WordBreak::MidLetter},
    {"MidNum", WordBreak::MidNum},
    {"Numeric", WordBreak::Numeric},
    {"ExtendNumLet", WordBreak::ExtendNumLet},
    {"CR", WordBreak::CR},
    {"Extend", WordBreak::Extend},
    {"LF", WordBreak::LF},
    {"MidNumLet", WordBreak::MidNumLet},
    {"Newline", WordBreak::Newline},
    {"Regional_Indicator", WordBreak::Regional_Indicator},
    {"Hebrew_Letter", WordBreak::Hebrew_Letter},
    {"Single_Quote", WordBreak::Single_Quote},
    {"Double_Quote", WordBreak::Double_Quote},
    {"ZWJ", WordBreak::ZWJ},
    {"WSegSpace", WordBreak::WSegSpace},
};

TEST(WordBreak, EqualsWordBreakPropertyFileForEveryCodePoint) {
    // The version check comes first, so a data file from another Unicode version stops the test
    // here rather than showing up as a scatter of differing code points.
    ASSERT_NE(testing::ucd_first_line("auxiliary/WordBreakProperty.txt").find(testing::UCD_VERSION), std::string::npos);
    const testing::UcdProperty file("auxiliary/WordBreakProperty.txt", "Other");
    // The walk covers all 0x110000 values, surrogates included. ASSERT ends it at the first
    // difference, where EXPECT could report more than a million.
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        const auto expected = WORD_BREAK_NAMES.find(file[c]);
        ASSERT_NE(expected, WORD_BREAK_NAMES.end()) << "unknown class " << file[c];
        ASSERT_EQ(word_break(c), expected->second) << std::hex << "U+" << uint32_t(c);
    }
}

TEST(WordBreak, AsciiTableEqualsLookup) {
    // The bound is the table's own size, so the loop follows the table if it grows or shrinks.
    for (char32_t c = 0; c < ASCII_WORD_BREAK.size(); ++c) {
        EXPECT_EQ(ASCII_WORD_BREAK[c], word_break(c)) << uint32_t(c);
    }
}

struct ClassCase {
    char32_t c;
    WordBreak expected;
    const char* why;
};

// These expectations are written by hand, so they hold even if table and data file were wrong
// together. Some rows sit on either side of a storage boundary, such as U+0FFF and U+1000. Others
// have a class that changed since Unicode 13.0 and so expose stale data. A change of Unicode
// version can move both kinds.
TEST(WordBreak, EdgeCases) {
    const ClassCase cases[] = {
        {U'A', WordBreak::ALetter, "letter"},
        {U'0', WordBreak::Numeric, "digit"},
        {U'_', WordBreak::ExtendNumLet, "low line"},
        {U'.', WordBreak::MidNumLet, "full stop"},
        {U':', WordBreak::MidLetter, "colon"},
        {U',', WordBreak::MidNum, "comma"},
        {U'\'', WordBreak::Single_Quote, "apostrophe"},
        {U'"', WordBreak::Double_Quote, "quotation mark"},
        {U' ', WordBreak::WSegSpace, "space, stored as 22"},
        {0x200D, WordBreak::ZWJ, "zero width joiner, stored as 21"},
        {0x0009, WordBreak::Other, "tab"},
        {0x000B, WordBreak::Newline, "vertical tab"},
        {0x0085, WordBreak::Newline, "next line"},
        {0x00A0, WordBreak::Other, "no-break space"},
        {0x2007, WordBreak::Other, "figure space"},
        {0x202F, WordBreak::ExtendNumLet, "narrow no-break space"},
        {0x3000, WordBreak::WSegSpace, "ideographic space"},
        {0xE01EF, WordBreak::Extend, "last variation selector, last non-Other below high_start"},
        {0xE01F0, WordBreak::Other, "just after it"},
        {0xE0200, WordBreak::Other, "high_start"},
        {0x10FFFF, WordBreak::Other, "last code point"},
        {0x0600, WordBreak::Numeric, "Format in Unicode 13.0"},
        {0x070F, WordBreak::ALetter, "Format in Unicode 13.0"},
        {0x00B8, WordBreak::ALetter, "cedilla, Other in Unicode 13.0"},
        {0xFE10, WordBreak::Other, "MidNum in Unicode 13.0"},
        {0xFE13, WordBreak::MidLetter, "presentation form colon"},
        {0x3042, WordBreak::Other, "Hiragana"},
        {0x4E00, WordBreak::Other, "Han"},
        {0x0E01, WordBreak::Other, "Thai"},
        {0x30A2, WordBreak::Katakana, "Katakana"},
        {0x05D0, WordBreak::Hebrew_Letter, "alef"},
        {0xAC00, WordBreak::ALetter, "Hangul syllable"},
        {0x1F1E6, WordBreak::Regional_Indicator, "regional indicator A"},
        {0x11DB0, WordBreak::ALetter, "letter of a script new in 17.0"},
        {0x0FFF, WordBreak::Other, "last direct code point"},
        {0x1000, WordBreak::Other, "first three-level code point, Myanmar ka"},
        {0x1031, WordBreak::Extend, "Myanmar vowel sign e"},
    };
    for (const ClassCase& k : cases) {
        EXPECT_EQ(word_break(k.c), k.expected) << std::hex << "U+" << uint32_t(k.c) << " " << k.why;
    }
}

TEST(WordBreak, StoredValuesTranslate) {
    // Stored values 0 to 16 equal the enumerator's own number, so a cast gives the expected class.
    for (uint8_t v = 0; v <= 16; ++v) EXPECT_EQ(detail::translate_word_break(v), WordBreak(v));
    // After the gap at 17 to 20, the two remaining values are compared with named classes, so the
    // enumerators need not be numbered 21 and 22.
    EXPECT_EQ(detail::translate_word_break(21), WordBreak::ZWJ);
    EXPECT_EQ(detail::translate_word_break(22), WordBreak::WSegSpace);
}

TEST(WordBreak, RetiredOrUnknownStoredValueIsInternalError) {
    // The gap between the valid values, the first two values above them, and the largest a byte
    // can hold.
    for (const uint8_t v : {17, 18, 19, 20, 23, 24, 255}) {
        try {
            // A normal return reaches ADD_FAILURE, which is not fatal, so the remaining values are
            // still tried. The try block is used because the message is compared as well as the
            // type.
            detail::translate_word_break(v);
            ADD_FAILURE() << "no error for stored value " << int(v);
        } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), "internal error: entered unreachable code");
        }
    }
}

// A trie whose direct block 0 holds the retired value 17 at U+0005 and whose three-level part is
// one shared block holding 18 (E_Base_GAZ) everywhere: both paths of the lookup reach the check.
TEST(WordBreak, BadValueInTrieIsInternalError) {
    // With every direct entry zero, all direct code points share data block 0.
    std::vector<uint16_t> index(cptrie::FAST_INDEX_LENGTH, 0);
    // The argument is computed before the push, so it is the offset just past this entry, where
    // the index-2 block begins.
    index.push_back(uint16_t(index.size() + 1));                              // index-1: one entry
    // The index-2 block is not yet appended, so its length is added to get the offset where the
    // index-3 block will start.
    const uint16_t index_3 = uint16_t(index.size() + cptrie::INDEX_2_BLOCK_LENGTH);
    index.insert(index.end(), cptrie::INDEX_2_BLOCK_LENGTH, index_3);        // index-2 block
    // Each index-3 entry holds the offset just past data block 0, which is where the block of 18s
    // is appended below.
    index.insert(index.end(), cptrie::INDEX_3_BLOCK_LENGTH, uint16_t(cptrie::FAST_DATA_BLOCK_LENGTH));
    std::vector<uint8_t> data(cptrie::FAST_DATA_BLOCK_LENGTH, 0);
    data[5] = 17;
    data.insert(data.end(), cptrie::SMALL_DATA_BLOCK_LENGTH, 18);
    data.push_back(0);  // high value
    data.push_back(0);  // error value
    const CodePointTrie<uint8_t> bad{index, data, {cptrie::CP_PER_INDEX_1_ENTRY, 0, 0x7FFF, 0xFFFFF}, 0};
    // ASSERT, because the lookups below are meaningful only on a trie whose blocks lie inside its
    // data.
    ASSERT_TRUE(bad.fast_blocks_in_bounds());

    // Two good lookups show that the trie itself is readable: U+0004 is the zero beside the bad
    // value, and the first code point past the single index-1 entry takes the high value 0.
    EXPECT_EQ(detail::word_break_in(bad, 4), WordBreak::Other);
    EXPECT_EQ(detail::word_break_in(bad, cptrie::CP_PER_INDEX_1_ENTRY), WordBreak::Other);
    // U+0005 takes the direct path to 17; the other two take the three-level path to 18.
    for (const char32_t c : {char32_t{5}, char32_t{0x1000}, char32_t{0x3FFF}}) {
        EXPECT_THROW(detail::word_break_in(bad, c), InternalError) << std::hex << uint32_t(c);
    }
}

// The expected set is built from the data files. U+1FC00 belongs as an unassigned pictograph,
// while U+2605 is pictographic but assigned and not an emoji, so it does not.
TEST(EmojiPictographic, EqualsDefinitionForEveryCodePoint) {
    const std::vector<bool> members = testing::ucd_emoji_pictographic_definition();
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        ASSERT_EQ(EMOJI_PICTOGRAPHIC.contains(c), members[c]) << std::hex << "U+" << uint32_t(c);
    }
}

// The list is flat, with an inclusive start and end for each range: 312 entries make 156 ranges,
// and U+00A9 alone is stored as both ends of the first. Entry 156 is the midpoint, 312 / 2, and
// being even it is a range start. New Unicode data can change all these numbers.
TEST(EmojiPictographic, ShapeOfTheList) {
    EXPECT_EQ(EMOJI_PICTOGRAPHIC.size(), 312u);
    EXPECT_EQ(EMOJI_PICTOGRAPHIC.entry(156), char32_t{0x2934});  // where the first search step lands
    EXPECT_EQ(EMOJI_PICTOGRAPHIC.ranges().size(), 156u);
    EXPECT_EQ(*EMOJI_PICTOGRAPHIC.ranges().begin(), (CodePointInclusiveRange{0x00A9, 0x00A9}));
}

// Members are paired with near misses: U+2934 and U+2935 are in and U+2936 is out, which checks
// that a range's end is inclusive at the search's first landing point.
TEST(EmojiPictographic, EdgeCases) {
    const std::pair<char32_t, bool> cases[] = {
        {0x00A9, true},    // copyright sign, first entry
        {0x1F004, true},   // mahjong red dragon, the one emoji among the tiles
        {0x1F600, true},   // grinning face
        {0x1FC00, true},   // unassigned, reserved for pictographs
        {0x1FFFD, true},   // last member
        {0x2934, true},    // entry 156
        {0x2935, true},
        {0x2936, false},
        {0x00AA, false},   // just after the first range
        {0x0023, false},   // number sign: Emoji but not Extended_Pictographic
        {0x2605, false},   // black star: pictographic, not emoji
        {0x2654, false},   // chess king
        {0x1F000, false},  // mahjong tile east wind
        {0x1FA00, false},  // chess symbol block
        {0x1F1E6, false},  // regional indicator
        {0x1F3FB, false},  // skin tone modifier
        {0x1FFFE, false},  // just after the last member
        {0x0000, false},
        {0x10FFFF, false},
    };
    for (const auto& [c, member] : cases) {
        EXPECT_EQ(EMOJI_PICTOGRAPHIC.contains(c), member) << std::hex << "U+" << uint32_t(c);
    }
}

}  // namespace
}  // namespace snippet
