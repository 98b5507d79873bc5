// Bit maps of the three-byte characters, read straight from the bytes of a sequence.
//
// A lane that goes through text of a three-byte script asks one yes-or-no question per character
// ("does it keep the letter row?", "is it a letter?", "is it a word-like character of class
// Other?"). Decoding the character, checking that the decoded value is neither overlong nor a
// surrogate, reading its class from BMP_CLASSES and testing the class against a mask (and searching
// WORD_LIKE_SET, or a cache of it) takes some forty instructions or more; a bit map answers the
// question, and the validity checks with it, in a few.
//
// Layout: ThreeByteMap holds one 64-bit word per block of 64 code points of the Basic Multilingual
// Plane (the blocks of BMP_CLASSES), one bit per code point. A sequence 1110aaaa 10bbbbbb 10cccccc
// encodes the code point aaaabbbbbbcccccc, so aaaabbbbbb (the lead's four payload bits, then the
// first continuation's six) is the number of its block and cccccc its bit: the map word and the bit
// are taken from the bytes with two masks and a shift, without assembling the code point. The words
// of the blocks below U+0800 (which only overlong forms reach) and of the surrogates are zero, so a
// set bit also proves that a sequence whose markers are right is well-formed. Each map is 8 KiB, of
// which a text touches the words of its scripts' blocks.
//
// Maps are derived at compile time from BMP_CLASSES (and, for word-likeness, WORD_LIKE_SET), so
// they hold no fact of their own; a test compares each with the trie's class and the set's verdict
// for every sequence's code point anyway.
// Constant data: no initialisation, safe from any number of threads.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "uax29/word/bmp_classes.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/word_like_set.hpp"

namespace snippet {

namespace detail {

using ThreeByteMap = std::array<uint64_t, BMP_BLOCK_COUNT>;
static_assert(BMP_BLOCK_LENGTH == 64, "a map word holds one block");
static_assert(BMP_BLOCK_SHIFT == utf8::CONTINUATION_BITS, "the last continuation byte numbers the bit");

using utf8::THREE_BYTE_LENGTH;
inline constexpr uint32_t FIRST_THREE_BYTE_BLOCK = utf8::THREE_BYTE_FIRST >> BMP_BLOCK_SHIFT;
inline constexpr uint32_t FIRST_SURROGATE_BLOCK = 0xD800 >> BMP_BLOCK_SHIFT;
inline constexpr uint32_t SURROGATE_BLOCKS_END = 0xE000 >> BMP_BLOCK_SHIFT;

// The map of the well-formed three-byte characters whose class is in `classes` (one bit per class).
constexpr ThreeByteMap three_byte_class_map(uint32_t classes) {
    ThreeByteMap map{};
    for (uint32_t block = FIRST_THREE_BYTE_BLOCK; block < BMP_BLOCK_COUNT; ++block) {
        if (block >= FIRST_SURROGATE_BLOCK && block < SURROGATE_BLOCKS_END) continue;
        const size_t data = BMP_CLASSES.index[block];
        uint64_t word = 0;
        for (uint32_t i = 0; i < BMP_BLOCK_LENGTH; ++i) {
            if (((classes >> unsigned(BMP_CLASSES.data[data + i])) & 1) != 0) word |= uint64_t(1) << i;
        }
        map[block] = word;
    }
    return map;
}

// The map of the well-formed three-byte characters whose class is in `classes` and that are in
// WORD_LIKE_SET, the set's ranges laid over the class map.
constexpr ThreeByteMap three_byte_word_like_map(uint32_t classes) {
    ThreeByteMap word_like{};
    for (const WordLikeRange& r : WORD_LIKE_SET.ranges()) {
        // The class map holds no bit below U+0800: the ranges there need not be cut off.
        const uint32_t last = r.end < BMP_LIMIT ? r.end : BMP_LIMIT - 1;
        for (uint32_t c = r.start; c <= last; ++c) {
            word_like[c >> BMP_BLOCK_SHIFT] |= uint64_t(1) << (c & BMP_BLOCK_MASK);
        }
    }
    ThreeByteMap map = three_byte_class_map(classes);
    for (size_t block = 0; block < map.size(); ++block) map[block] &= word_like[block];
    return map;
}

// The bytes of a three-byte sequence in one value, the lead in the low byte, and the test of its
// markers (1110xxxx, then two of 10xxxxxx) on that value.
inline constexpr uint32_t THREE_BYTE_MARKER_MASK = uint32_t(utf8::CONTINUATION_MASK) << 16 |
                                                   uint32_t(utf8::CONTINUATION_MASK) << 8 | utf8::FOUR_BYTE_LEAD_FIRST;
inline constexpr uint32_t THREE_BYTE_MARKERS = uint32_t(utf8::CONTINUATION_FIRST) << 16 |
                                               uint32_t(utf8::CONTINUATION_FIRST) << 8 | utf8::THREE_BYTE_LEAD_FIRST;
constexpr bool has_three_byte_markers(uint32_t bytes) {
    return (bytes & THREE_BYTE_MARKER_MASK) == THREE_BYTE_MARKERS;
}

// The bytes at p in the order above: four in one load, where the caller guarantees four readable
// bytes (the top one is ignored by the tests), or exactly three.
[[gnu::always_inline]] inline uint32_t load_four_bytes(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}
[[gnu::always_inline]] inline uint32_t load_three_bytes(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// The bit of `map` for the sequence whose bytes are `bytes` (its markers already tested).
constexpr bool three_byte_bit(const ThreeByteMap& map, uint32_t bytes) {
    const uint32_t block = (bytes & utf8::THREE_BYTE_LEAD_PAYLOAD) << utf8::CONTINUATION_BITS |
                           ((bytes >> 8) & utf8::CONTINUATION_PAYLOAD);
    return ((map[block] >> ((bytes >> 16) & utf8::CONTINUATION_PAYLOAD)) & 1) != 0;
}

}  // namespace detail

}  // namespace snippet
