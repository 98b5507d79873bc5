// The word-break class of every code point of the Basic Multilingual Plane in two direct reads.
//
// word_break reads the trie with two dependent loads below U+1000 and walks its three-level part
// above, then translates the stored value into a class. Text in Hangul, Han, Kana and the other
// three-byte scripts lives above U+1000 and looks a class up for nearly every character, so the
// segmenter's lanes for other scripts read this table instead: BMP_CLASSES.index holds, for each
// block of 64 code points, the offset of the block's 64 classes in BMP_CLASSES.data. A block whose
// code points all share one class points at a shared block of that class, so the data holds one
// block per class that fills some whole block plus one per block of mixed classes (a few hundred
// in all, about 11 KiB with the index), and the classes are already translated.
//
// The table is derived at compile time from WORD_BREAK_TRIE's ranges, so it cannot
// disagree with word_break; a test compares the two on every code point of the plane anyway.
// Constant data: no initialisation, safe from any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "uax29/word/properties.hpp"

namespace snippet {

namespace detail {

inline constexpr unsigned BMP_BLOCK_SHIFT = 6;
inline constexpr uint32_t BMP_BLOCK_LENGTH = uint32_t{1} << BMP_BLOCK_SHIFT;
inline constexpr uint32_t BMP_BLOCK_MASK = BMP_BLOCK_LENGTH - 1;
inline constexpr uint32_t BMP_LIMIT = 0x10000;
inline constexpr uint32_t BMP_BLOCK_COUNT = BMP_LIMIT >> BMP_BLOCK_SHIFT;

using BmpBlock = std::array<WordBreak, BMP_BLOCK_LENGTH>;

// Range by range rather than code point by code point: the trie's runs are few, and a lookup per
// code point would make every file that includes the segmenter slow to compile.
constexpr BmpBlock bmp_block_classes(uint32_t block) {
    BmpBlock classes{};
    const char32_t first = char32_t(block << BMP_BLOCK_SHIFT);
    const char32_t last = first + BMP_BLOCK_MASK;
    for (char32_t next = first; next <= last;) {
        const auto range = WORD_BREAK_TRIE.get_range(next);
        if (!range) raise_internal_error(UNREACHABLE_MESSAGE);
        const WordBreak c = translate_word_break(range->value);
        const char32_t end = range->end < last ? range->end : last;
        for (char32_t cp = next; cp <= end; ++cp) classes[cp - first] = c;
        next = end + 1;
    }
    return classes;
}

constexpr bool is_uniform(const BmpBlock& classes) {
    for (WordBreak c : classes) {
        if (c != classes[0]) return false;
    }
    return true;
}

// Blocks of one class share the block of that class; every other block has its own.
struct BmpLayout {
    size_t mixed_blocks = 0;
    std::array<bool, WORD_BREAK_CLASS_COUNT> uniform_class_used{};

    constexpr size_t data_blocks() const {
        size_t used = 0;
        for (bool u : uniform_class_used) used += u ? 1 : 0;
        return mixed_blocks + used;
    }
};

constexpr BmpLayout bmp_layout() {
    BmpLayout layout;
    for (uint32_t block = 0; block < BMP_BLOCK_COUNT; ++block) {
        const BmpBlock classes = bmp_block_classes(block);
        if (is_uniform(classes)) {
            layout.uniform_class_used[unsigned(classes[0])] = true;
        } else {
            ++layout.mixed_blocks;
        }
    }
    return layout;
}

inline constexpr size_t BMP_DATA_LENGTH = bmp_layout().data_blocks() * BMP_BLOCK_LENGTH;

struct BmpClassTable {
    std::array<uint16_t, BMP_BLOCK_COUNT> index{};
    std::array<WordBreak, BMP_DATA_LENGTH> data{};

    constexpr WordBreak get(char32_t c) const {
        return data[size_t{index[c >> BMP_BLOCK_SHIFT]} + (c & BMP_BLOCK_MASK)];
    }
};

constexpr BmpClassTable make_bmp_classes() {
    BmpClassTable table;
    constexpr uint32_t NOT_PLACED = ~uint32_t(0);
    std::array<uint32_t, WORD_BREAK_CLASS_COUNT> uniform_offset{};
    for (uint32_t& o : uniform_offset) o = NOT_PLACED;
    uint32_t used = 0;
    const auto place = [&](const BmpBlock& classes) {
        for (uint32_t i = 0; i < BMP_BLOCK_LENGTH; ++i) table.data[used + i] = classes[i];
        used += BMP_BLOCK_LENGTH;
        return used - BMP_BLOCK_LENGTH;
    };
    for (uint32_t block = 0; block < BMP_BLOCK_COUNT; ++block) {
        const BmpBlock classes = bmp_block_classes(block);
        uint32_t offset;
        if (is_uniform(classes)) {
            uint32_t& shared = uniform_offset[unsigned(classes[0])];
            if (shared == NOT_PLACED) shared = place(classes);
            offset = shared;
        } else {
            offset = place(classes);
        }
        table.index[block] = uint16_t(offset);
    }
    return table;
}

static_assert(BMP_DATA_LENGTH <= UINT16_MAX + size_t{1}, "a block offset must fit the index entry");

}  // namespace detail

inline constexpr detail::BmpClassTable BMP_CLASSES = detail::make_bmp_classes();

}  // namespace snippet
