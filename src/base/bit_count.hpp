// Counting the set bits of a 64-bit word without a library call.
//
// The build targets baseline x86-64, which has no population-count instruction, so std::popcount
// compiles to a call into the compiler's support library (a function call and its own table walk
// per word). The window lengths take one or two counts per window, which made that call a visible
// part of scoring. count_ones is the branch-free SWAR form instead: pairs, nibbles and bytes are
// summed in place (no partial sum can carry into its neighbour: a pair holds at most 2, a nibble 4,
// a byte 8) and one multiplication gathers the eight byte sums in the top byte. About a dozen
// integer operations, inlined, no memory access. A build for a CPU that has the instruction gets
// it from std::popcount directly (as does 64-bit ARM, whose vector unit counts bits).
//
// Thread-safety: pure function.
#pragma once

#include <bit>
#include <cstdint>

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
    constexpr unsigned TOP_BYTE_SHIFT = 56;
    x -= (x >> 1) & ALTERNATE_BITS;
    x = (x & ALTERNATE_PAIRS) + ((x >> 2) & ALTERNATE_PAIRS);
    x = (x + (x >> 4)) & LOW_NIBBLES;
    return unsigned((x * LOW_BIT_PER_BYTE) >> TOP_BYTE_SHIFT);
#endif
}

}  // namespace snippet
