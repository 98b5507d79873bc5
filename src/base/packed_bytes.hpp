// Eight ASCII bytes at a time: byte classes and case mapping on 64-bit words.
//
// Several hot loops look at text one machine word at a time: the lowercasing of ASCII terms, the
// short-term keys of the content scan and the word-count bound. They share the arithmetic below.
// Every class function returns a word in which bit 7 of a byte is set exactly when that byte is
// in the class. The sums are taken over the low seven bits of each byte, so they never carry into
// the next byte, and bytes with their own bit 7 set (non-ASCII) are masked out afterwards: a byte
// of a multi-byte character is never mistaken for an ASCII letter, and never changed.
//
// Words are loaded with memcpy (no alignment or aliasing assumptions) and read little-endian on
// every machine: the byte at the lowest address is the lowest byte of the word (a big-endian
// machine swaps the bytes after the load and before the store). Callers shift across bytes and
// compare loaded words with generated keys written in that order, so the order is fixed here.
//
// Thread-safety: pure functions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace snippet::packed_bytes {

inline constexpr size_t WORD_BYTES = sizeof(uint64_t);
inline constexpr unsigned BITS_PER_BYTE = 8;
// Bits of a machine word, for the bit sets of the core (kept words, bigram starts) as well.
inline constexpr unsigned BITS_PER_WORD = WORD_BYTES * BITS_PER_BYTE;
// Shifting a word down by this leaves its top byte alone, in the lowest place.
inline constexpr unsigned TOP_BYTE_SHIFT = BITS_PER_WORD - BITS_PER_BYTE;
inline constexpr uint8_t HIGH_BIT_BYTE = 0x80;
inline constexpr uint8_t ASCII_CASE_BIT = 'a' - 'A';

constexpr uint64_t repeat_byte(uint8_t byte) { return 0x0101010101010101ULL * byte; }

inline constexpr uint64_t HIGH_BITS = repeat_byte(HIGH_BIT_BYTE);
inline constexpr uint64_t LOW_SEVEN_BITS = repeat_byte(HIGH_BIT_BYTE - 1);

inline uint64_t to_little_endian(uint64_t word) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
    return word;
}

inline uint64_t load(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, WORD_BYTES);
    return to_little_endian(word);
}

inline void store(char* p, uint64_t word) {
    word = to_little_endian(word);
    std::memcpy(p, &word, WORD_BYTES);
}

// Bit 7 of each byte of `low7` (a word with every bit 7 clear) that lies in [low, high].
constexpr uint64_t in_range(uint64_t low7, uint8_t low, uint8_t high) {
    return (low7 + repeat_byte(uint8_t(HIGH_BIT_BYTE - low))) &
           ~(low7 + repeat_byte(uint8_t(HIGH_BIT_BYTE - (high + 1))));
}

// Bit 7 of every ASCII capital letter of `word`.
constexpr uint64_t capital_bits(uint64_t word) { return in_range(word & LOW_SEVEN_BITS, 'A', 'Z') & ~word & HIGH_BITS; }

// Bit 7 of every ASCII letter or digit of `word`.
constexpr uint64_t alnum_bits(uint64_t word) {
    const uint64_t low7 = word & LOW_SEVEN_BITS;
    // Setting the case bit maps both cases onto the small letters and no other byte onto them.
    const uint64_t letters = in_range(low7 | repeat_byte(ASCII_CASE_BIT), 'a', 'z');
    const uint64_t digits = in_range(low7, '0', '9');
    return (letters | digits) & ~word & HIGH_BITS;
}

// Number of bytes of a class result whose bit 7 is set. After the shift each byte holds 0 or 1,
// and one multiplication gathers their sum (at most 8) in the top byte: no population-count
// instruction is needed (baseline x86-64 has none, and std::popcount would be a library call).
constexpr unsigned count_flagged_bytes(uint64_t flags) {
    return unsigned(((flags >> 7) * repeat_byte(1)) >> TOP_BYTE_SHIFT);
}

// Moves a byte's bit 7 onto its case bit.
inline constexpr unsigned HIGH_TO_CASE_SHIFT = std::countr_zero(HIGH_BIT_BYTE) - std::countr_zero(ASCII_CASE_BIT);
static_assert((HIGH_BIT_BYTE >> HIGH_TO_CASE_SHIFT) == ASCII_CASE_BIT);

// Every ASCII capital of `word` replaced by its small letter, every other byte unchanged. A capital
// has its case bit clear, so setting the bit is the same as adding it.
constexpr uint64_t lower(uint64_t word) { return word | (capital_bits(word) >> HIGH_TO_CASE_SHIFT); }

// The same for a word known to hold only ASCII bytes, in fewer steps. Only for such words: with a
// byte of 0x80 or above the sums could carry into the next byte.
constexpr uint64_t lower_ascii(uint64_t word) {
    return word | ((in_range(word, 'A', 'Z') & HIGH_BITS) >> HIGH_TO_CASE_SHIFT);
}

}  // namespace snippet::packed_bytes
