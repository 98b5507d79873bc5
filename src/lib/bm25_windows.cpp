#include "lib/bm25_windows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/internal_error.hpp"

namespace snippet {

namespace {

// BM25 parameters. k1 + 1 and 1 - b are stored rather than computed so that every build rounds
// them the same way; the smoothing and the offset keep idf positive even for a term that occurs in
// every window.
constexpr double K1 = 1.2;
constexpr double B = 0.75;
constexpr double K1_PLUS_1 = 2.2;
constexpr double ONE_MINUS_B = 0.25;
constexpr double IDF_SMOOTHING = 0.5;
constexpr double IDF_OFFSET = 1.0;

// The first element of [first, last) for which `below` is false, where `below` holds for a prefix.
// The windows ascend, so the point sought is usually a few elements past the previous one: the
// search gallops from `first` (1, 2, 4, ... elements) and then bisects the last step, costing the
// logarithm of the distance moved instead of that of the whole remaining list.
template <typename Iterator, typename Below>
Iterator gallop_partition_point(Iterator first, Iterator last, Below below) {
    const size_t size = size_t(last - first);
    size_t bound = 1;
    while (bound < size && below(first[bound])) bound *= 2;
    return std::partition_point(first + bound / 2, first + std::min(bound + 1, size), below);
}

// Fills tf[w] with the number of items lying wholly inside window w and returns how many windows
// have any. An item spans the positions first_of(item) .. last_of(item): a unigram occurrence is
// one position, a bigram occurrence runs from its first word to its second. The lists are sorted
// in both ends, so "first below the window's start" and "last below its end" are partition points,
// and since both the starts and the ends of the windows ascend, each lies at or after the one
// found for the previous window. A single bigram occurrence that spans the whole window (only
// dropped words between its members) puts the second point before the first; the window then
// holds none. A list of one item is tested against each window with two comparisons.
template <typename Item, typename FirstOf, typename LastOf>
uint64_t window_frequencies(std::span<const uint64_t> starts, uint64_t window_size, std::span<const Item> items,
                            FirstOf first_of, LastOf last_of, std::vector<uint64_t>& tf) {
    uint64_t df = 0;
    if (items.size() == 1) {
        const uint64_t first = first_of(items.front());
        const uint64_t last = last_of(items.front());
        for (size_t w = 0; w < starts.size(); ++w) {
            tf[w] = first >= starts[w] && last < starts[w] + window_size ? 1 : 0;
            df += tf[w];
        }
        return df;
    }
    auto first_below_start = items.begin();
    auto last_below_end = items.begin();
    for (size_t w = 0; w < starts.size(); ++w) {
        const uint64_t start = starts[w];
        const uint64_t end = start + window_size;
        first_below_start = gallop_partition_point(first_below_start, items.end(),
                                                   [&](const Item& item) { return first_of(item) < start; });
        last_below_end = gallop_partition_point(last_below_end, items.end(),
                                                [&](const Item& item) { return last_of(item) < end; });
        tf[w] = last_below_end > first_below_start ? uint64_t(last_below_end - first_below_start) : 0;
        df += tf[w] != 0 ? 1 : 0;
    }
    return df;
}

uint64_t unigram_frequencies(std::span<const uint64_t> starts, uint64_t window_size,
                             std::span<const uint64_t> positions, std::vector<uint64_t>& tf) {
    const auto position = [](uint64_t p) { return p; };
    return window_frequencies(starts, window_size, positions, position, position, tf);
}

uint64_t bigram_frequencies(std::span<const uint64_t> starts, uint64_t window_size,
                            std::span<const PositionPair> occurrences, std::vector<uint64_t>& tf) {
    return window_frequencies(
        starts, window_size, occurrences, [](const PositionPair& p) { return p.first; },
        [](const PositionPair& p) { return p.second; }, tf);
}

// Adds one term's contribution to every window in which it occurs. The expressions are written in
// the one order of operations that every build must follow; do not regroup them.
void add_contributions(std::span<const uint64_t> tf, uint64_t df, std::span<const uint64_t> lengths,
                       double average_length, std::vector<double>& scores) {
    const double window_count = double(scores.size());
    const double document_frequency = double(df);
    const double idf = std::log(((window_count - document_frequency) + IDF_SMOOTHING) /
                                    (document_frequency + IDF_SMOOTHING) +
                                IDF_OFFSET);
    // A zero average means every window is empty, so no term occurs anywhere; the test keeps the
    // division below well defined regardless.
    if (average_length == 0.0) return;
    for (size_t w = 0; w < scores.size(); ++w) {
        if (tf[w] == 0) continue;
        const double frequency = double(tf[w]);
        const double length = double(lengths[w]);
        scores[w] += ((frequency * K1_PLUS_1) * idf) /
                     (((length / average_length) * B + ONE_MINUS_B) * K1 + frequency);
    }
}

}  // namespace

std::vector<uint64_t> lay_out_windows(uint64_t token_count, uint64_t window_size, uint64_t stride) {
    if (window_size == 0 || stride == 0 || token_count <= window_size) {
        raise_internal_error("internal error: windows laid out without room for two of them");
    }
    const uint64_t last = token_count - window_size;
    std::vector<uint64_t> starts;
    starts.reserve(size_t(last / stride) + 2);
    for (uint64_t start = 0;; start += stride) {
        starts.push_back(start);
        // Stops before start + stride could pass last, or overflow for a huge stride.
        if (last - start < stride) break;
    }
    if (starts.back() != last) starts.push_back(last);
    return starts;
}

namespace {

// The integer sums turn into the two averages here only, so that both ways of measuring agree to
// the bit.
void set_averages(WindowLengths& lengths, uint64_t unigram_sum, uint64_t bigram_sum) {
    const double window_count = double(lengths.unigram.size());
    lengths.unigram_average = double(unigram_sum) / window_count;
    lengths.bigram_average = double(bigram_sum) / window_count;
}

// Counts the set bits below a position that never decreases between calls.
class PrefixPopcount {
public:
    explicit PrefixPopcount(std::span<const uint64_t> bits) : bits_(bits) {}

    uint64_t below(uint64_t position) {
        const uint64_t word = position / BITS_PER_WORD;
        while (word_ < word && word_ < bits_.size()) count_ += uint64_t(std::popcount(bits_[word_++]));
        const unsigned rest = unsigned(position % BITS_PER_WORD);
        if (rest == 0 || word_ >= bits_.size() || word_ != word) return count_;
        return count_ + uint64_t(std::popcount(bits_[word_] & ((uint64_t(1) << rest) - 1)));
    }

private:
    static constexpr uint64_t BITS_PER_WORD = 64;
    std::span<const uint64_t> bits_;
    uint64_t word_ = 0;   // bits of words below this one are in count_
    uint64_t count_ = 0;
};

}  // namespace

namespace {

// The lengths of every window from `kept_inside(start, end)`, the number of kept words at
// positions start .. end - 1; the windows ascend, so the counter may walk forward.
template <typename KeptInside>
WindowLengths measure_each_window(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  KeptInside kept_inside) {
    WindowLengths lengths;
    const size_t window_count = window_starts.size();
    lengths.unigram.resize(window_count);
    lengths.bigram.resize(window_count);
    if (window_count == 0) return lengths;

    uint64_t unigram_sum = 0;
    uint64_t bigram_sum = 0;
    for (size_t w = 0; w < window_count; ++w) {
        const uint64_t length = kept_inside(window_starts[w], window_starts[w] + window_size);
        lengths.unigram[w] = length;
        lengths.bigram[w] = length == 0 ? 0 : length - 1;
        unigram_sum += length;
        bigram_sum += lengths.bigram[w];
    }
    set_averages(lengths, unigram_sum, bigram_sum);
    return lengths;
}

}  // namespace

WindowLengths measure_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                              std::span<const uint64_t> term_positions) {
    auto below_start = term_positions.begin();
    auto below_end = term_positions.begin();
    return measure_each_window(window_starts, window_size, [&](uint64_t start, uint64_t end) {
        below_start = std::lower_bound(below_start, term_positions.end(), start);
        below_end = std::lower_bound(std::max(below_end, below_start), term_positions.end(), end);
        return uint64_t(below_end - below_start);
    });
}

WindowLengths measure_windows_from_bits(std::span<const uint64_t> window_starts, uint64_t window_size,
                                        std::span<const uint64_t> kept_bits) {
    PrefixPopcount before_start(kept_bits);
    PrefixPopcount before_end(kept_bits);
    return measure_each_window(window_starts, window_size, [&](uint64_t start, uint64_t end) {
        return before_end.below(end) - before_start.below(start);
    });
}

std::vector<double> score_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  const ContentPostings& postings) {
    if (window_starts.empty()) return {};
    return score_windows(window_starts, window_size,
                         measure_windows(window_starts, window_size, postings.term_positions), postings);
}

std::vector<double> score_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  const WindowLengths& lengths, const ContentPostings& postings) {
    const size_t window_count = window_starts.size();
    std::vector<double> scores(window_count, 0.0);
    if (window_count == 0) return scores;
    if (lengths.unigram.size() != window_count || lengths.bigram.size() != window_count) {
        raise_internal_error("internal error: one length per window expected");
    }
    std::vector<uint64_t> tf(window_count);

    for (const std::vector<uint64_t>& positions : postings.unigram_positions) {
        if (positions.empty()) continue;
        const uint64_t df = unigram_frequencies(window_starts, window_size, positions, tf);
        if (df == 0) continue;
        add_contributions(tf, df, lengths.unigram, lengths.unigram_average, scores);
    }
    for (const std::vector<PositionPair>& occurrences : postings.bigram_occurrences) {
        if (occurrences.empty()) continue;
        const uint64_t df = bigram_frequencies(window_starts, window_size, occurrences, tf);
        if (df == 0) continue;
        add_contributions(tf, df, lengths.bigram, lengths.bigram_average, scores);
    }
    return scores;
}

}  // namespace snippet
