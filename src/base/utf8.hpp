// UTF-8 helpers for text that is already known to be valid.
//
// Every text that reaches the core comes from the host's own UTF-8 encoding of a string, so the
// decoder trusts the lead byte for the sequence length and does not validate continuation bytes.
// Counting scalar values needs no decoding at all: a scalar value starts at every byte that is not
// a continuation byte (0x80..0xBF). Long texts are counted a machine word at a time. The lead-byte
// thresholds are named here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/packed_bytes.hpp"

namespace snippet::utf8 {

inline constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// The lead-byte thresholds, named here once for every reader of UTF-8 in the core: a byte below
// CONTINUATION_FIRST is a character of its own (ASCII), a byte from there up to TWO_BYTE_LEAD_FIRST
// continues a sequence, and a byte from each *_LEAD_FIRST on starts a sequence of that many bytes.
// (0xC0, 0xC1 and 0xF5 and above start only ill-formed sequences; only a validator tells them
// apart.) Each lead threshold is also the marker its sequences' lead bytes carry in their top bits.
inline constexpr uint8_t CONTINUATION_FIRST = 0x80;
inline constexpr uint8_t TWO_BYTE_LEAD_FIRST = 0xC0;
inline constexpr uint8_t THREE_BYTE_LEAD_FIRST = 0xE0;
inline constexpr uint8_t FOUR_BYTE_LEAD_FIRST = 0xF0;
// A continuation byte carries six bits of the code point below its marker CONTINUATION_FIRST.
inline constexpr unsigned CONTINUATION_BITS = 6;
inline constexpr uint8_t CONTINUATION_PAYLOAD = (1u << CONTINUATION_BITS) - 1;
// The top two bits tell a continuation byte from any other.
inline constexpr uint8_t CONTINUATION_MASK = uint8_t(~CONTINUATION_PAYLOAD);
static_assert(CONTINUATION_MASK == TWO_BYTE_LEAD_FIRST);
// The first code point of each sequence length.
inline constexpr char32_t TWO_BYTE_FIRST = char32_t(1) << 7;
inline constexpr char32_t THREE_BYTE_FIRST = char32_t(1) << (5 + CONTINUATION_BITS);
inline constexpr char32_t FOUR_BYTE_FIRST = char32_t(1) << (4 + 2 * CONTINUATION_BITS);

// The length of the sequence that a lead byte of CONTINUATION_FIRST or above starts: 2 to 4. The
// segmenter asks only after its ASCII test, so the test is not repeated here.
constexpr uint32_t multi_byte_length(uint8_t lead) {
    return lead < THREE_BYTE_LEAD_FIRST ? 2 : lead < FOUR_BYTE_LEAD_FIRST ? 3 : 4;
}

// The length of the sequence that `lead` starts (1 for ASCII); a continuation byte counts as 2,
// like any byte below THREE_BYTE_LEAD_FIRST, so callers pass lead bytes only.
constexpr uint32_t sequence_length(uint8_t lead) { return lead < CONTINUATION_FIRST ? 1 : multi_byte_length(lead); }

struct Decoded {
    char32_t code_point;
    uint32_t length;  // bytes consumed, 1..4
};

constexpr bool is_continuation(uint8_t byte) { return (byte & CONTINUATION_MASK) == CONTINUATION_FIRST; }

// The bits of the code point in a lead byte: those below its marker and the zero bit ending it.
inline constexpr uint8_t TWO_BYTE_LEAD_PAYLOAD = uint8_t(~TWO_BYTE_LEAD_FIRST) >> 1;
inline constexpr uint8_t THREE_BYTE_LEAD_PAYLOAD = uint8_t(~THREE_BYTE_LEAD_FIRST) >> 1;
inline constexpr uint8_t FOUR_BYTE_LEAD_PAYLOAD = uint8_t(~FOUR_BYTE_LEAD_FIRST) >> 1;
// A three-byte lead is told by the bits above its payload; its sequence is THREE_BYTE_LENGTH long.
inline constexpr uint8_t THREE_BYTE_LEAD_KIND_MASK = uint8_t(~THREE_BYTE_LEAD_PAYLOAD);
inline constexpr uint32_t THREE_BYTE_LENGTH = 3;
static_assert(TWO_BYTE_LEAD_PAYLOAD == 0x1F && THREE_BYTE_LEAD_PAYLOAD == 0x0F && FOUR_BYTE_LEAD_PAYLOAD == 0x07);
static_assert(multi_byte_length(THREE_BYTE_LEAD_FIRST) == THREE_BYTE_LENGTH);

namespace detail {

constexpr uint8_t continuation_of(char32_t bits) { return uint8_t(CONTINUATION_FIRST | (bits & CONTINUATION_PAYLOAD)); }

}  // namespace detail

// Decodes the sequence starting at `p`; the caller guarantees a complete, valid sequence.
inline Decoded decode_unchecked(const uint8_t* p) {
    constexpr unsigned C = CONTINUATION_BITS;
    const uint8_t lead = p[0];
    if (lead < CONTINUATION_FIRST) return {lead, 1};
    if (lead < THREE_BYTE_LEAD_FIRST) {
        return {char32_t(lead & TWO_BYTE_LEAD_PAYLOAD) << C | char32_t(p[1] & CONTINUATION_PAYLOAD), 2};
    }
    if (lead < FOUR_BYTE_LEAD_FIRST) {
        return {char32_t(lead & THREE_BYTE_LEAD_PAYLOAD) << 2 * C | char32_t(p[1] & CONTINUATION_PAYLOAD) << C |
                    char32_t(p[2] & CONTINUATION_PAYLOAD),
                3};
    }
    return {char32_t(lead & FOUR_BYTE_LEAD_PAYLOAD) << 3 * C | char32_t(p[1] & CONTINUATION_PAYLOAD) << 2 * C |
                char32_t(p[2] & CONTINUATION_PAYLOAD) << C | char32_t(p[3] & CONTINUATION_PAYLOAD),
            4};
}

constexpr uint32_t encoded_length(char32_t c) {
    return c < TWO_BYTE_FIRST ? 1 : c < THREE_BYTE_FIRST ? 2 : c < FOUR_BYTE_FIRST ? 3 : 4;
}

// Writes the UTF-8 form of `c` to `out` and returns the number of bytes written.
inline uint32_t encode(char32_t c, uint8_t* out) {
    using detail::continuation_of;
    constexpr unsigned C = CONTINUATION_BITS;
    if (c < TWO_BYTE_FIRST) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < THREE_BYTE_FIRST) {
        out[0] = uint8_t(TWO_BYTE_LEAD_FIRST | (c >> C));
        out[1] = continuation_of(c);
        return 2;
    }
    if (c < FOUR_BYTE_FIRST) {
        out[0] = uint8_t(THREE_BYTE_LEAD_FIRST | (c >> 2 * C));
        out[1] = continuation_of(c >> C);
        out[2] = continuation_of(c);
        return 3;
    }
    out[0] = uint8_t(FOUR_BYTE_LEAD_FIRST | (c >> 3 * C));
    out[1] = continuation_of(c >> 2 * C);
    out[2] = continuation_of(c >> C);
    out[3] = continuation_of(c);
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
        for (; i + packed_bytes::WORD_BYTES <= n; i += packed_bytes::WORD_BYTES) {
            const uint64_t word = packed_bytes::load(text.data() + i);
            // A continuation byte has bit 7 set and bit 6 clear.
            continuation += packed_bytes::count_flagged_bytes(word & ~(word << 1) & packed_bytes::HIGH_BITS);
        }
    }
    for (; i < n; ++i) continuation += is_continuation(p[i]) ? 1 : 0;
    return n - continuation;
}

}  // namespace snippet::utf8
