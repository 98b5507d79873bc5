// The run scanner of the segmenter's ASCII lane: runs of ASCII letters, digits and "_".
//
// Contract: RunScanner::take(p, end, flags) returns the end of the run of fast-path bytes that
// starts at p and adds the run's WORD_LIKE contribution to flags. Inside a word the automaton only
// ever joins these bytes, so the lane consumes a whole run at once.
//
// Layout: ASCII_FLAGS says, for every byte value, whether a run may consume it (FAST_PATH_BYTE) and
// what it adds to the segment's flags (WORD_LIKE for a letter or digit; "_" is ExtendNumLet and adds
// nothing); bytes from 0x80 up have no flags and end a run. With SSE2 (the x86-64 baseline) the
// scanner keeps the run mask of the last 63 bytes it classified, one bit per byte, and measures
// every run that starts inside them with a shift and a count of trailing ones; elsewhere, or with
// SNIPPET_SCALAR_RUN_SCAN defined (to test the fallback on x86-64), it reads one byte at a time.
//
// Costs: no branch per byte and none that depends on a word's length; a block is classified again
// only when a run reaches its end. The text's last bytes are classified from a zero-padded copy,
// so no read goes past the text. No allocation; a scanner lives on the stack of one segmenter run.
// Thread-safety: constant tables and per-call state only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The run scan uses SSE2, which every x86-64 processor has; elsewhere, or with
// SNIPPET_SCALAR_RUN_SCAN defined (to test the fallback on x86-64), it reads one byte at a time.
#if defined(__SSE2__) && !defined(SNIPPET_SCALAR_RUN_SCAN)
#define SNIPPET_VECTOR_RUN_SCAN 1
#include <emmintrin.h>
#else
#define SNIPPET_VECTOR_RUN_SCAN 0
#endif

#include "base/packed_bytes.hpp"
#include "uax29/word/segment_flags.hpp"

namespace snippet::detail {

inline constexpr unsigned BYTE_VALUES = 0x100;

// Bit 7 of a byte-flag entry: the byte may be consumed by the fast path (it joins any word row and
// leaves the automaton in a word row). Bit 0 is the byte's own WORD_LIKE contribution.
inline constexpr uint8_t FAST_PATH_BYTE = 0x80;
static_assert((FAST_PATH_BYTE & WORD_LIKE) == 0, "the two roles of a byte-flag entry must not overlap");

// Indexed by any byte (not only the 128 ASCII ones) so that a run scan needs no separate "is ASCII"
// test: every byte from ASCII_BYTE_LIMIT up has no flags and so ends a run. Letters and digits:
// FAST_PATH_BYTE | WORD_LIKE; "_": FAST_PATH_BYTE only (ExtendNumLet is not a word character);
// all others 0.
inline constexpr std::array<uint8_t, BYTE_VALUES> ASCII_FLAGS = [] {
    std::array<uint8_t, BYTE_VALUES> flags{};
    for (unsigned b = '0'; b <= '9'; ++b) flags[b] = FAST_PATH_BYTE | WORD_LIKE;
    for (unsigned b = 'A'; b <= 'Z'; ++b) flags[b] = FAST_PATH_BYTE | WORD_LIKE;
    for (unsigned b = 'a'; b <= 'z'; ++b) flags[b] = FAST_PATH_BYTE | WORD_LIKE;
    flags['_'] = FAST_PATH_BYTE;
    return flags;
}();

struct RunEnd {
    const uint8_t* end;
    unsigned flags;  // the union of the run's WORD_LIKE contributions
};

// Bytes examined per round of the scalar run scan. Unrolling lets each byte's exit branch be
// predicted on its own (a run's length is data, so a single loop-exit branch would miss about once
// per word).
inline constexpr size_t RUN_SCAN_UNROLL = 4;

// The portable run scan: the longest run of fast-path bytes from p, one table read per byte.
[[gnu::always_inline]] inline RunEnd scan_run_scalar(const uint8_t* p, const uint8_t* const end) {
    unsigned seen = 0;
    while (size_t(end - p) >= RUN_SCAN_UNROLL) {
        for (size_t i = 0; i < RUN_SCAN_UNROLL; ++i) {
            const uint8_t f = ASCII_FLAGS[p[i]];
            if ((f & FAST_PATH_BYTE) == 0) return {p + i, seen & WORD_LIKE};
            seen |= f;
        }
        p += RUN_SCAN_UNROLL;
    }
    while (p < end) {
        const uint8_t f = ASCII_FLAGS[*p];
        if ((f & FAST_PATH_BYTE) == 0) break;
        seen |= f;
        ++p;
    }
    return {p, seen & WORD_LIKE};
}

// The vector classification of a block of bytes, written here once as scalar arithmetic on one
// byte so that it can be checked against ASCII_FLAGS at compile time. SSE2 compares bytes only as
// signed numbers, so a range test moves the range's first value to -128 with a wrapping add and
// then asks for less than -128 + the range's size: one add and one compare. A byte is a letter
// when setting its case bit lands it in 'a'..'z', a digit when it lies in '0'..'9'.
using packed_bytes::ASCII_CASE_BIT;
inline constexpr uint8_t SIGNED_BYTE_BIAS = 0x80;
inline constexpr uint8_t LETTER_COUNT = 'z' - 'a' + 1;
inline constexpr uint8_t DIGIT_COUNT = '9' - '0' + 1;

constexpr uint8_t range_bias(uint8_t first) { return uint8_t(SIGNED_BYTE_BIAS - first); }
constexpr int8_t range_limit(uint8_t count) { return int8_t(uint8_t(SIGNED_BYTE_BIAS + count)); }
constexpr bool biased_in_range(uint8_t b, uint8_t first, uint8_t count) {
    return int8_t(uint8_t(b + range_bias(first))) < range_limit(count);
}

constexpr bool block_classification_matches_flags() {
    for (unsigned b = 0; b < BYTE_VALUES; ++b) {
        const bool letter = biased_in_range(uint8_t(b | ASCII_CASE_BIT), 'a', LETTER_COUNT);
        const bool digit = biased_in_range(uint8_t(b), '0', DIGIT_COUNT);
        const bool run = letter || digit || b == '_';
        const uint8_t flags =
            uint8_t((run ? FAST_PATH_BYTE : 0) | (letter || digit ? WORD_LIKE : 0));
        if (flags != ASCII_FLAGS[b]) return false;
    }
    return true;
}
static_assert(block_classification_matches_flags());

// A run's WORD_LIKE contribution, for the rare run that does not open with a letter or digit (it
// reads the run's bytes a second time). Out of line, so that the lane's code stays small.
[[gnu::noinline]] inline unsigned run_flags(const uint8_t* p, const uint8_t* const run_end) {
    unsigned seen = 0;
    for (; p < run_end; ++p) seen |= ASCII_FLAGS[*p];
    return seen & WORD_LIKE;
}

#if SNIPPET_VECTOR_RUN_SCAN
// Bit i: byte i of a block may be consumed by the fast path.
using RunMask = uint64_t;

// Bytes classified by one SSE2 compare sequence (SSE2 is part of the x86-64 baseline), and bytes
// classified per load of the run scanner: as many as a mask has bits, so that a run rarely
// crosses the end of what has been classified.
inline constexpr size_t VECTOR_BYTES = sizeof(__m128i);
inline constexpr size_t CLASSIFIED_BYTES = sizeof(RunMask) * 8;
static_assert(CLASSIFIED_BYTES % VECTOR_BYTES == 0);
// The last classified byte is left out of the block: with the mask's top bit clear, the mask
// shifted to any offset has a clear bit, so counting its trailing ones needs no zero test.
inline constexpr size_t RUN_BLOCK_BYTES = CLASSIFIED_BYTES - 1;
inline constexpr RunMask RUN_BLOCK_MASK = (RunMask(1) << RUN_BLOCK_BYTES) - 1;
static_assert(sizeof(RunMask) == sizeof(unsigned long long), "the count uses __builtin_ctzll");

[[gnu::always_inline]] inline RunMask classify_vector(const uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(char(ASCII_CASE_BIT)));
    const __m128i letter_biased = _mm_add_epi8(folded, _mm_set1_epi8(char(range_bias('a'))));
    const __m128i letter = _mm_cmplt_epi8(letter_biased, _mm_set1_epi8(range_limit(LETTER_COUNT)));
    const __m128i digit_biased = _mm_add_epi8(bytes, _mm_set1_epi8(char(range_bias('0'))));
    const __m128i digit = _mm_cmplt_epi8(digit_biased, _mm_set1_epi8(range_limit(DIGIT_COUNT)));
    const __m128i extender = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
    const __m128i run = _mm_or_si128(_mm_or_si128(letter, digit), extender);
    return RunMask(unsigned(_mm_movemask_epi8(run)));
}

inline RunMask classify_block(const uint8_t* p) {
    RunMask mask = 0;
    for (size_t i = 0; i < CLASSIFIED_BYTES; i += VECTOR_BYTES) mask |= classify_vector(p + i) << i;
    return mask & RUN_BLOCK_MASK;
}
#endif

// Takes the runs of fast-path bytes of one text (see the header).
class RunScanner {
public:
#if SNIPPET_VECTOR_RUN_SCAN
    // Nothing is classified until the first run: the block starts out as the bytes just before p,
    // which no run can start in (kept as an address so that nothing points before the text).
    explicit RunScanner(const uint8_t* p)
        : block_(reinterpret_cast<uintptr_t>(p) - RUN_BLOCK_BYTES), mask_(0) {}

    // The end of the run that starts at p (p itself is a fast-path byte); the run's WORD_LIKE
    // contribution is added to flags.
    [[gnu::always_inline]] const uint8_t* take(const uint8_t* p, const uint8_t* const end,
                                               unsigned& flags) {
        const uint8_t* const start = p;
        for (;;) {
            size_t offset = size_t(reinterpret_cast<uintptr_t>(p) - block_);
            if (offset >= RUN_BLOCK_BYTES) [[unlikely]] {
                load(p, end);
                offset = 0;
            }
            // The mask has RUN_BLOCK_BYTES bits, so the count stops at the block's end at the
            // latest; the complement is never zero (see RUN_BLOCK_BYTES).
            const unsigned length = unsigned(__builtin_ctzll(~(mask_ >> offset)));
            p += length;
            if (offset + length < RUN_BLOCK_BYTES) break;
        }
        // Nearly every run opens with a letter or digit, and the segment is word-like already.
        if ((flags & WORD_LIKE) == 0) [[unlikely]] flags |= run_flags(start, p);
        return p;
    }

private:
    // Out of line: it runs once per block, and the lane stays small.
    [[gnu::noinline]] void load(const uint8_t* p, const uint8_t* const end) {
        block_ = reinterpret_cast<uintptr_t>(p);
        if (size_t(end - p) >= CLASSIFIED_BYTES) [[likely]] {
            mask_ = classify_block(p);
            return;
        }
        std::array<uint8_t, CLASSIFIED_BYTES> padded{};
        std::memcpy(padded.data(), p, size_t(end - p));
        mask_ = classify_block(padded.data());
    }

    uintptr_t block_;
    RunMask mask_;
#else
    explicit RunScanner(const uint8_t*) {}

    [[gnu::always_inline]] const uint8_t* take(const uint8_t* p, const uint8_t* const end,
                                               unsigned& flags) {
        const RunEnd run = scan_run_scalar(p, end);
        flags |= run.flags;
        return run.end;
    }
#endif
};

}  // namespace snippet::detail
