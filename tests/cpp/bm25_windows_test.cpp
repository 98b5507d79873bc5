#include "lib/bm25_windows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "lib/query_index.hpp"
#include "reference_bm25.hpp"

namespace {

using snippet::ContentPostings;
using snippet::InternalError;
using snippet::lay_out_windows;
using snippet::Language;
using snippet::measure_windows;
using snippet::PositionPair;
using snippet::score_windows;
using snippet::WindowLengths;

constexpr uint64_t MAX_U64 = std::numeric_limits<uint64_t>::max();

struct LayoutCase {
    uint64_t tokens;
    uint64_t window_size;
    uint64_t stride;
    std::vector<uint64_t> starts;
};

TEST(WindowLayout, TableOfLayouts) {
    const std::vector<LayoutCase> cases = {
        {100, 50, 10, {0, 10, 20, 30, 40, 50}},
        {105, 50, 10, {0, 10, 20, 30, 40, 50, 55}},
        {60, 50, 100, {0, 10}},
        {6, 2, 2, {0, 2, 4}},
        {9, 3, 2, {0, 2, 4, 6}},
        {6, 2, 1, {0, 1, 2, 3, 4}},
        {10, 3, 3, {0, 3, 6, 7}},
        {10, 3, 7, {0, 7}},   // stride == n - window_size: no extra window
        {10, 3, 8, {0, 7}},   // stride > n - window_size: first and last
        {2, 1, 1, {0, 1}},
        {2, 1, MAX_U64, {0, 1}},
        {MAX_U64, MAX_U64 - 1, MAX_U64, {0, 1}},
        {20, 2, 5, {0, 5, 10, 15, 18}},  // stride > window_size: gaps between windows
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(lay_out_windows(c.tokens, c.window_size, c.stride), c.starts)
            << c.tokens << " tokens, window " << c.window_size << ", stride " << c.stride;
    }
}

// Every start from its definition, for all small shapes: multiples of the stride up to the last
// start, then the last start itself if missing.
TEST(WindowLayout, MatchesTheDefinitionForSmallShapes) {
    for (uint64_t n = 2; n <= 30; ++n) {
        for (uint64_t size = 1; size < n; ++size) {
            for (uint64_t stride = 1; stride <= n + 1; ++stride) {
                const uint64_t last = n - size;
                std::vector<uint64_t> expected;
                for (uint64_t s = 0; s <= last; ++s) {
                    if (s % stride == 0 || s == last) expected.push_back(s);
                }
                ASSERT_EQ(lay_out_windows(n, size, stride), expected) << n << " " << size << " " << stride;
            }
        }
    }
}

TEST(WindowLayout, NeedsRoomForTwoWindows) {
    EXPECT_THROW(lay_out_windows(5, 5, 1), InternalError);
    EXPECT_THROW(lay_out_windows(0, 1, 1), InternalError);
    EXPECT_THROW(lay_out_windows(5, 0, 1), InternalError);
    EXPECT_THROW(lay_out_windows(5, 2, 0), InternalError);
}

struct LengthCase {
    const char* name;
    std::vector<uint64_t> starts;
    uint64_t window_size;
    std::vector<uint64_t> term_positions;
    std::vector<uint64_t> unigram;
    std::vector<uint64_t> bigram;
    double unigram_average;
    double bigram_average;
};

TEST(WindowLengths, TableOfLengths) {
    const std::vector<LengthCase> cases = {
        {"every word kept", {0, 2, 4}, 2, {0, 1, 2, 3, 4, 5}, {2, 2, 2}, {1, 1, 1}, 2.0, 1.0},
        {"gaps from stop words", {0, 2, 4, 6}, 3, {1, 2, 5, 8}, {2, 1, 1, 1}, {1, 0, 0, 0}, 1.25, 0.25},
        {"a window of stop words only", {0, 3}, 3, {3, 4, 5}, {0, 3}, {0, 2}, 1.5, 1.0},
        {"no kept word", {0, 1}, 4, {}, {0, 0}, {0, 0}, 0.0, 0.0},
        {"overlapping windows", {0, 1, 2}, 3, {0, 2, 4}, {2, 1, 2}, {1, 0, 1}, 5.0 / 3.0, 2.0 / 3.0},
        {"words between spaced windows belong to none", {0, 5}, 2, {2, 3, 4}, {0, 0}, {0, 0}, 0.0, 0.0},
    };
    for (const LengthCase& c : cases) {
        const WindowLengths lengths = measure_windows(c.starts, c.window_size, c.term_positions);
        EXPECT_EQ(lengths.unigram, c.unigram) << c.name;
        EXPECT_EQ(lengths.bigram, c.bigram) << c.name;
        EXPECT_EQ(lengths.unigram_average, c.unigram_average) << c.name;
        EXPECT_EQ(lengths.bigram_average, c.bigram_average) << c.name;
    }
}

// The contribution of one term to one window, in the fixed order of operations.
using snippet::testing::reference_contribution;
using snippet::testing::reference_idf;

std::vector<double> score_query(std::string_view query, std::string_view content, Language language,
                                uint64_t window_size, uint64_t stride) {
    std::vector<snippet::ByteSpan> spans;
    snippet::analyse_text(content, snippet::RAW_PROFILE, snippet::SourceTokenConsumer{spans});
    const snippet::QueryIndex index = snippet::index_query(query, language);
    const ContentPostings postings = snippet::collect_postings(content, language, index);
    return score_windows(lay_out_windows(spans.size(), window_size, stride), window_size, postings);
}

TEST(WindowScores, UnigramsAndBigramExample) {
    const std::vector<double> scores = score_query("c d", "a b c d e f", Language::Generic, 2, 2);
    const double idf = reference_idf(3.0, 1.0);
    const double unigram = reference_contribution(1.0, 2.0, 2.0, idf);
    const double bigram = reference_contribution(1.0, 1.0, 1.0, idf);
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_EQ(scores[0], 0.0);
    EXPECT_EQ(scores[1], ((0.0 + unigram) + unigram) + bigram);
    EXPECT_EQ(scores[2], 0.0);
    EXPECT_NEAR(idf, 0.980829, 1e-6);
    EXPECT_NEAR(scores[1], 2.942488, 1e-6);
}

TEST(WindowScores, LengthNormalisationExample) {
    // Kept words at 1, 2, 5 and 8 of 9 tokens; the query term at 1 and 8.
    const std::vector<double> scores =
        score_query("x", "the x y the the z the the x", Language::English, 3, 2);
    const double idf = reference_idf(4.0, 2.0);
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_EQ(idf, std::log(((4.0 - 2.0) + 0.5) / (2.0 + 0.5) + 1.0));
    EXPECT_EQ(scores[0], 0.0 + reference_contribution(1.0, 2.0, 1.25, idf));
    EXPECT_EQ(scores[1], 0.0);
    EXPECT_EQ(scores[2], 0.0);
    EXPECT_EQ(scores[3], 0.0 + reference_contribution(1.0, 1.0, 1.25, idf));
    EXPECT_NEAR(idf, std::log(2.0), 1e-15);
    EXPECT_NEAR(scores[0], 0.556542, 1e-6);
    EXPECT_NEAR(scores[3], 0.754913, 1e-6);
    EXPECT_GT(scores[3], scores[0]);
}

struct ScoreShapeCase {
    const char* name;
    std::string_view query;
    std::string_view content;
    Language language;
    uint64_t window_size;
    uint64_t stride;
    std::vector<bool> scored;  // which windows get a positive score
};

TEST(WindowScores, WhichWindowsScore) {
    const std::vector<ScoreShapeCase> cases = {
        {"empty query", "", "a b c d", Language::Generic, 2, 1, {false, false, false}},
        {"stop-word query", "the of", "the of the of", Language::English, 2, 1, {false, false, false}},
        {"term absent", "zebra", "a b c d", Language::Generic, 2, 1, {false, false, false}},
        {"term in every window still counts", "a", "a a a a", Language::Generic, 2, 1, {true, true, true}},
        {"window of stop words only", "x", "x the of x", Language::English, 2, 1, {true, false, true}},
        {"term only between spaced windows", "m", "a b m c d e f", Language::Generic, 2, 5, {false, false}},
    };
    for (const ScoreShapeCase& c : cases) {
        const std::vector<double> scores = score_query(c.query, c.content, c.language, c.window_size, c.stride);
        ASSERT_EQ(scores.size(), c.scored.size()) << c.name;
        for (size_t w = 0; w < scores.size(); ++w) {
            EXPECT_EQ(scores[w] > 0.0, c.scored[w]) << c.name << ", window " << w;
            EXPECT_GE(scores[w], 0.0) << c.name;
            EXPECT_TRUE(std::isfinite(scores[w])) << c.name;
        }
    }
}

// x at 0 and y at 3 with only dropped words between them form the pair (0, 3); it counts in the
// window [0, 4) that holds both and not in [1, 5), which has lost x.
TEST(WindowScores, PairAcrossDroppedWordsCountsOnlyWhenBothAreInside) {
    const std::vector<double> scores = score_query("x y", "x the of y z", Language::English, 4, 1);
    ASSERT_EQ(scores.size(), 2u);
    const double x = reference_contribution(1.0, 2.0, 2.0, reference_idf(2.0, 1.0));
    const double y = reference_contribution(1.0, 2.0, 2.0, reference_idf(2.0, 2.0));
    const double xy = reference_contribution(1.0, 1.0, 1.0, reference_idf(2.0, 1.0));
    EXPECT_EQ(scores[0], ((0.0 + x) + y) + xy);
    EXPECT_EQ(scores[1], 0.0 + y);
}

TEST(WindowScores, TermInEveryWindowHasPositiveIdf) {
    const std::vector<double> scores = score_query("a", "a a a a", Language::Generic, 2, 1);
    const double idf = reference_idf(3.0, 3.0);
    EXPECT_EQ(idf, std::log(0.5 / 3.5 + 1.0));
    for (double score : scores) EXPECT_EQ(score, 0.0 + reference_contribution(2.0, 2.0, 2.0, idf));
}

// Postings built by hand isolate the bigram containment rule: a pair counts for a window only when
// its first word is at or after the start and its second word before the end.
struct BigramCase {
    const char* name;
    std::vector<PositionPair> occurrences;
    std::vector<uint64_t> starts;
    uint64_t window_size;
    std::vector<uint64_t> tf;
};

TEST(WindowScores, BigramContainment) {
    const std::vector<BigramCase> cases = {
        {"single pair straddling both edges", {{2, 5}}, {0, 2, 3}, 3, {0, 0, 0}},
        {"single pair inside", {{2, 4}}, {0, 2, 3}, 3, {0, 1, 0}},
        {"two pairs, edges cut each", {{1, 4}, {5, 6}}, {0, 2, 4}, 3, {0, 0, 1}},
        // In the window [3, 6) one pair has begun before the start and one ends after the end, so
        // fewer pairs end before the end (1) than begin before the start (2).
        {"second point before the first", {{0, 1}, {2, 6}, {7, 8}}, {0, 3, 6}, 3, {1, 0, 1}},
        {"several pairs in one window", {{0, 1}, {1, 2}, {2, 3}, {6, 7}}, {0, 4}, 4, {3, 1}},
    };
    for (const BigramCase& c : cases) {
        ContentPostings postings;
        const uint64_t last = c.starts.back() + c.window_size;
        for (uint64_t p = 0; p < last; ++p) postings.term_positions.push_back(p);
        postings.bigram_occurrences.push_back(c.occurrences);
        const std::vector<double> scores = score_windows(c.starts, c.window_size, postings);

        const WindowLengths lengths = measure_windows(c.starts, c.window_size, postings.term_positions);
        uint64_t df = 0;
        for (uint64_t tf : c.tf) df += tf != 0 ? 1 : 0;
        const double idf = reference_idf(double(c.starts.size()), double(df));
        for (size_t w = 0; w < c.starts.size(); ++w) {
            const double expected =
                c.tf[w] == 0 ? 0.0
                             : 0.0 + reference_contribution(double(c.tf[w]), double(lengths.bigram[w]), lengths.bigram_average, idf);
            EXPECT_EQ(scores[w], expected) << c.name << ", window " << w;
        }
    }
}

// The reference counts every window's entries by looking at each one, and adds the contributions
// in the same order as the scorer: all unigrams by index, then all bigrams by index.
std::vector<double> reference_scores(const std::vector<uint64_t>& starts, uint64_t size, const ContentPostings& p) {
    const size_t w_count = starts.size();
    const auto inside = [&](size_t w, uint64_t position) { return position >= starts[w] && position < starts[w] + size; };
    std::vector<uint64_t> lengths(w_count, 0);
    for (size_t w = 0; w < w_count; ++w) {
        for (uint64_t position : p.term_positions) lengths[w] += inside(w, position);
    }
    snippet::testing::ReferenceScorer scorer(std::move(lengths));
    for (const auto& positions : p.unigram_positions) {
        std::vector<uint64_t> tf(w_count, 0);
        for (size_t w = 0; w < w_count; ++w) {
            for (uint64_t q : positions) tf[w] += inside(w, q);
        }
        scorer.add_unigram(tf);
    }
    for (const auto& pairs : p.bigram_occurrences) {
        std::vector<uint64_t> tf(w_count, 0);
        for (size_t w = 0; w < w_count; ++w) {
            for (const PositionPair& pair : pairs) tf[w] += pair.first >= starts[w] && pair.second < starts[w] + size;
        }
        scorer.add_bigram(tf);
    }
    return scorer.scores();
}

// Random postings of every shape the content pass can produce: kept positions with gaps (dropped
// words), unigram lists that are subsets of them (including lists of one entry) and bigram lists
// of consecutive kept words.
TEST(WindowScores, MatchesAReferenceThatCountsDirectly) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const uint64_t n = 2 + rng() % 40;
        const uint64_t size = 1 + rng() % (n - 1);
        const uint64_t stride = 1 + rng() % (n + 2);
        const unsigned keep_percent = unsigned(rng() % 101);

        ContentPostings p;
        for (uint64_t position = 0; position < n; ++position) {
            if (rng() % 100 < keep_percent) p.term_positions.push_back(position);
        }
        const size_t unigram_count = rng() % 4;
        for (size_t u = 0; u < unigram_count; ++u) {
            std::vector<uint64_t> positions;
            const unsigned percent = unsigned(rng() % 100);
            for (uint64_t position : p.term_positions) {
                if (rng() % 100 < percent) positions.push_back(position);
            }
            p.unigram_positions.push_back(positions);
        }
        const size_t bigram_count = rng() % 4;
        for (size_t g = 0; g < bigram_count; ++g) {
            std::vector<PositionPair> pairs;
            const unsigned percent = unsigned(rng() % 100);
            for (size_t i = 1; i < p.term_positions.size(); ++i) {
                if (rng() % 100 < percent) pairs.push_back({p.term_positions[i - 1], p.term_positions[i]});
            }
            p.bigram_occurrences.push_back(pairs);
        }

        const std::vector<uint64_t> starts = lay_out_windows(n, size, stride);
        ASSERT_EQ(score_windows(starts, size, p), reference_scores(starts, size, p))
            << "n " << n << " size " << size << " stride " << stride << " round " << round;
    }
}

}  // namespace
