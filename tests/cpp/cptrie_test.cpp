// CodePointTrie: layout invariants of the generated tries, get_range against get over the whole
// code space, and hand-made tries for the paths no generated table takes (18-bit index-3 entries,
// damaged indexes, a trie that breaks the small layout).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "codepointtrie/cptrie.hpp"
#include "uax29/word/properties.hpp"

namespace snippet {
namespace {

using cptrie::MAX_CODE_POINT;

// get_range from every run start reproduces get exactly: each range is uniform, maximal, and the
// ranges tile the code space.
template <typename Value>
void expect_ranges_tile_code_space(const CodePointTrie<Value>& trie) {
    char32_t next = 0;
    while (next <= MAX_CODE_POINT) {
        const std::optional<CodePointRange<Value>> r = trie.get_range(next);
        ASSERT_TRUE(r.has_value()) << std::hex << "U+" << uint32_t(next);
        ASSERT_EQ(r->start, next);
        ASSERT_GE(r->end, r->start);
        ASSERT_LE(r->end, MAX_CODE_POINT);
        for (char32_t c = r->start; c <= r->end; ++c) {
            ASSERT_EQ(trie.get(c), r->value) << std::hex << "U+" << uint32_t(c) << " in range from U+" << uint32_t(next);
        }
        if (r->end < MAX_CODE_POINT) {
            ASSERT_NE(trie.get(r->end + 1), r->value) << std::hex << "range not maximal at U+" << uint32_t(r->end);
        }
        next = r->end + 1;
    }
    EXPECT_FALSE(trie.get_range(MAX_CODE_POINT + 1).has_value());
    EXPECT_FALSE(trie.get_range(0xFFFFFFFF).has_value());
}

// get_range from starts inside runs and on block edges, against a plain scan with get.
template <typename Value>
void expect_ranges_from_any_start(const CodePointTrie<Value>& trie) {
    std::vector<char32_t> starts;
    for (char32_t c = 0; c <= MAX_CODE_POINT; c += 4099) starts.push_back(c);
    for (const char32_t edge : {0x3Fu, 0x40u, 0xFFFu, 0x1000u, 0x1001u, 0x11FFu, 0x1200u, 0x3FFFu, 0x4000u}) {
        starts.push_back(edge);
    }
    starts.push_back(trie.header.high_start - 1);
    starts.push_back(MAX_CODE_POINT);
    for (const char32_t start : starts) {
        const Value v = trie.get(start);
        char32_t end = start;
        while (end < MAX_CODE_POINT && trie.get(end + 1) == v) ++end;
        EXPECT_EQ(trie.get_range(start), (CodePointRange<Value>{start, end, v})) << std::hex << "U+" << uint32_t(start);
    }
}

// The invariants get and get_range rely on, which the generated tables must have.
template <typename Value>
void expect_small_layout(const CodePointTrie<Value>& trie, char32_t high_start, Value null_value, Value high_value) {
    const CodePointTrieHeader& h = trie.header;
    EXPECT_EQ(h.high_start, high_start);
    EXPECT_EQ(h.high_start % cptrie::CP_PER_INDEX_2_ENTRY, 0u);
    EXPECT_GT(h.high_start, cptrie::SMALL_LIMIT);
    EXPECT_EQ(h.null_value, null_value);
    EXPECT_TRUE(trie.fast_blocks_in_bounds());
    ASSERT_GE(trie.data.size(), 2u);
    EXPECT_EQ(trie.high_value(), high_value);
    EXPECT_EQ(trie.data.back(), trie.error_value);

    ASSERT_LE(size_t{h.null_data_block} + cptrie::SMALL_DATA_BLOCK_LENGTH, trie.data.size());
    for (uint32_t k = 0; k < cptrie::SMALL_DATA_BLOCK_LENGTH; ++k) {
        EXPECT_EQ(trie.data[h.null_data_block + k], null_value) << k;
    }
    // A direct block may share the null block only if the null block is that long.
    for (uint32_t i = 0; i < cptrie::FAST_INDEX_LENGTH; ++i) {
        if (trie.index[i] != h.null_data_block) continue;
        for (uint32_t k = 0; k < cptrie::FAST_DATA_BLOCK_LENGTH; ++k) {
            EXPECT_EQ(trie.data[h.null_data_block + k], null_value) << "direct block " << i;
        }
    }
    ASSERT_EQ(h.null_index_block & cptrie::INDEX_3_18BIT_FLAG, 0);
    ASSERT_LE(size_t{h.null_index_block} + cptrie::INDEX_3_BLOCK_LENGTH, trie.index.size());
    for (uint32_t k = 0; k < cptrie::INDEX_3_BLOCK_LENGTH; ++k) {
        EXPECT_EQ(trie.index[h.null_index_block + k], h.null_data_block) << k;
    }
    const size_t index_1_length = (h.high_start + cptrie::CP_PER_INDEX_1_ENTRY - 1) / cptrie::CP_PER_INDEX_1_ENTRY;
    EXPECT_GE(trie.index.size(), cptrie::INDEX_1_OFFSET + index_1_length);
}

TEST(CodePointTrie, WordBreakTrieLayout) {
    expect_small_layout<uint8_t>(WORD_BREAK_TRIE, 0xE0200, 0, 0);
    EXPECT_EQ(WORD_BREAK_TRIE.error_value, 0);
}

TEST(CodePointTrie, ScriptTrieLayout) {
    expect_small_layout<uint16_t>(SCRIPT_TRIE, 0xE0200, SCRIPT_UNKNOWN, SCRIPT_UNKNOWN);
}

TEST(CodePointTrie, GeneralCategoryTrieLayout) {
    expect_small_layout<uint8_t>(GENERAL_CATEGORY_TRIE, 0x110000, 0, 0);
}

TEST(CodePointTrie, WordBreakRangesAgreeWithGet) {
    expect_ranges_tile_code_space(WORD_BREAK_TRIE);
    expect_ranges_from_any_start(WORD_BREAK_TRIE);
}

TEST(CodePointTrie, ScriptRangesAgreeWithGet) {
    expect_ranges_tile_code_space(SCRIPT_TRIE);
    expect_ranges_from_any_start(SCRIPT_TRIE);
}

TEST(CodePointTrie, GeneralCategoryRangesAgreeWithGet) {
    expect_ranges_tile_code_space(GENERAL_CATEGORY_TRIE);
    expect_ranges_from_any_start(GENERAL_CATEGORY_TRIE);
}

TEST(CodePointTrie, RangeAtOrAboveHighStartIsTheHighRange) {
    const char32_t high_start = WORD_BREAK_TRIE.header.high_start;
    EXPECT_EQ(WORD_BREAK_TRIE.get_range(high_start), (CodePointRange<uint8_t>{high_start, MAX_CODE_POINT, 0}));
    EXPECT_EQ(WORD_BREAK_TRIE.get_range(MAX_CODE_POINT), (CodePointRange<uint8_t>{MAX_CODE_POINT, MAX_CODE_POINT, 0}));
    // The run of Other before high_start joins the high range.
    EXPECT_EQ(WORD_BREAK_TRIE.get_range(0xE01F0), (CodePointRange<uint8_t>{0xE01F0, MAX_CODE_POINT, 0}));
    // No high range: the last run ends with the private-use plane, then the noncharacters.
    EXPECT_EQ(GENERAL_CATEGORY_TRIE.get_range(0x100000), (CodePointRange<uint8_t>{0x100000, 0x10FFFD, 17}));
    EXPECT_EQ(GENERAL_CATEGORY_TRIE.get_range(0x10FFFE), (CodePointRange<uint8_t>{0x10FFFE, MAX_CODE_POINT, 0}));
}

// Builds index and data for hand-made tries: 64 direct entries naming one zero block.
struct HandMade {
    std::vector<uint16_t> index = std::vector<uint16_t>(cptrie::FAST_INDEX_LENGTH, 0);
    std::vector<uint8_t> data = std::vector<uint8_t>(cptrie::FAST_DATA_BLOCK_LENGTH, 0);

    CodePointTrie<uint8_t> trie(uint32_t high_start, uint8_t error_value) const {
        return {index, data, {high_start, 0, 0x7FFF, 0xFFFFF}, error_value};
    }
};

TEST(CodePointTrie, EighteenBitIndex3Entries) {
    // One index-3 block in the 18-bit form for U+1000..U+11FF; its entries use all four values of
    // the two high bits. Everything else names the direct zero block through a 16-bit block.
    std::array<uint32_t, cptrie::INDEX_3_BLOCK_LENGTH> entries{};
    for (uint32_t i3 = 0; i3 < entries.size(); ++i3) entries[i3] = (i3 & 3) << 16 | (0x100 + 16 * i3);
    HandMade m;
    m.index.push_back(uint16_t(cptrie::INDEX_1_OFFSET + 1));  // index-1 entry for U+0000..U+3FFF
    const uint16_t wide = uint16_t(m.index.size() + cptrie::INDEX_2_BLOCK_LENGTH);
    const uint16_t narrow = uint16_t(wide + cptrie::INDEX_3_BLOCK_LENGTH / 8 * 9);
    for (uint32_t i2 = 0; i2 < cptrie::INDEX_2_BLOCK_LENGTH; ++i2) {
        m.index.push_back(i2 == (0x1000 >> cptrie::SHIFT_2) ? uint16_t(wide | cptrie::INDEX_3_18BIT_FLAG) : narrow);
    }
    for (uint32_t g = 0; g < entries.size(); g += 8) {
        uint16_t high = 0;
        for (uint32_t j = 0; j < 8; ++j) high = uint16_t(high | (entries[g + j] >> 16) << (14 - 2 * j));
        m.index.push_back(high);
        for (uint32_t j = 0; j < 8; ++j) m.index.push_back(uint16_t(entries[g + j] & 0xFFFF));
    }
    m.index.insert(m.index.end(), cptrie::INDEX_3_BLOCK_LENGTH, 0);
    m.data.resize(0x30300);
    for (uint32_t p = cptrie::FAST_DATA_BLOCK_LENGTH; p < m.data.size(); ++p) m.data[p] = uint8_t((p * 2654435761u) >> 24);
    m.data.push_back(0xAA);  // high value
    m.data.push_back(0xEE);  // error value
    const CodePointTrie<uint8_t> trie = m.trie(0x4000, 0xFF);

    for (char32_t c = 0x1000; c < 0x1200; ++c) {
        ASSERT_EQ(trie.get(c), m.data[entries[(c >> 4) & 31] + (c & 15)]) << std::hex << "U+" << uint32_t(c);
    }
    EXPECT_EQ(trie.get(0x1200), 0);
    EXPECT_EQ(trie.get(0x3FFF), 0);
    EXPECT_EQ(trie.get(0x4000), 0xAA);
    expect_ranges_tile_code_space(trie);
}

TEST(CodePointTrie, DamagedIndexGivesErrorValues) {
    // U+1000..U+3FFF: index-3 entries name a data position past `data`: error_value.
    // U+4000..U+7FFF: the index-1 entry points past `index`: the last data entry.
    HandMade m;
    m.index.push_back(uint16_t(cptrie::INDEX_1_OFFSET + 2));
    m.index.push_back(0xFFFF);
    const uint16_t index_3 = uint16_t(m.index.size() + cptrie::INDEX_2_BLOCK_LENGTH);
    m.index.insert(m.index.end(), cptrie::INDEX_2_BLOCK_LENGTH, index_3);
    m.index.insert(m.index.end(), cptrie::INDEX_3_BLOCK_LENGTH, 0xFFF0);
    m.data.push_back(5);  // high value
    m.data.push_back(7);  // last entry, read after a failed index read
    const CodePointTrie<uint8_t> trie = m.trie(0x8000, 9);

    const CodePointRange<uint8_t> expected[] = {
        {0x0000, 0x0FFF, 0}, {0x1000, 0x3FFF, 9}, {0x4000, 0x7FFF, 7}, {0x8000, MAX_CODE_POINT, 5}};
    for (const CodePointRange<uint8_t>& r : expected) {
        EXPECT_EQ(trie.get(r.start), r.value);
        EXPECT_EQ(trie.get(r.end), r.value);
        EXPECT_EQ(trie.get_range(r.start), r);
    }
    expect_ranges_tile_code_space(trie);

    // Nothing to read at all: every lookup is error_value.
    const CodePointTrie<uint8_t> empty{{}, {}, {0x8000, 0, 0, 0}, 3};
    for (const char32_t c : {0x0u, 0xFFFu, 0x1000u, 0x8000u, 0x10FFFFu}) EXPECT_EQ(empty.get(c), 3) << uint32_t(c);
    EXPECT_FALSE(empty.fast_blocks_in_bounds());
}

TEST(CodePointTrie, HighStartNotAboveSmallLimitIsInternalError) {
    // Direct blocks 0..62 share a block with a 4 at offset 0x20; block 63 (U+0FC0..U+0FFF) is zero.
    HandMade m;
    m.data[0x20] = 4;
    m.index[cptrie::FAST_INDEX_LENGTH - 1] = uint16_t(m.data.size());
    m.data.insert(m.data.end(), cptrie::FAST_DATA_BLOCK_LENGTH, 0);
    m.data.push_back(0);
    m.data.push_back(0);
    const CodePointTrie<uint8_t> bad = m.trie(cptrie::SMALL_LIMIT, 0);
    const std::string message =
        "assertion failed: code_point < self.header.high_start && self.header.high_start > SMALL_LIMIT";

    EXPECT_EQ(bad.get(0xFFF), 0);  // the direct part does not depend on high_start
    EXPECT_EQ(bad.get(0x20), 4);
    EXPECT_EQ(bad.get_range(0x20), (CodePointRange<uint8_t>{0x20, 0x20, 4}));
    EXPECT_EQ(bad.get_range(0x21), (CodePointRange<uint8_t>{0x21, 0x5F, 0}));
    for (const char32_t c : {0x1000u, 0x1234u, 0x10FFFFu}) {
        try {
            bad.get(c);
            ADD_FAILURE() << "no error for get " << std::hex << uint32_t(c);
        } catch (const InternalError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // A range that runs past U+0FFF needs the three-level part too.
    for (const char32_t start : {0xFA1u, 0xFFFu, 0x1000u}) {
        EXPECT_THROW(bad.get_range(start), InternalError) << std::hex << uint32_t(start);
    }
}

}  // namespace
}  // namespace snippet
