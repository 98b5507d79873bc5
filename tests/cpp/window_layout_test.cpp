// The call path of the scorer: WindowLayout's arithmetic starts, the lengths from the kept-word
// bitmap and the scores over the layout, each checked against a computation from the definitions
// that looks at every window and every entry. Scores are compared for exact equality, so a change
// in the order of floating-point operations, or a window skipped that did hold an entry, shows.
#include "lib/bm25_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "base/bit_count.hpp"
#include "base/internal_error.hpp"
#include "lib/query_index.hpp"
#include "reference/bm25.hpp"

namespace {

using snippet::ContentPostings;
using snippet::PositionPair;
using snippet::WindowLayout;

constexpr uint64_t MAX_U64 = std::numeric_limits<uint64_t>::max();

TEST(CountOnes, MatchesABitByBitCount) {
    std::vector<uint64_t> values = {0, 1, MAX_U64, uint64_t(1) << 63, 0x8000000000000001ULL, 0x5555555555555555ULL,
                                    0xAAAAAAAAAAAAAAAAULL, 0x00FF00FF00FF00FFULL};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 2000; ++i) values.push_back(rng() & rng());  // sparse as well as dense words
    for (uint64_t value : values) {
        unsigned expected = 0;
        for (unsigned bit = 0; bit < 64; ++bit) expected += unsigned((value >> bit) & 1);
        ASSERT_EQ(snippet::count_ones(value), expected) << value;
    }
}

// The starts of the layout from their definition, and the position query from its definition:
// the lowest window whose start is at least the position.
TEST(LayoutArithmetic, StartsAndPositionQueryMatchTheDefinition) {
    for (uint64_t n = 2; n <= 40; ++n) {
        for (uint64_t size = 1; size < n; ++size) {
            for (uint64_t stride = 1; stride <= n + 1; ++stride) {
                const WindowLayout layout(n, size, stride);
                const uint64_t last = n - size;
                std::vector<uint64_t> expected;
                for (uint64_t s = 0; s <= last; ++s) {
                    if (s % stride == 0 || s == last) expected.push_back(s);
                }
                ASSERT_EQ(layout.size(), expected.size()) << n << " " << size << " " << stride;
                for (uint64_t w = 0; w < layout.size(); ++w) ASSERT_EQ(layout[w], expected[w]);
                for (uint64_t position = 0; position <= n + 1; ++position) {
                    uint64_t first = 0;
                    while (first < expected.size() && expected[first] < position) ++first;
                    ASSERT_EQ(layout.first_starting_at(position), first)
                        << n << " " << size << " " << stride << " position " << position;
                }
            }
        }
    }
}

// The position query divides by the stride through its reciprocal for positions and strides below
// 2^32 and by a division otherwise: both ways against the definition (the first window whose start
// is at least the position), at the strides and positions where the way changes and the rounding
// of the reciprocal matters most (multiples of the stride and the values next to them).
TEST(LayoutArithmetic, PositionQueryAroundTheReciprocalsRange) {
    constexpr uint64_t TWO_32 = uint64_t(1) << 32;
    const auto expected_first = [](const WindowLayout& layout, uint64_t token_count, uint64_t size, uint64_t stride,
                                   uint64_t position) -> uint64_t {
        // Windows 0 .. stepped - 1 start at w * stride; the final one, if any, at token_count - size.
        const uint64_t last = token_count - size;
        const uint64_t stepped = last / stride + 1;
        const uint64_t at_multiple = position / stride + (position % stride != 0 ? 1 : 0);
        if (at_multiple < stepped) return at_multiple;
        return position <= last ? stepped : layout.size();
    };
    std::mt19937_64 rng(4242);
    for (const uint64_t stride : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(7), uint64_t(10), uint64_t(1000003),
                                  (uint64_t(1) << 31) - 1, TWO_32 - 1, TWO_32, TWO_32 + 1, (uint64_t(1) << 40) + 7}) {
        for (const uint64_t token_count : {uint64_t(1000), TWO_32 - 1, TWO_32 + 5, uint64_t(1) << 45}) {
            if (token_count <= 2) continue;
            const uint64_t size = 2;
            const WindowLayout layout(token_count, size, stride);
            std::vector<uint64_t> positions = {0, 1, 2, TWO_32 - 2, TWO_32 - 1, TWO_32, TWO_32 + 1, TWO_32 + 2,
                                               token_count - size, token_count - size + 1, token_count};
            for (uint64_t k : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(1000), TWO_32 / stride,
                               (TWO_32 - 1) / stride, (TWO_32 + 1) / stride}) {
                for (uint64_t delta : {uint64_t(0), uint64_t(1), uint64_t(2)}) {
                    positions.push_back(k * stride + delta);
                    if (k * stride >= delta) positions.push_back(k * stride - delta);
                }
            }
            for (int i = 0; i < 2000; ++i) positions.push_back(rng() % (TWO_32 + 3));
            for (const uint64_t position : positions) {
                if (position > token_count + 1) continue;
                ASSERT_EQ(layout.first_starting_at(position), expected_first(layout, token_count, size, stride, position))
                    << "stride " << stride << " tokens " << token_count << " position " << position;
            }
        }
    }
}

TEST(LayoutArithmetic, ExtremeStrides) {
    const WindowLayout huge(MAX_U64, MAX_U64 - 1, MAX_U64);
    EXPECT_EQ(huge.size(), 2u);
    EXPECT_EQ(huge[1], 1u);
    EXPECT_EQ(huge.first_starting_at(1), 1u);
    EXPECT_EQ(huge.first_starting_at(2), 2u);
    EXPECT_THROW(WindowLayout(5, 5, 1), snippet::InternalError);
    EXPECT_THROW(WindowLayout(5, 0, 1), snippet::InternalError);
    EXPECT_THROW(WindowLayout(5, 2, 0), snippet::InternalError);
}

struct Document {
    uint64_t tokens = 0;
    std::vector<uint64_t> kept;       // ascending kept positions
    std::vector<uint64_t> kept_bits;  // the same as a bitmap
    ContentPostings postings;
};

// Kept positions with gaps, unigram lists drawn from them (empty, single and dense ones), and
// bigram lists of consecutive kept words, some of them spanning dropped words.
Document random_document(std::mt19937_64& rng, uint64_t tokens) {
    Document d;
    d.tokens = tokens;
    d.kept_bits.assign(size_t((tokens + 63) / 64), 0);
    const unsigned keep_percent = unsigned(rng() % 101);
    for (uint64_t p = 0; p < tokens; ++p) {
        if (rng() % 100 < keep_percent) {
            d.kept.push_back(p);
            d.kept_bits[size_t(p / 64)] |= uint64_t(1) << (p % 64);
        }
    }
    const size_t unigrams = rng() % 4;
    for (size_t u = 0; u < unigrams; ++u) {
        std::vector<uint64_t> positions;
        const unsigned percent = rng() % 3 == 0 ? unsigned(rng() % 3) : unsigned(rng() % 100);
        for (uint64_t p : d.kept) {
            if (rng() % 100 < percent) positions.push_back(p);
        }
        d.postings.unigram_positions.push_back(std::move(positions));
    }
    const size_t bigrams = rng() % 3;
    for (size_t g = 0; g < bigrams; ++g) {
        std::vector<PositionPair> pairs;
        const unsigned percent = unsigned(rng() % 100);
        for (size_t i = 1; i < d.kept.size(); ++i) {
            if (rng() % 100 < percent) pairs.push_back({d.kept[i - 1], d.kept[i]});
        }
        d.postings.bigram_occurrences.push_back(std::move(pairs));
    }
    return d;
}

// Every window's occurrence counts by looking at every entry, its length from a running count of
// the kept positions, then the tests' own scorer.
std::vector<double> reference_scores(const Document& d, const WindowLayout& layout) {
    const uint64_t size = layout.window_size();
    std::vector<uint64_t> kept_below(size_t(d.tokens) + 1, 0);
    for (uint64_t p : d.kept) kept_below[size_t(p) + 1] = 1;
    for (size_t p = 1; p < kept_below.size(); ++p) kept_below[p] += kept_below[p - 1];
    std::vector<uint64_t> lengths(size_t(layout.size()), 0);
    for (uint64_t w = 0; w < layout.size(); ++w) {
        lengths[size_t(w)] = kept_below[size_t(layout[w] + size)] - kept_below[size_t(layout[w])];
    }
    snippet::reference::Scorer scorer(std::move(lengths));
    for (const auto& positions : d.postings.unigram_positions) {
        std::vector<uint64_t> tf(size_t(layout.size()), 0);
        for (uint64_t w = 0; w < layout.size(); ++w) {
            for (uint64_t p : positions) tf[size_t(w)] += p >= layout[w] && p < layout[w] + size;
        }
        scorer.add_unigram(tf);
    }
    for (const auto& pairs : d.postings.bigram_occurrences) {
        std::vector<uint64_t> tf(size_t(layout.size()), 0);
        for (uint64_t w = 0; w < layout.size(); ++w) {
            for (const PositionPair& pair : pairs) {
                tf[size_t(w)] += pair.first >= layout[w] && pair.second < layout[w] + size;
            }
        }
        scorer.add_bigram(tf);
    }
    return scorer.scores();
}

// Shapes that reach every branch of the walk: windows shorter and longer than the stride, many
// windows per entry (long runs of one tf) and few (jumps over empty windows), strides within and
// beyond one bitmap word, layouts with and without the final extra window, and both ways of
// normalising lengths (longest window shorter than the window count, or not).
TEST(LayoutScores, MatchAReferenceThatCountsDirectly) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 1500; ++round) {
        const uint64_t n = 2 + rng() % (round % 5 == 0 ? 900 : 120);
        const uint64_t size = 1 + rng() % (n - 1);
        const uint64_t stride = rng() % 4 == 0 ? 1 : 1 + rng() % (rng() % 2 == 0 ? 8 : n + 2);
        const Document d = random_document(rng, n);
        const WindowLayout layout(n, size, stride);
        ASSERT_EQ(snippet::score_windows(layout, d.kept_bits, d.postings), reference_scores(d, layout))
            << "n " << n << " size " << size << " stride " << stride << " round " << round;
    }
}

// A term whose windows fall into about as many runs as the scorer keeps from its first walk over
// them (64): one occurrence every `gap` tokens, so that each occurrence, or each change of tf, is a
// run of its own, beside a bigram with as many runs; every token kept but every fifth.
TEST(LayoutScores, TermsWithAboutAsManyRunsAsAreKept) {
    struct Shape {
        uint64_t occurrences;
        uint64_t size;
        uint64_t stride;
        uint64_t gap;
    };
    std::vector<Shape> shapes;
    for (uint64_t occurrences = 30; occurrences <= 70; ++occurrences) {
        shapes.push_back({occurrences, 1, 1, 2});  // one run per occurrence
        shapes.push_back({occurrences, 3, 1, 4});  // tf 1 over three windows, then none
        shapes.push_back({occurrences, 4, 1, 3});  // tf 1 and 2 alternating: two runs per occurrence
    }
    for (const Shape& shape : shapes) {
        Document d;
        d.tokens = shape.occurrences * shape.gap + shape.size + 1;
        d.kept_bits.assign(size_t((d.tokens + 63) / 64), 0);
        for (uint64_t p = 0; p < d.tokens; ++p) {
            if (p % 5 == 4) continue;
            d.kept.push_back(p);
            d.kept_bits[size_t(p / 64)] |= uint64_t(1) << (p % 64);
        }
        std::vector<uint64_t> positions;
        std::vector<PositionPair> pairs;
        for (uint64_t p : d.kept) {
            if (p % shape.gap == 0 && positions.size() < shape.occurrences) positions.push_back(p);
        }
        for (size_t i = 1; i < d.kept.size(); ++i) {
            if (d.kept[i - 1] % shape.gap == 1 && pairs.size() < shape.occurrences) pairs.push_back({d.kept[i - 1], d.kept[i]});
        }
        d.postings.unigram_positions.push_back(std::move(positions));
        d.postings.bigram_occurrences.push_back(std::move(pairs));
        const WindowLayout layout(d.tokens, shape.size, shape.stride);
        ASSERT_EQ(snippet::score_windows(layout, d.kept_bits, d.postings), reference_scores(d, layout))
            << "occurrences " << shape.occurrences << " size " << shape.size << " gap " << shape.gap;
    }
}

// Contents longer than 65536 tokens: window lengths near and beyond what two bytes hold, and counts
// of kept words below a window's start far beyond it, for every way of measuring the lengths
// (stride 1, a stride that divides the window, any other stride).
TEST(LayoutScores, LongContents) {
    struct Shape {
        uint64_t tokens;
        uint64_t window_size;
        uint64_t stride;
    };
    const std::vector<Shape> shapes = {
        {140000, 100, 10},       {140000, 100, 7},       {140000, 65535, 1},   {140000, 65535, 5},
        {70100, 70000, 1},       {140000, 70000, 7000},  {140000, 65536, 3},   {140000, 65536, 65536},
    };
    std::mt19937_64 rng(13);
    for (const Shape& shape : shapes) {
        Document d;
        d.tokens = shape.tokens;
        d.kept_bits.assign(size_t((shape.tokens + 63) / 64), 0);
        for (uint64_t p = 0; p < shape.tokens; ++p) {
            if (rng() % 50 != 0) {  // dense enough that a window of 70000 holds more than 65535
                d.kept.push_back(p);
                d.kept_bits[size_t(p / 64)] |= uint64_t(1) << (p % 64);
            }
        }
        std::vector<uint64_t> positions;
        std::vector<PositionPair> pairs;
        for (size_t i = 1; i < d.kept.size(); ++i) {
            if (rng() % 3000 == 0) positions.push_back(d.kept[i]);
            if (rng() % 5000 == 0) pairs.push_back({d.kept[i - 1], d.kept[i]});
        }
        d.postings.unigram_positions = {positions, {d.kept[d.kept.size() / 2]}};
        d.postings.bigram_occurrences = {pairs};
        const WindowLayout layout(shape.tokens, shape.window_size, shape.stride);
        ASSERT_EQ(snippet::score_windows(layout, d.kept_bits, d.postings), reference_scores(d, layout))
            << shape.tokens << " tokens, window " << shape.window_size << ", stride " << shape.stride;
    }
}

// Longer contents with strides up to 70, against the brute-force reference over its own list of
// starts.
TEST(LayoutScores, MatchTheReferenceOverItsListOfStarts) {
    std::mt19937_64 rng(12);
    for (int round = 0; round < 500; ++round) {
        const uint64_t n = 2 + rng() % 600;
        const uint64_t size = 1 + rng() % (n - 1);
        const uint64_t stride = 1 + rng() % 70;
        const Document d = random_document(rng, n);
        snippet::reference::Postings reference{d.kept, d.postings.unigram_positions, {}};
        for (const auto& pairs : d.postings.bigram_occurrences) {
            reference.bigrams.emplace_back();
            for (const PositionPair& pair : pairs) reference.bigrams.back().emplace_back(pair.first, pair.second);
        }
        const std::vector<uint64_t> starts = snippet::reference::window_starts(n, size, stride);
        ASSERT_EQ(snippet::score_windows(WindowLayout(n, size, stride), d.kept_bits, d.postings),
                  snippet::reference::window_scores(starts, size, reference))
            << "round " << round;
    }
}

// The two ways of counting the bitmap's bits (count_ones, and the instruction where this processor
// runs it), each against the reference on its own rather than through score_windows, which takes
// only the best way: random shapes of every way of measuring (stride 1, a stride that divides the
// window, any other) over bitmaps of many words, and a long content with counts far past a word.
TEST(LayoutScores, EachWayOfCountingBitsMatchesTheReference) {
    using snippet::detail::BitCounting;
    std::vector<BitCounting> ways = {BitCounting::CountOnes};
    if (snippet::detail::best_bit_counting() == BitCounting::Instruction) ways.push_back(BitCounting::Instruction);
    std::mt19937_64 rng(17);
    struct Case {
        Document document;
        uint64_t size;
        uint64_t stride;
    };
    std::vector<Case> cases;
    for (int round = 0; round < 600; ++round) {
        const uint64_t n = 2 + rng() % 900;
        const uint64_t size = 1 + rng() % (n - 1);
        const uint64_t divisors_of_size[] = {1, size, size / 2 == 0 || size % 2 != 0 ? 1 : size / 2};
        const uint64_t stride = round % 3 == 2 ? 1 + rng() % (n + 2) : divisors_of_size[rng() % 3];
        cases.push_back({random_document(rng, n), size, stride});
    }
    for (const uint64_t stride : {uint64_t(1), uint64_t(10), uint64_t(7)}) {
        cases.push_back({random_document(rng, 20000), 100, stride});
    }
    for (const BitCounting way : ways) {
        for (const Case& c : cases) {
            const WindowLayout layout(c.document.tokens, c.size, c.stride);
            ASSERT_EQ(snippet::detail::score_windows_counting(way, layout, c.document.kept_bits, c.document.postings),
                      reference_scores(c.document, layout))
                << "way " << int(way) << " n " << c.document.tokens << " size " << c.size << " stride " << c.stride;
        }
    }
}

TEST(LayoutScores, TheProcessorsWayOfCountingIsTheInstructionWhereItHasOne) {
#if SNIPPET_POPCNT_BY_DISPATCH
    EXPECT_EQ(snippet::detail::best_bit_counting(), __builtin_cpu_supports("popcnt")
                                                        ? snippet::detail::BitCounting::Instruction
                                                        : snippet::detail::BitCounting::CountOnes);
#else
    EXPECT_EQ(snippet::detail::best_bit_counting(), snippet::detail::BitCounting::Instruction);
#endif
}

}  // namespace

namespace {

struct Token {
    uint64_t index;
    snippet::ByteSpan span;
};

// The edges of every window of a token stream handed over in batches of every size, against the
// tokens' own spans: the stepped windows, the final window from the ring (window sizes below,
// at and above a batch), and one batch or many.
TEST(WindowEdges, EveryWindowOfTokensAddedInBatches) {
    std::mt19937_64 rng(17);
    for (int round = 0; round < 2000; ++round) {
        const uint64_t n = 2 + rng() % (round % 10 == 0 ? 3000 : 200);
        const uint64_t size = 1 + rng() % (rng() % 2 == 0 ? std::min<uint64_t>(10, n - 1) : n - 1);
        const uint64_t stride = rng() % 3 == 0 ? 1 + rng() % 4 : 1 + rng() % (n + 2);
        std::vector<Token> tokens;
        uint64_t byte = 0;
        for (uint64_t t = 0; t < n; ++t) {
            byte += rng() % 3;  // separators, or none
            const uint64_t length = 1 + rng() % 5;
            tokens.push_back(Token{t, {byte, byte + length}});
            byte += length;
        }
        snippet::WindowEdges edges(size, stride);
        const uint64_t batch = 1 + rng() % (rng() % 2 == 0 ? 8 : 300);
        for (uint64_t from = 0; from < n; from += batch) {
            edges.add(std::span<const Token>(tokens).subspan(size_t(from), size_t(std::min(batch, n - from))));
        }
        ASSERT_EQ(edges.token_count(), n);
        const WindowLayout layout(n, size, stride);
        for (uint64_t w = 0; w < layout.size(); ++w) {
            const uint64_t first = layout[w];
            ASSERT_EQ(edges.window_bytes(layout, w), (snippet::ByteSpan{tokens[first].span.start, tokens[first + size - 1].span.end}))
                << "n " << n << " size " << size << " stride " << stride << " batch " << batch << " window " << w;
        }
        EXPECT_THROW(edges.window_bytes(layout, layout.size()), snippet::InternalError);
        EXPECT_THROW(edges.window_bytes(WindowLayout(n, size, stride + 1), 0), snippet::InternalError);
    }
}

// The one window of a short content: it starts at 0 and every later position is past it.
TEST(LayoutArithmetic, WholeContentIsOneWindow) {
    for (uint64_t size : {uint64_t(1), uint64_t(5), MAX_U64}) {
        const WindowLayout whole = WindowLayout::whole(size);
        EXPECT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0], 0u);
        EXPECT_EQ(whole.window_size(), size);
        EXPECT_EQ(whole.first_starting_at(0), 0u);
        EXPECT_EQ(whole.first_starting_at(1), 1u);
    }
    EXPECT_THROW(WindowLayout::whole(0), snippet::InternalError);
}

}  // namespace
