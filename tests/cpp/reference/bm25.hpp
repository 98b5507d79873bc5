// BM25 over windows as the tests' own brute-force computation, to compare with the library's
// scores for exact equality.
//
// Window lengths and term frequencies are counted window by window from sorted position lists,
// with no run walking, galloping, bitmap or length table; the scorer then applies the formula in
// the order of floating-point operations the library must follow (all unigrams by index, then all
// bigrams by index), so the results are the same bits. Nothing here includes or calls the
// library's scoring code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace snippet::reference {

inline double idf(double windows, double df) { return std::log(((windows - df) + 0.5) / (df + 0.5) + 1.0); }

inline double contribution(double tf, double dl, double average, double idf) {
    return ((tf * 2.2) * idf) / (((dl / average) * 0.75 + 0.25) * 1.2 + tf);
}

class Scorer {
public:
    // kept[w]: the number of kept words inside window w.
    explicit Scorer(std::vector<uint64_t> kept)
        : lengths_(std::move(kept)), bigram_lengths_(lengths_.size()), scores_(lengths_.size(), 0.0) {
        uint64_t sum = 0;
        uint64_t bigram_sum = 0;
        for (size_t w = 0; w < lengths_.size(); ++w) {
            bigram_lengths_[w] = lengths_[w] == 0 ? 0 : lengths_[w] - 1;
            sum += lengths_[w];
            bigram_sum += bigram_lengths_[w];
        }
        average_ = double(sum) / double(lengths_.size());
        bigram_average_ = double(bigram_sum) / double(lengths_.size());
    }

    // tf[w]: occurrences of the term (or pair) inside window w. Call for every unigram first.
    void add_unigram(const std::vector<uint64_t>& tf) { add(tf, lengths_, average_); }
    void add_bigram(const std::vector<uint64_t>& tf) { add(tf, bigram_lengths_, bigram_average_); }

    const std::vector<double>& scores() const { return scores_; }

private:
    void add(const std::vector<uint64_t>& tf, const std::vector<uint64_t>& dl, double average) {
        uint64_t df = 0;
        for (uint64_t f : tf) df += f > 0;
        if (df == 0 || average == 0.0) return;
        const double term_idf = idf(double(tf.size()), double(df));
        for (size_t w = 0; w < tf.size(); ++w) {
            if (tf[w] > 0) scores_[w] += contribution(double(tf[w]), double(dl[w]), average, term_idf);
        }
    }

    std::vector<uint64_t> lengths_;
    std::vector<uint64_t> bigram_lengths_;
    double average_ = 0.0;
    double bigram_average_ = 0.0;
    std::vector<double> scores_;
};

using Pair = std::pair<uint64_t, uint64_t>;

// What a search pass over a content yields, by the definitions: the position of every kept word,
// and per query unigram and bigram (by id) where it occurs, ascending.
struct Postings {
    std::vector<uint64_t> kept;
    std::vector<std::vector<uint64_t>> unigrams;
    std::vector<std::vector<Pair>> bigrams;

    friend bool operator==(const Postings&, const Postings&) = default;
};

// The start of every window of token_count > window_size tokens: each multiple of the stride up
// to token_count - window_size, and that last start itself when the stride misses it.
inline std::vector<uint64_t> window_starts(uint64_t token_count, uint64_t window_size, uint64_t stride) {
    const uint64_t last = token_count - window_size;
    std::vector<uint64_t> starts;
    for (uint64_t start = 0;; start += stride) {
        starts.push_back(start);
        if (last - start < stride) break;
    }
    if (starts.back() != last) starts.push_back(last);
    return starts;
}

// Entries of the sorted `positions` inside [start, start + window_size).
inline uint64_t count_inside(const std::vector<uint64_t>& positions, uint64_t start, uint64_t window_size) {
    const auto from = std::lower_bound(positions.begin(), positions.end(), start);
    const auto to = std::lower_bound(from, positions.end(), start + window_size);
    return uint64_t(to - from);
}

// The kept words inside each window.
inline std::vector<uint64_t> window_lengths(const std::vector<uint64_t>& starts, uint64_t window_size,
                                            const std::vector<uint64_t>& kept) {
    std::vector<uint64_t> lengths;
    for (uint64_t start : starts) lengths.push_back(count_inside(kept, start, window_size));
    return lengths;
}

// One score per window. A pair counts for a window when both of its words lie inside it.
inline std::vector<double> window_scores(const std::vector<uint64_t>& starts, uint64_t window_size,
                                         const Postings& postings) {
    Scorer scorer(window_lengths(starts, window_size, postings.kept));
    for (const std::vector<uint64_t>& positions : postings.unigrams) {
        std::vector<uint64_t> tf;
        for (uint64_t start : starts) tf.push_back(count_inside(positions, start, window_size));
        scorer.add_unigram(tf);
    }
    for (const std::vector<Pair>& pairs : postings.bigrams) {
        std::vector<uint64_t> tf(starts.size(), 0);
        for (const auto& [first, second] : pairs) {
            // The windows that hold the pair start in (second - window_size, first].
            const uint64_t lowest = second + 1 >= window_size ? second + 1 - window_size : 0;
            for (auto w = std::lower_bound(starts.begin(), starts.end(), lowest); w != starts.end() && *w <= first; ++w) {
                ++tf[size_t(w - starts.begin())];
            }
        }
        scorer.add_bigram(tf);
    }
    return scorer.scores();
}

}  // namespace snippet::reference
