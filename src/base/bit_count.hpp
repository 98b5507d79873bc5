// count_ones: the number of set bits of a 64-bit word, inline and without a library call.
//
// Baseline x86-64 has no population-count instruction, and there std::popcount is a call into the
// compiler's support library; the window lengths count once or twice per window. So without the
// instruction this is the branch-free form: pairs, nibbles and bytes summed in place (no partial
// sum carries into its neighbour: a pair holds at most 2, a nibble 4, a byte 8), then one
// multiplication gathers the eight byte sums in the top byte. About a dozen integer operations, no
// memory access. A target with the instruction (or 64-bit ARM) gets std::popcount.
//
// Thread-safety: pure function.
#pragma once

#include <bit>
#include <cstdint>

#include "base/packed_bytes.hpp"

namespace snippet {

constexpr unsigned count_ones(uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
    // The target has an instruction for it, which std::popcount then emits inline.
    return unsigned(std::popcount(x));
#else
    constexpr uint64_t ALTERNATE_BITS = 0x5555555555555555ULL;
    constexpr uint64_t ALTERNATE_PAIRS = 0x3333333333333333ULL;
    constexpr uint64_t LOW_NIBBLES = 0x0F0F0F0F0F0F0F0FULL;
    constexpr uint64_t LOW_BIT_PER_BYTE = 0x0101010101010101ULL;
    using packed_bytes::TOP_BYTE_SHIFT;
    x -= (x >> 1) & ALTERNATE_BITS;
    x = (x & ALTERNATE_PAIRS) + ((x >> 2) & ALTERNATE_PAIRS);
    x = (x + (x >> 4)) & LOW_NIBBLES;
    return unsigned((x * LOW_BIT_PER_BYTE) >> TOP_BYTE_SHIFT);
#endif
}

}  // namespace snippet
