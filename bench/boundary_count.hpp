// What every segmenter benchmark measures per pass: one walk of the segmenter over a text, each
// boundary visited once and its word flag folded into a sum, so that the compiler can skip neither.
// Counted in locals so that the callback costs what a consumer's own bookkeeping would, not a store
// through a pointer per boundary. Shared by segmenter_bench and select_bench, whose segmenter rows
// must measure the same thing.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "uax29/word/segmenter.hpp"

struct BoundaryCount {
    uint64_t segments = 0;
    uint64_t words = 0;
};

inline BoundaryCount count_boundaries(std::string_view text) {
    uint64_t boundaries = 0;
    uint64_t word_like = 0;
    snippet::for_each_word_boundary(text, [&](uint64_t offset, snippet::SegmentFlags flags) {
        boundaries += offset != 0;
        word_like += flags & snippet::WORD_LIKE;
    });
    benchmark::DoNotOptimize(boundaries);
    benchmark::DoNotOptimize(word_like);
    return {boundaries, word_like};
}
