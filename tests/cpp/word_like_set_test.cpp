// The word-like set and its three source tables against the Unicode files, read by the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "uax29/word/properties.hpp"
#include "ucd_file.hpp"

namespace snippet {
namespace {

using testing::UCD_CODE_POINT_COUNT;

// Membership is recomputed here from the parsed Unicode files, and a code point belongs if at
// least one of four conditions holds: a specific script, category No, Ideographic, or the
// pictographic definition. The loop visits each value below UCD_CODE_POINT_COUNT, so gaps between
// ranges are checked as strictly as the ranges themselves.
TEST(WordLikeSet, EqualsUnionOfItsDefinitionsForEveryCodePoint) {
    const testing::UcdProperty script("Scripts.txt", "Unknown");
    const testing::UcdProperty category("extracted/DerivedGeneralCategory.txt", "Cn");
    const std::vector<bool> ideographic = testing::ucd_binary_property("PropList.txt", "Ideographic");
    const std::vector<bool> pictographic = testing::ucd_emoji_pictographic_definition();
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        const std::string& sc = script[c];
        // The three excluded names do not rule a code point out, they only fail to admit it.
        // U+00B2 is Common yet still belongs because its category is No, while U+0030 is Common
        // and Nd and stays outside.
        const bool specific = sc != "Common" && sc != "Inherited" && sc != "Unknown";
        const bool expected = specific || category[c] == "No" || ideographic[c] || pictographic[c];
        // ASSERT stops at the first mismatch, since one shifted range edge could otherwise print
        // thousands of failures. The cast to uint32_t makes the stream print a hex number.
        ASSERT_EQ(WORD_LIKE_SET.contains(c), expected) << std::hex << "U+" << uint32_t(c) << " " << sc;
    }
}

TEST(WordLikeSet, ShapeOfTheRanges) {
    const std::span<const WordLikeRange> ranges = WORD_LIKE_SET.ranges();
    // This has to be an ASSERT placed first: front() and back() on an empty span are undefined
    // behaviour.
    ASSERT_EQ(ranges.size(), 865u);
    EXPECT_EQ(ranges.front(), (WordLikeRange{0x41, 0x5A}));
    EXPECT_EQ(ranges.back(), (WordLikeRange{0x31350, 0x33479}));
    uint64_t covered = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        // The sum below relies on this order, because the subtraction is unsigned and would wrap
        // if start were greater than end.
        ASSERT_LE(ranges[i].start, ranges[i].end) << i;
        if (i > 0) {
            // At least one non-member must separate neighbours, so the list is sorted and fully
            // merged. After a range ending at 0x5A the next may start at 0x5C at the earliest; a
            // start of 0x5B should have been joined to it. Widening to 64 bits keeps the addition
            // from wrapping.
            ASSERT_GE(uint64_t{ranges[i].start}, uint64_t{ranges[i - 1].end} + 2) << "overlap or adjacent at " << i;
        }
        // Both ends are inclusive, hence the 1: 0x41 to 0x5A counts 26 code points.
        covered += ranges[i].end - ranges[i].start + 1;
    }
    // The total catches a moved inner edge that leaves the range count and the outer ranges
    // unchanged.
    EXPECT_EQ(covered, 153404u);
}

// The set is constant data: the compiler can answer from it, so no run-time step builds it.
static_assert(WORD_LIKE_SET.contains(0x4E00) && !WORD_LIKE_SET.contains(0x3001));
// A change in the number of ranges breaks the build here, before the run-time shape test can
// report it, so both counts must be updated together.
static_assert(WORD_LIKE_SET.ranges().size() == 865);

// The text in why is only printed when a case fails; it takes no part in the check.
struct MemberCase {
    char32_t c;
    bool member;
    const char* why;
};

// These expectations are written by hand and need no Unicode file, so they still hold the set to
// known answers if the file parsing goes wrong.
TEST(WordLikeSet, EdgeCases) {
    const MemberCase cases[] = {
        {0x00AA, true, "feminine ordinal, Latin"},
        {0x3042, true, "Hiragana"},
        {0x4E00, true, "Han"},
        {0x0E01, true, "Thai letter"},
        {0x0E31, true, "Thai vowel sign"},
        {0x2E80, true, "Han radical"},
        {0x3005, true, "iteration mark, Han"},
        {0x16FE2, true, "Old Chinese hook mark"},
        {0x00B2, true, "superscript two: No, Common"},
        {0x00B9, true, "superscript one"},
        {0x00BC, true, "vulgar fraction one quarter"},
        {0x2070, true, "superscript zero"},
        {0x2460, true, "circled digit one"},
        {U'A', true, "ASCII letter, Latin"},
        {U'z', true, "ASCII letter, Latin"},
        {U'0', false, "ASCII digit: Nd, Common"},
        {U'9', false, "ASCII digit"},
        {0x3006, true, "ideographic closing mark: Ideographic, Common"},
        {0x00A9, true, "copyright sign, pictographic"},
        {0x2139, true, "information source, pictographic"},
        {0x1F600, true, "grinning face"},
        {0x0300, false, "combining grave, Inherited"},
        {0x0951, false, "Devanagari stress sign, Inherited"},
        {0x200D, false, "ZWJ, Inherited"},
        {0x3000, false, "ideographic space, Common"},
        {0x3001, false, "ideographic comma, Common"},
        {0x30FC, false, "prolonged sound mark, Common"},
        {0x30A0, false, "Katakana-Hiragana double hyphen, Common"},
        {0x20AC, false, "euro sign"},
        {0x2605, false, "black star: pictographic, not emoji"},
        {0x1F1E6, false, "regional indicator"},
        {0x1F3FB, false, "skin tone modifier"},
        {0xE000, false, "private use"},
        {0xF0000, false, "private use plane"},
        {0xD800, false, "surrogate"},
        {0x10FFFF, false, "noncharacter"},
        {0x33479, true, "last member"},
        {0x3347A, false, "just after it"},
    };
    for (const MemberCase& k : cases) {
        // EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(WORD_LIKE_SET.contains(k.c), k.member) << std::hex << "U+" << uint32_t(k.c) << " " << k.why;
    }
}

// Only Common, Inherited and Unknown have fixed numbers; every other script must get one number of
// its own, shared by all of its code points.
TEST(ScriptTrie, EqualsScriptsFile) {
    // A file of another Unicode version stops the test here, instead of showing up later as a
    // puzzling script mismatch.
    ASSERT_NE(testing::ucd_first_line("Scripts.txt").find(testing::UCD_VERSION), std::string::npos);
    const testing::UcdProperty script("Scripts.txt", "Unknown");
    const std::map<std::string, uint16_t> fixed = {
        {"Common", SCRIPT_COMMON}, {"Inherited", SCRIPT_INHERITED}, {"Unknown", SCRIPT_UNKNOWN}};
    EXPECT_EQ(SCRIPT_COMMON, 0);
    EXPECT_EQ(SCRIPT_INHERITED, 1);
    EXPECT_EQ(SCRIPT_UNKNOWN, 103);
    // Together the two maps prove a one-to-one match: number_of finds a script split over several
    // numbers, and name_of finds a number used for several scripts.
    std::map<std::string, uint16_t> number_of;
    std::map<uint16_t, std::string> name_of;
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        const std::string& name = script[c];
        const uint16_t value = SCRIPT_TRIE.get(c);
        const auto f = fixed.find(name);
        if (f != fixed.end()) {
            ASSERT_EQ(value, f->second) << std::hex << "U+" << uint32_t(c) << " " << name;
            // Skipping the rest keeps the three fixed scripts out of both maps and away from the
            // is_specific_script check, which they are not meant to pass.
            continue;
        }
        ASSERT_TRUE(is_specific_script(value)) << std::hex << "U+" << uint32_t(c) << " " << name;
        // emplace leaves an existing entry alone and returns it, so n->second is the number first
        // seen for this name. Whatever U+0041 gets for Latin, U+00AA must get too.
        const auto [n, new_name] = number_of.emplace(name, value);
        ASSERT_EQ(n->second, value) << std::hex << "U+" << uint32_t(c) << " " << name << " has two numbers";
        const auto [s, new_value] = name_of.emplace(value, name);
        ASSERT_EQ(s->second, name) << "number " << value << " shared by two scripts";
    }
}

TEST(GeneralCategoryTrie, EqualsDerivedGeneralCategoryFile) {
    // The position in this list is the expected trie value, so the order matters: Cn is 0 and No
    // is 11.
    const char* const numbering[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd",
                                     "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf", "Co", "Cs", "Pd",
                                     "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf"};
    std::map<std::string, uint8_t> number;
    for (uint8_t i = 0; i < std::size(numbering); ++i) number[numbering[i]] = i;
    EXPECT_EQ(GENERAL_CATEGORY_OTHER_NUMBER, number.at("No"));
    const testing::UcdProperty category("extracted/DerivedGeneralCategory.txt", "Cn");
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        // at() throws for a category name absent from the list, where operator[] would insert 0
        // and make it look like Cn.
        ASSERT_EQ(GENERAL_CATEGORY_TRIE.get(c), number.at(category[c])) << std::hex << "U+" << uint32_t(c);
    }
}

TEST(Ideographic, EqualsPropList) {
    const std::vector<bool> ideographic = testing::ucd_binary_property("PropList.txt", "Ideographic");
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        ASSERT_EQ(IDEOGRAPHIC.contains(c), ideographic[c]) << std::hex << "U+" << uint32_t(c);
    }
    // The literal list pins how the ranges are divided, which contains() cannot show: splitting
    // 0x3006 to 0x3007 in two would pass the loop above but fail here.
    const std::vector<CodePointInclusiveRange> expected = {
        {0x3006, 0x3007},   {0x3021, 0x3029},   {0x3038, 0x303A},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
        {0xF900, 0xFA6D},   {0xFA70, 0xFAD9},   {0x16FE4, 0x16FE4}, {0x16FF2, 0x16FF6}, {0x17000, 0x18CD5},
        {0x18CFF, 0x18D1E}, {0x18D80, 0x18DF2}, {0x1B170, 0x1B2FB}, {0x20000, 0x2A6DF}, {0x2A700, 0x2B81D},
        {0x2B820, 0x2CEAD}, {0x2CEB0, 0x2EBE0}, {0x2EBF0, 0x2EE5D}, {0x2F800, 0x2FA1D}, {0x30000, 0x3134A},
        {0x31350, 0x33479},
    };
    std::vector<CodePointInclusiveRange> ranges;
    for (const CodePointInclusiveRange r : IDEOGRAPHIC.ranges()) ranges.push_back(r);
    EXPECT_EQ(ranges, expected);
}

}  // namespace
}  // namespace snippet
