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

inline void expect_same_reports(std::string_view text) {
    ASSERT_EQ(reports_of<true>(text), reports_of<false>(text)) << ::testing::PrintToString(std::string(text));
}

}  // namespace snippet
