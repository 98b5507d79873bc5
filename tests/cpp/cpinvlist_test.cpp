// CodePointInversionList: entry decoding, the two membership rules on small hand-made lists, the
// ranges view, and the generic search against the unrolled one of EMOJI_PICTOGRAPHIC.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/internal_error.hpp"
#include "codepointinvlist/cpinvlist.hpp"
#include "uax29/word/properties.hpp"

namespace snippet {
namespace {

std::vector<uint8_t> encode(std::initializer_list<uint32_t> entries) {
    std::vector<uint8_t> bytes;
    for (const uint32_t e : entries) {
        bytes.push_back(uint8_t(e));
        bytes.push_back(uint8_t(e >> 8));
        bytes.push_back(uint8_t(e >> 16));
    }
    return bytes;
}

std::vector<CodePointInclusiveRange> collect(const CodePointInversionList& list) {
    std::vector<CodePointInclusiveRange> out;
    for (const CodePointInclusiveRange r : list.ranges()) out.push_back(r);
    return out;
}

TEST(CodePointInversionList, EntriesAreThreeBytesLittleEndian) {
    const uint8_t bytes[] = {0x12, 0x34, 0x05, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x11};
    const CodePointInversionList list{bytes};
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.entry(0), char32_t{0x053412});
    EXPECT_EQ(list.entry(1), char32_t{0x10FFFF});
    EXPECT_EQ(list.entry(2), char32_t{0x110000});
    EXPECT_THROW(list.entry(3), InternalError);
}

struct MembershipCase {
    char32_t c;
    bool member;
};

TEST(CodePointInversionList, MembershipRules) {
    // [0x41, 0x5B) and [0x61, 0x62) and [0x10FFFE, 0x110000).
    const std::vector<uint8_t> bytes = encode({0x41, 0x5B, 0x61, 0x62, 0x10FFFE, 0x110000});
    const CodePointInversionList list{bytes};
    const MembershipCase cases[] = {
        {0x00, false},     {0x40, false},   {0x41, true},      {0x5A, true},     {0x5B, false},
        {0x60, false},     {0x61, true},    {0x62, false},     {0x10FFFD, false}, {0x10FFFE, true},
        {0x10FFFF, true},  {0x110000, false},
    };
    for (const MembershipCase& k : cases) EXPECT_EQ(list.contains(k.c), k.member) << std::hex << uint32_t(k.c);
}

TEST(CodePointInversionList, OddLengthListEndsOpen) {
    // The last range has no end entry: its start is a member (equal entry at an even position),
    // what follows is not (an odd count below, but the list ends there).
    const std::vector<uint8_t> bytes = encode({5, 8, 12});
    const CodePointInversionList list{bytes};
    const MembershipCase cases[] = {{4, false}, {5, true}, {7, true}, {8, false}, {11, false}, {12, true}, {13, false}};
    for (const MembershipCase& k : cases) EXPECT_EQ(list.contains(k.c), k.member) << uint32_t(k.c);

    // Reading it as pairs stops at the missing end.
    auto it = list.ranges().begin();
    EXPECT_EQ(*it, (CodePointInclusiveRange{5, 7}));
    ++it;
    EXPECT_THROW(*it, InternalError);
}

TEST(CodePointInversionList, EmptyListContainsNothing) {
    const CodePointInversionList list{};
    EXPECT_EQ(list.size(), 0u);
    for (const char32_t c : {0x0u, 0x41u, 0x10FFFFu}) EXPECT_FALSE(list.contains(c));
    EXPECT_TRUE(collect(list).empty());
}

TEST(CodePointInversionList, RangesAreInclusivePairs) {
    const std::vector<uint8_t> bytes = encode({0x41, 0x5B, 0x61, 0x62, 0x10FFFE, 0x110000});
    const CodePointInversionList list{bytes};
    const std::vector<CodePointInclusiveRange> expected = {{0x41, 0x5A}, {0x61, 0x61}, {0x10FFFE, 0x10FFFF}};
    EXPECT_EQ(collect(list), expected);
    EXPECT_EQ(list.ranges().size(), 3u);
}

// The generic binary search and the fixed-step search of EMOJI_PICTOGRAPHIC must agree everywhere,
// and the IDEOGRAPHIC list must answer as its own ranges say.
TEST(CodePointInversionList, GenericSearchAgreesWithFixedSteps) {
    const CodePointInversionList& generic = EMOJI_PICTOGRAPHIC.list;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(generic.contains(c), EMOJI_PICTOGRAPHIC.contains(c)) << std::hex << "U+" << uint32_t(c);
    }
}

TEST(CodePointInversionList, ContainsAgreesWithRanges) {
    std::vector<bool> members(0x110000, false);
    for (const CodePointInclusiveRange r : IDEOGRAPHIC.ranges()) {
        for (char32_t c = r.first; c <= r.last; ++c) members[c] = true;
    }
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(IDEOGRAPHIC.contains(c), members[c]) << std::hex << "U+" << uint32_t(c);
    }
}

}  // namespace
}  // namespace snippet
