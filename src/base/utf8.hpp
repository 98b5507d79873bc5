// UTF-8 helpers for text that is already known to be valid.
//
// Every text that reaches the core comes from the host's own UTF-8 encoding of a string, so the
// decoder trusts the lead byte for the sequence length and does not validate continuation bytes.
// Counting scalar values needs no decoding at all: a scalar value starts at every byte that is not
// a continuation byte (0x80..0xBF). Long texts are counted a machine word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ascii_words.hpp"

namespace snippet::utf8 {

inline constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

struct Decoded {
    char32_t code_point;
    uint32_t length;  // bytes consumed, 1..4
};

constexpr bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence starting at `p`; the caller guarantees a complete, valid sequence.
inline Decoded decode_unchecked(const uint8_t* p) {
    const uint8_t lead = p[0];
    if (lead < 0x80) return {lead, 1};
    if (lead < 0xE0) return {char32_t(lead & 0x1F) << 6 | char32_t(p[1] & 0x3F), 2};
    if (lead < 0xF0) {
        return {char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F), 3};
    }
    return {char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                char32_t(p[3] & 0x3F),
            4};
}

constexpr uint32_t encoded_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `c` to `out` and returns the number of bytes written.
inline uint32_t encode(char32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (c >> 18));
    out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

// Below this many bytes the per-byte loop beats the set-up of the word-at-a-time count.
inline constexpr size_t WORD_COUNT_THRESHOLD = 32;

// Number of scalar values in `text`: the bytes that are not continuation bytes.
inline uint64_t count_scalar_values(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    uint64_t continuation = 0;
    size_t i = 0;
    if (n >= WORD_COUNT_THRESHOLD) {
        for (; i + ascii_words::WORD_BYTES <= n; i += ascii_words::WORD_BYTES) {
            const uint64_t word = ascii_words::load(text.data() + i);
            // A continuation byte has bit 7 set and bit 6 clear.
            continuation += ascii_words::count_flagged_bytes(word & ~(word << 1) & ascii_words::HIGH_BITS);
        }
    }
    for (; i < n; ++i) continuation += is_continuation(p[i]) ? 1 : 0;
    return n - continuation;
}

}  // namespace snippet::utf8
