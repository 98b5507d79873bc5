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
#include "lib/content_scan.hpp"
#include "lib/query_index.hpp"
#include "reference/bm25.hpp"

namespace {

using snippet::ContentPostings;
using snippet::InternalError;
using snippet::Language;
using snippet::PositionPair;
using snippet::score_windows;
using snippet::WindowLayout;

std::vector<uint64_t> starts_of(const WindowLayout& layout) {
    std::vector<uint64_t> starts;
    for (uint64_t w = 0; w < layout.size(); ++w) starts.push_back(layout[w]);
    return starts;
}

// Bit p set for every position p of `positions`, over n tokens.
std::vector<uint64_t> bits_of(const std::vector<uint64_t>& positions, uint64_t n) {
    std::vector<uint64_t> bits(size_t((n + 63) / 64), 0);
    for (uint64_t p : positions) bits[size_t(p / 64)] |= uint64_t(1) << (p % 64);
    return bits;
}

// The contribution of one term to one window, in the fixed order of operations.
double reference_idf(double windows, double df) { return snippet::reference::idf(windows, df); }
double reference_contribution(double tf, double dl, double average, double idf) {
    return snippet::reference::contribution(tf, dl, average, idf);
}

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
        EXPECT_EQ(starts_of(WindowLayout(c.tokens, c.window_size, c.stride)), c.starts)
            << c.tokens << " tokens, window " << c.window_size << ", stride " << c.stride;
    }
}

// Every start from its definition, for all small shapes: multiples of the stride up to the last
// start, then the last start itself if missing; the tests' reference lists the same.
TEST(WindowLayout, MatchesTheDefinitionForSmallShapes) {
    for (uint64_t n = 2; n <= 30; ++n) {
        for (uint64_t size = 1; size < n; ++size) {
            for (uint64_t stride = 1; stride <= n + 1; ++stride) {
                const uint64_t last = n - size;
                std::vector<uint64_t> expected;
                for (uint64_t s = 0; s <= last; ++s) {
                    if (s % stride == 0 || s == last) expected.push_back(s);
                }
                ASSERT_EQ(starts_of(WindowLayout(n, size, stride)), expected) << n << " " << size << " " << stride;
                ASSERT_EQ(snippet::reference::window_starts(n, size, stride), expected) << n << " " << size << " " << stride;
            }
        }
    }
}

TEST(WindowLayout, NeedsRoomForTwoWindows) {
    EXPECT_THROW(WindowLayout(5, 5, 1), InternalError);
    EXPECT_THROW(WindowLayout(0, 1, 1), InternalError);
    EXPECT_THROW(WindowLayout(5, 0, 1), InternalError);
    EXPECT_THROW(WindowLayout(5, 2, 0), InternalError);
}

// The window lengths by their definition (the tests' reference), and the library's lengths as
// they show through its scores: one query unigram at every kept position gives each window
// tf = dl, so a wrong length moves a score.
struct LengthCase {
    const char* name;
    uint64_t tokens;
    uint64_t window_size;
    uint64_t stride;
    std::vector<uint64_t> term_positions;
    std::vector<uint64_t> unigram;
    double unigram_average;
};

TEST(WindowLengths, TableOfLengths) {
    const std::vector<LengthCase> cases = {
        {"every word kept", 6, 2, 2, {0, 1, 2, 3, 4, 5}, {2, 2, 2}, 2.0},
        {"gaps from stop words", 9, 3, 2, {1, 2, 5, 8}, {2, 1, 1, 1}, 1.25},
        {"a window of stop words only", 6, 3, 3, {3, 4, 5}, {0, 3}, 1.5},
        {"no kept word", 5, 4, 1, {}, {0, 0}, 0.0},
        {"overlapping windows", 5, 3, 1, {0, 2, 4}, {2, 1, 2}, 5.0 / 3.0},
        {"words between spaced windows belong to none", 7, 2, 5, {2, 3, 4}, {0, 0}, 0.0},
    };
    for (const LengthCase& c : cases) {
        const WindowLayout layout(c.tokens, c.window_size, c.stride);
        const std::vector<uint64_t> starts = starts_of(layout);
        EXPECT_EQ(snippet::reference::window_lengths(starts, c.window_size, c.term_positions), c.unigram) << c.name;

        ContentPostings postings;
        postings.unigram_positions = {c.term_positions};
        const std::vector<double> scores = score_windows(layout, bits_of(c.term_positions, c.tokens), postings);
        uint64_t df = 0;
        for (uint64_t length : c.unigram) df += length != 0 ? 1 : 0;
        const double idf = reference_idf(double(starts.size()), double(df));
        ASSERT_EQ(scores.size(), c.unigram.size()) << c.name;
        for (size_t w = 0; w < scores.size(); ++w) {
            const double dl = double(c.unigram[w]);
            const double expected = c.unigram[w] == 0 ? 0.0 : 0.0 + reference_contribution(dl, dl, c.unigram_average, idf);
            EXPECT_EQ(scores[w], expected) << c.name << ", window " << w;
        }
    }
}

// The scores of a call's windows, from the content scan and the layout.
std::vector<double> score_query(std::string_view query, std::string_view content, Language language,
                                uint64_t window_size, uint64_t stride) {
    snippet::ContentScan scan(query, content, window_size, stride, language);
    scan.run();
    EXPECT_TRUE(scan.searched()) << content;
    return score_windows(scan.layout(), scan.kept_bits(), scan.postings());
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
// its first word is at or after the start and its second word before the end. Every word is kept.
struct BigramCase {
    const char* name;
    std::vector<PositionPair> occurrences;
    uint64_t tokens;
    uint64_t window_size;
    uint64_t stride;
    std::vector<uint64_t> tf;
};

TEST(WindowScores, BigramContainment) {
    const std::vector<BigramCase> cases = {
        {"single pair straddling both edges", {{2, 5}}, 6, 3, 2, {0, 0, 0}},
        {"single pair inside", {{2, 4}}, 6, 3, 2, {0, 1, 0}},
        {"two pairs, edges cut each", {{1, 4}, {5, 6}}, 7, 3, 2, {0, 0, 1}},
        // In the window [3, 6) one pair has begun before the start and one ends after the end, so
        // fewer pairs end before the end (1) than begin before the start (2).
        {"second point before the first", {{0, 1}, {2, 6}, {7, 8}}, 9, 3, 3, {1, 0, 1}},
        {"several pairs in one window", {{0, 1}, {1, 2}, {2, 3}, {6, 7}}, 8, 4, 4, {3, 1}},
    };
    for (const BigramCase& c : cases) {
        const WindowLayout layout(c.tokens, c.window_size, c.stride);
        std::vector<uint64_t> every_position;
        for (uint64_t p = 0; p < c.tokens; ++p) every_position.push_back(p);
        ContentPostings postings;
        postings.bigram_occurrences.push_back(c.occurrences);
        const std::vector<double> scores = score_windows(layout, bits_of(every_position, c.tokens), postings);

        // Every window holds window_size kept words, so every bigram length is window_size - 1.
        const double bigram_length = double(c.window_size - 1);
        uint64_t df = 0;
        for (uint64_t tf : c.tf) df += tf != 0 ? 1 : 0;
        const double idf = reference_idf(double(layout.size()), double(df));
        ASSERT_EQ(scores.size(), c.tf.size()) << c.name;
        for (size_t w = 0; w < scores.size(); ++w) {
            const double expected =
                c.tf[w] == 0 ? 0.0 : 0.0 + reference_contribution(double(c.tf[w]), bigram_length, bigram_length, idf);
            EXPECT_EQ(scores[w], expected) << c.name << ", window " << w;
        }
    }
}

// Random postings of every shape the content pass can produce: kept positions with gaps (dropped
// words), unigram lists that are subsets of them (including lists of one entry) and bigram lists
// of consecutive kept words, scored by the library over the layout and by the brute-force reference.
TEST(WindowScores, MatchesAReferenceThatCountsDirectly) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const uint64_t n = 2 + rng() % 40;
        const uint64_t size = 1 + rng() % (n - 1);
        const uint64_t stride = 1 + rng() % (n + 2);
        const unsigned keep_percent = unsigned(rng() % 101);

        snippet::reference::Postings reference;
        for (uint64_t position = 0; position < n; ++position) {
            if (rng() % 100 < keep_percent) reference.kept.push_back(position);
        }
        ContentPostings p;
        const size_t unigram_count = rng() % 4;
        for (size_t u = 0; u < unigram_count; ++u) {
            std::vector<uint64_t> positions;
            const unsigned percent = unsigned(rng() % 100);
            for (uint64_t position : reference.kept) {
                if (rng() % 100 < percent) positions.push_back(position);
            }
            p.unigram_positions.push_back(positions);
            reference.unigrams.push_back(positions);
        }
        const size_t bigram_count = rng() % 4;
        for (size_t g = 0; g < bigram_count; ++g) {
            std::vector<PositionPair> pairs;
            std::vector<snippet::reference::Pair> reference_pairs;
            const unsigned percent = unsigned(rng() % 100);
            for (size_t i = 1; i < reference.kept.size(); ++i) {
                if (rng() % 100 < percent) {
                    pairs.push_back({reference.kept[i - 1], reference.kept[i]});
                    reference_pairs.emplace_back(reference.kept[i - 1], reference.kept[i]);
                }
            }
            p.bigram_occurrences.push_back(pairs);
            reference.bigrams.push_back(reference_pairs);
        }

        const std::vector<uint64_t> starts = snippet::reference::window_starts(n, size, stride);
        ASSERT_EQ(score_windows(WindowLayout(n, size, stride), bits_of(reference.kept, n), p),
                  snippet::reference::window_scores(starts, size, reference))
            << "n " << n << " size " << size << " stride " << stride << " round " << round;
    }
}

// Layouts of up to 64 windows are scored window by window and longer ones by the walk over runs:
// random postings of the shapes above on layouts of 1, 2 and 62 to 67 windows, in several window
// sizes and strides, against the brute-force reference.
TEST(WindowScores, AroundTheLayoutsScoredWindowByWindow) {
    std::mt19937_64 rng(640);
    for (const uint64_t size : {1u, 3u, 12u, 50u}) {
        for (const uint64_t stride : {1u, 2u, 5u, 10u}) {
            for (const uint64_t windows : {1u, 2u, 62u, 63u, 64u, 65u, 66u, 67u}) {
                // windows - 1 strides past the first start, then (every other n) one token more,
                // which adds the final window unless the stride is 1.
                for (const uint64_t extra : {0u, 1u}) {
                    const uint64_t n = size + (windows - 1) * stride + extra;
                    if (n <= size) continue;
                    for (int round = 0; round < 6; ++round) {
                        snippet::reference::Postings reference;
                        const unsigned keep_percent = 30 + unsigned(rng() % 71);
                        for (uint64_t position = 0; position < n; ++position) {
                            if (rng() % 100 < keep_percent) reference.kept.push_back(position);
                        }
                        const auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
                        ContentPostings p;
                        for (size_t u = 0, count = 1 + rng() % 3; u < count; ++u) {
                            const unsigned percent = 1 + unsigned(rng() % 40);
                            std::vector<uint64_t>& positions = p.unigram_positions.emplace_back();
                            for (uint64_t position : reference.kept) {
                                if (chance(percent)) positions.push_back(position);
                            }
                            reference.unigrams.push_back(positions);
                        }
                        for (size_t g = 0, count = rng() % 3; g < count; ++g) {
                            const unsigned percent = 1 + unsigned(rng() % 40);
                            std::vector<PositionPair>& pairs = p.bigram_occurrences.emplace_back();
                            auto& reference_pairs = reference.bigrams.emplace_back();
                            for (size_t i = 1; i < reference.kept.size(); ++i) {
                                if (!chance(percent)) continue;
                                pairs.push_back({reference.kept[i - 1], reference.kept[i]});
                                reference_pairs.emplace_back(reference.kept[i - 1], reference.kept[i]);
                            }
                        }
                        const WindowLayout layout(n, size, stride);
                        const std::vector<uint64_t> starts = snippet::reference::window_starts(n, size, stride);
                        ASSERT_EQ(score_windows(layout, bits_of(reference.kept, n), p),
                                  snippet::reference::window_scores(starts, size, reference))
                            << layout.size() << " windows, n " << n << " size " << size << " stride " << stride;
                    }
                }
            }
        }
    }
}

}  // namespace
