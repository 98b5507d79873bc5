// CodePointTrie: a read-only map from code point to a small unsigned value.
//
// The trie splits the code space in two. Below SMALL_LIMIT (U+1000) a code point is looked up
// directly: the first FAST_INDEX_LENGTH entries of `index` give, for each block of 64 code points,
// the position in `data` of that block's first value, so a lookup is two dependent reads. From
// SMALL_LIMIT up to `header.high_start` the lookup goes through three index levels:
//
//   index-1  one entry per 16384 code points, starting at entry FAST_INDEX_LENGTH; each names an
//            index-2 block (an offset into `index`);
//   index-2  blocks of 32 entries (bits 9..13 of the code point), each naming an index-3 block;
//            bit 15 set means that index-3 block has 18-bit entries;
//   index-3  blocks of 32 entries (bits 4..8), each the position in `data` of a 16-value block
//            (bits 0..3). The 18-bit form packs 8 entries in 9 words: one word of high bits
//            (bits 16..17 of entry j in bits 15-2j and 14-2j), then the 8 low halves.
//
// Every code point at or above `high_start` has the high value, stored second to last in `data`;
// the last entry of `data` is the error value returned when an index read falls outside `index`.
// Equal blocks are shared, and one index-3 block (`null_index_block`) and one data block
// (`null_data_block`) stand for code points that all have `null_value`, which lets get_range pass
// over large uniform areas without reading their values.
//
// Costs: get is two reads below U+1000, at most four index reads (five in the 18-bit form) and one
// data read above; nothing allocates. get_range walks block by block. The structure only views
// constant arrays (usually generated data in the module image); any number of threads may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/internal_error.hpp"
#include "generated/code_point_trie_layout.hpp"

namespace snippet {

namespace cptrie {

inline constexpr char32_t MAX_CODE_POINT = 0x10FFFF;
inline constexpr char32_t CODE_POINT_LIMIT = MAX_CODE_POINT + 1;

// The layout's own numbers come from the builder (tools/tablegen/trie_builder.py, through the
// generated layout header); everything else is derived here and checked against the builder's
// derivation at the end of this namespace.
namespace built = generated::trie_layout;

// Direct (fast) part: 64-value blocks below SMALL_LIMIT.
inline constexpr unsigned FAST_SHIFT = built::FAST_SHIFT;
inline constexpr uint32_t FAST_DATA_BLOCK_LENGTH = uint32_t{1} << FAST_SHIFT;
inline constexpr uint32_t FAST_DATA_MASK = FAST_DATA_BLOCK_LENGTH - 1;
inline constexpr char32_t SMALL_LIMIT = built::SMALL_LIMIT;
inline constexpr char32_t SMALL_MAX = SMALL_LIMIT - 1;
inline constexpr uint32_t FAST_INDEX_LENGTH = SMALL_LIMIT >> FAST_SHIFT;

// Three-level part. Each shift is the number of code point bits below that level.
inline constexpr unsigned SHIFT_3 = built::SHIFT_3;
inline constexpr unsigned SHIFT_2 = built::SHIFT_2;
inline constexpr unsigned SHIFT_1 = built::SHIFT_1;
inline constexpr uint32_t INDEX_1_OFFSET = FAST_INDEX_LENGTH;
inline constexpr uint32_t INDEX_2_BLOCK_LENGTH = uint32_t{1} << (SHIFT_1 - SHIFT_2);
inline constexpr uint32_t INDEX_2_MASK = INDEX_2_BLOCK_LENGTH - 1;
inline constexpr uint32_t INDEX_3_BLOCK_LENGTH = uint32_t{1} << (SHIFT_2 - SHIFT_3);
inline constexpr uint32_t INDEX_3_MASK = INDEX_3_BLOCK_LENGTH - 1;
inline constexpr uint32_t SMALL_DATA_BLOCK_LENGTH = uint32_t{1} << SHIFT_3;
inline constexpr uint32_t SMALL_DATA_MASK = SMALL_DATA_BLOCK_LENGTH - 1;
inline constexpr char32_t CP_PER_INDEX_1_ENTRY = char32_t{1} << SHIFT_1;
inline constexpr char32_t CP_PER_INDEX_2_ENTRY = char32_t{1} << SHIFT_2;

// The 18-bit index-3 form: groups of 8 entries, each group one word of high bits plus 8 low words.
inline constexpr uint16_t INDEX_3_18BIT_FLAG = built::INDEX_3_18BIT_FLAG;
inline constexpr uint16_t INDEX_OFFSET_MASK = INDEX_3_18BIT_FLAG - 1;
inline constexpr unsigned INDEX_3_GROUP_SHIFT = built::INDEX_3_GROUP_SHIFT;
inline constexpr uint32_t INDEX_3_GROUP_ENTRIES = uint32_t{1} << INDEX_3_GROUP_SHIFT;
inline constexpr uint32_t INDEX_3_GROUP_MASK = INDEX_3_GROUP_ENTRIES - 1;
inline constexpr uint32_t INDEX_3_GROUP_WORDS = INDEX_3_GROUP_ENTRIES + 1;
inline constexpr uint32_t INDEX_3_18BIT_HIGH_MASK = built::INDEX_3_18BIT_HIGH_MASK;

// Positions of the two special values, counted back from the end of `data`.
inline constexpr size_t HIGH_VALUE_NEG_DATA_OFFSET = built::HIGH_VALUE_NEG_DATA_OFFSET;
inline constexpr size_t ERROR_VALUE_NEG_DATA_OFFSET = built::ERROR_VALUE_NEG_DATA_OFFSET;

static_assert(FAST_DATA_BLOCK_LENGTH == built::FAST_DATA_BLOCK_LENGTH && FAST_INDEX_LENGTH == built::FAST_INDEX_LENGTH &&
              INDEX_1_OFFSET == built::INDEX_1_OFFSET && INDEX_2_BLOCK_LENGTH == built::INDEX_2_BLOCK_LENGTH &&
              INDEX_3_BLOCK_LENGTH == built::INDEX_3_BLOCK_LENGTH &&
              SMALL_DATA_BLOCK_LENGTH == built::SMALL_DATA_BLOCK_LENGTH &&
              INDEX_3_GROUP_ENTRIES == built::INDEX_3_GROUP_ENTRIES &&
              INDEX_3_GROUP_WORDS == built::INDEX_3_GROUP_WORDS && INDEX_OFFSET_MASK == built::INDEX_OFFSET_MASK,
              "the reader derives the layout as the builder does");

inline constexpr const char* SMALL_LAYOUT_ASSERTION =
    "assertion failed: code_point < self.header.high_start && self.header.high_start > SMALL_LIMIT";

}  // namespace cptrie

struct CodePointTrieHeader {
    uint32_t high_start;
    uint32_t null_value;
    uint16_t null_index_block;
    uint32_t null_data_block;
};

// A maximal run of code points with one value; both ends inclusive.
template <typename Value>
struct CodePointRange {
    char32_t start;
    char32_t end;
    Value value;

    friend constexpr bool operator==(const CodePointRange&, const CodePointRange&) = default;
};

template <typename Value>
struct CodePointTrie {
    std::span<const uint16_t> index;
    std::span<const Value> data;
    CodePointTrieHeader header;
    Value error_value;

    // The direct lookup without any check. Precondition: c < SMALL_LIMIT and
    // fast_blocks_in_bounds(), which callers with constant tables static_assert once.
    constexpr Value get_fast_unchecked(char32_t c) const {
        return data[size_t{index[c >> cptrie::FAST_SHIFT]} + (c & cptrie::FAST_DATA_MASK)];
    }

    // True when every direct block lies inside `index` and `data`.
    constexpr bool fast_blocks_in_bounds() const {
        if (index.size() < cptrie::FAST_INDEX_LENGTH) return false;
        for (uint32_t i = 0; i < cptrie::FAST_INDEX_LENGTH; ++i) {
            if (size_t{index[i]} + cptrie::FAST_DATA_BLOCK_LENGTH > data.size()) return false;
        }
        return true;
    }

    constexpr Value get(char32_t c) const { return value_at(position_of(c)); }

    // The run of equal values that starts at `start`, or nothing past the last code point.
    constexpr std::optional<CodePointRange<Value>> get_range(char32_t start) const;

    constexpr Value high_value() const { return value_at(data.size() - cptrie::HIGH_VALUE_NEG_DATA_OFFSET); }

private:
    // A position that value_at resolves to the stored error value (or error_value if `data` is
    // empty, when the subtraction wraps to an out-of-range position).
    constexpr size_t error_position() const { return data.size() - cptrie::ERROR_VALUE_NEG_DATA_OFFSET; }

    constexpr Value value_at(size_t position) const {
        return position < data.size() ? data[position] : error_value;
    }

    constexpr bool read_index(size_t i, uint32_t& out) const {
        if (i >= index.size()) return false;
        out = index[i];
        return true;
    }

    // The index-3 block (the raw index-2 entry, flag included) covering c, SMALL_LIMIT <= c < high_start.
    constexpr bool index_3_block(char32_t c, uint32_t& block) const {
        uint32_t i2_block = 0;
        if (!read_index(cptrie::INDEX_1_OFFSET + (c >> cptrie::SHIFT_1), i2_block)) return false;
        return read_index(size_t{i2_block} + ((c >> cptrie::SHIFT_2) & cptrie::INDEX_2_MASK), block);
    }

    // Entry i3 of an index-3 block: the position in `data` of a 16-value block.
    constexpr bool data_block(uint32_t block, uint32_t i3, uint32_t& out) const {
        if ((block & cptrie::INDEX_3_18BIT_FLAG) == 0) return read_index(size_t{block} + i3, out);
        const size_t group = size_t{block & cptrie::INDEX_OFFSET_MASK} + (i3 & ~cptrie::INDEX_3_GROUP_MASK) +
                             (i3 >> cptrie::INDEX_3_GROUP_SHIFT);
        const uint32_t j = i3 & cptrie::INDEX_3_GROUP_MASK;
        uint32_t high = 0;
        uint32_t low = 0;
        if (!read_index(group, high) || !read_index(group + 1 + j, low)) return false;
        out = ((high << (2 + 2 * j)) & cptrie::INDEX_3_18BIT_HIGH_MASK) | low;
        return true;
    }

    constexpr void check_small_layout() const {
        if (header.high_start <= cptrie::SMALL_LIMIT) raise_internal_error(cptrie::SMALL_LAYOUT_ASSERTION);
    }

    constexpr size_t position_of(char32_t c) const {
        if (c <= cptrie::SMALL_MAX) {
            uint32_t block = 0;
            if (!read_index(c >> cptrie::FAST_SHIFT, block)) return error_position();
            return size_t{block} + (c & cptrie::FAST_DATA_MASK);
        }
        check_small_layout();
        if (c >= header.high_start) return data.size() - cptrie::HIGH_VALUE_NEG_DATA_OFFSET;
        uint32_t block = 0;
        uint32_t d = 0;
        if (!index_3_block(c, block) || !data_block(block, (c >> cptrie::SHIFT_3) & cptrie::INDEX_3_MASK, d)) {
            return error_position();
        }
        return size_t{d} + (c & cptrie::SMALL_DATA_MASK);
    }

    // Where a run of `v` ends inside one data block, starting at `offset`: the first code point
    // (relative to the block) whose value differs, or `length` when none does.
    constexpr uint32_t first_difference(size_t block, uint32_t offset, uint32_t length, Value v) const {
        for (uint32_t k = offset; k < length; ++k) {
            if (value_at(block + k) != v) return k;
        }
        return length;
    }
};

// The walk remembers the last data block and index-3 block it compared in full from their first
// entry; when the next block is the same one, its values are known to equal v already. A block
// examined only from the middle (the one holding `start`) is never remembered, since its first
// values were not compared. When an index read fails, every code point of the unit that read
// selects (a 512 block for index-1 and index-2, a 16 block for index-3) gets the value that get
// returns for it, so the walk and get agree even on a damaged trie.
template <typename Value>
constexpr std::optional<CodePointRange<Value>> CodePointTrie<Value>::get_range(char32_t start) const {
    using namespace cptrie;
    if (start > MAX_CODE_POINT) return std::nullopt;
    if (start > SMALL_MAX) {
        check_small_layout();
        if (start >= header.high_start) return CodePointRange<Value>{start, MAX_CODE_POINT, high_value()};
    }

    const Value v = get(start);
    const Value error_result = value_at(error_position());
    constexpr uint64_t NONE = UINT64_MAX;
    uint64_t previous_data = NONE;
    uint64_t previous_index_3 = NONE;
    char32_t c = start;
    const auto ending_at = [&](char32_t end) { return CodePointRange<Value>{start, end, v}; };

    while (c <= SMALL_MAX) {
        uint32_t block = 0;
        const uint32_t offset = c & FAST_DATA_MASK;
        if (!read_index(c >> FAST_SHIFT, block)) {
            if (error_result != v) return ending_at(c - 1);
        } else if (offset == 0 && block == previous_data) {
            // Compared in full just before: all v.
        } else if (offset == 0 && block == header.null_data_block) {
            if (Value(header.null_value) != v) return ending_at(c - 1);
            previous_data = block;
        } else {
            const uint32_t k = first_difference(block, offset, FAST_DATA_BLOCK_LENGTH, v);
            if (k < FAST_DATA_BLOCK_LENGTH) return ending_at((c - offset) + k - 1);
            if (offset == 0) previous_data = block;
        }
        c = (c - offset) + FAST_DATA_BLOCK_LENGTH;
    }
    // The run goes on past the direct part, which only a trie with a three-level part may have.
    check_small_layout();

    while (c < header.high_start) {
        const char32_t unit_start = c & ~(CP_PER_INDEX_2_ENTRY - 1);
        const char32_t unit_end = unit_start + CP_PER_INDEX_2_ENTRY;
        uint32_t block = 0;
        if (!index_3_block(c, block)) {
            if (error_result != v) return ending_at(c - 1);
            c = unit_end;
            continue;
        }
        const bool whole_unit = c == unit_start;
        if (whole_unit && block == previous_index_3) {
            c = unit_end;
            continue;
        }
        if (block == header.null_index_block) {
            if (Value(header.null_value) != v) return ending_at(c - 1);
            previous_index_3 = block;
            previous_data = header.null_data_block;
            c = unit_end;
            continue;
        }
        for (uint32_t i3 = (c >> SHIFT_3) & INDEX_3_MASK; i3 < INDEX_3_BLOCK_LENGTH; ++i3) {
            const uint32_t offset = c & SMALL_DATA_MASK;
            uint32_t d = 0;
            if (!data_block(block, i3, d)) {
                if (error_result != v) return ending_at(c - 1);
            } else if (offset == 0 && d == previous_data) {
                // Compared in full just before: all v.
            } else if (offset == 0 && d == header.null_data_block) {
                if (Value(header.null_value) != v) return ending_at(c - 1);
                previous_data = d;
            } else {
                const uint32_t k = first_difference(d, offset, SMALL_DATA_BLOCK_LENGTH, v);
                if (k < SMALL_DATA_BLOCK_LENGTH) return ending_at((c - offset) + k - 1);
                if (offset == 0) previous_data = d;
            }
            c = (c - offset) + SMALL_DATA_BLOCK_LENGTH;
        }
        if (whole_unit) previous_index_3 = block;
    }

    return ending_at(high_value() == v ? MAX_CODE_POINT : header.high_start - 1);
}

}  // namespace snippet
