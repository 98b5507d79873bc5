// Window layout and BM25 scoring over the windows of one content.
//
// A window is a run of window_size consecutive source tokens; windows start every stride tokens
// (0, stride, 2 * stride, ... up to n - window_size) and, when the stride does not land on it, one
// more window starts at n - window_size, so that the last window always ends at the last token.
// The windows are the whole document collection: N is the number of windows W, df counts windows,
// and a window's length is the number of kept (non-stop) words inside it. A bigram's window length
// is one less (never below 0), and a bigram occurrence counts for a window only when both of its
// words lie inside it.
//
// Scores are built in one zero-filled array of W doubles. Terms are added in a fixed order, all
// unigrams by index and then all bigrams by index, and every contribution is evaluated in one
// written order of operations (see bm25_windows.cpp), because the best window is the first one with
// the strictly greatest score and a change of rounding could move a tie. The build compiles with
// -ffp-contract=off so that no multiply-add is fused.
//
// Costs. Every count of entries inside a window is the difference of two partition points of a
// sorted list, so no cost depends on window_size: the lengths cost W * log(kept words) and each
// query unigram or bigram W * log(its occurrences); a list of one entry is tested with two
// comparisons, an empty list is skipped. Windows are visited in ascending order, so each partition
// point of a term's list is searched only from the previous one onwards, galloping (1, 2, 4, ...
// entries, then a bisection), which costs the logarithm of the distance moved. One scratch array of
// W counts is reused across all terms.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/query_index.hpp"

namespace snippet {

// The start of every window, ascending without repeats. Requires token_count > window_size >= 1
// and stride >= 1; the result then has at least two entries.
std::vector<uint64_t> lay_out_windows(uint64_t token_count, uint64_t window_size, uint64_t stride);

struct WindowLengths {
    std::vector<uint64_t> unigram;  // kept words inside each window
    std::vector<uint64_t> bigram;   // unigram - 1, or 0 for an empty window
    double unigram_average = 0.0;   // avgdl
    double bigram_average = 0.0;    // bigram avgdl
};

WindowLengths measure_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                              std::span<const uint64_t> term_positions);

// The same lengths from a bitmap of kept positions (bit p of word p / 64, as ContentScan keeps
// it) instead of the list: each count is a prefix popcount, taken by two cursors that only move
// forward, so the cost is W + n / 64 word operations.
WindowLengths measure_windows_from_bits(std::span<const uint64_t> window_starts, uint64_t window_size,
                                        std::span<const uint64_t> kept_bits);

// One score per window, from the postings of the content pass.
std::vector<double> score_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  const ContentPostings& postings);

// As above with the window lengths already measured; postings.term_positions is not read.
std::vector<double> score_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  const WindowLengths& lengths, const ContentPostings& postings);

}  // namespace snippet
