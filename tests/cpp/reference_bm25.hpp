// BM25 over windows as the tests' own plain computation, for comparing with the library's scores.
//
// The caller counts, window by window and by looking at every entry, how many kept words each
// window holds and how often each query unigram and bigram occurs in it; this scorer turns the
// counts into scores with the same formula and the same order of floating-point operations that
// the library must follow (all unigrams by index, then all bigrams by index), so results can be
// compared for exact equality. It shares no code with the library.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace snippet::testing {

inline double reference_idf(double windows, double df) { return std::log(((windows - df) + 0.5) / (df + 0.5) + 1.0); }

inline double reference_contribution(double tf, double dl, double average, double idf) {
    return ((tf * 2.2) * idf) / (((dl / average) * 0.75 + 0.25) * 1.2 + tf);
}

class ReferenceScorer {
public:
    // kept[w]: the number of kept words inside window w.
    explicit ReferenceScorer(std::vector<uint64_t> kept)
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
        const double idf = reference_idf(double(tf.size()), double(df));
        for (size_t w = 0; w < tf.size(); ++w) {
            if (tf[w] > 0) scores_[w] += reference_contribution(double(tf[w]), double(dl[w]), average, idf);
        }
    }

    std::vector<uint64_t> lengths_;
    std::vector<uint64_t> bigram_lengths_;
    double average_ = 0.0;
    double bigram_average_ = 0.0;
    std::vector<double> scores_;
};

}  // namespace snippet::testing
