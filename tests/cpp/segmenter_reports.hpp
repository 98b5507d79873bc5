// The segmenter's reports as values, for the tests that compare two runs of it.
//
// reports_of<true> runs the segmenter with its fast paths, reports_of<false> the plain
// per-character automaton; expect_same_reports fails with the text when the two differ.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "uax29/word/segmenter.hpp"

namespace snippet {

struct Report {
    uint64_t offset;
    SegmentFlags flags;

    friend bool operator==(const Report&, const Report&) = default;
};

inline void PrintTo(const Report& r, std::ostream* os) { *os << "{" << r.offset << ", " << int(r.flags) << "}"; }

using Reports = std::vector<Report>;

template <bool UseAsciiFastPath>
Reports reports_of(std::string_view text) {
    Reports out;
    detail::run_word_boundaries<UseAsciiFastPath>(
        text, [&](uint64_t offset, SegmentFlags flags) { out.push_back({offset, flags}); });
    return out;
}

// The lanes' reports through a consumer that takes the block lane's boundaries as masks
// (detail::TakesBlockBoundaries), each mask read back bit by bit into the reports it stands for.
struct BlockReports {
    Reports out;

    void operator()(uint64_t offset, SegmentFlags flags) { out.push_back({offset, flags}); }
    void block_boundaries(uint64_t base, uint64_t boundaries, uint64_t word_flags, unsigned first_flags) {
        bool first = true;
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (((boundaries >> bit) & 1) == 0) continue;
            const unsigned word_like = ((word_flags >> bit) & 1) != 0 ? unsigned(WORD_LIKE) : 0u;
            out.push_back({base + bit, SegmentFlags(word_like | (first ? first_flags : 0u))});
            first = false;
        }
    }
};
static_assert(detail::TakesBlockBoundaries<BlockReports>);

inline Reports block_reports_of(std::string_view text) {
    BlockReports reports;
    detail::run_word_boundaries<true>(text, reports);
    return reports.out;
}

inline void expect_same_reports(std::string_view text) {
    const Reports reference = reports_of<false>(text);
    ASSERT_EQ(reports_of<true>(text), reference) << ::testing::PrintToString(std::string(text));
    ASSERT_EQ(block_reports_of(text), reference) << "as block masks: " << ::testing::PrintToString(std::string(text));
}

}  // namespace snippet
