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
// WindowLayout is that layout as arithmetic (a start is one multiplication), so the call path
// never stores a list of W starts; lay_out_windows writes the same starts out as a list, for
// callers that want one. The scoring functions below take either form and share one
// implementation.
//
// Scores are built in one zero-filled array of W doubles. Terms are added in a fixed order, all
// unigrams by index and then all bigrams by index, and every contribution is evaluated in one
// written order of operations (see bm25_windows.cpp), because the best window is the first one with
// the strictly greatest score and a change of rounding could move a tie. The build compiles with
// -ffp-contract=off so that no multiply-add is fused.
//
// Costs. Every count of entries inside a window is the difference of two partition points of a
// sorted list, so no cost depends on window_size. Windows are visited in ascending order, so each
// partition point of a term's list is searched only from the previous one onwards, galloping (the
// next entry first, then 2, 4, ... entries, then a bisection): one comparison when the point has
// not moved, the logarithm of the distance when it has. A term's windows are walked as runs of
// equal tf: a run ends only where a start passes an entry's first word or an end passes one's last
// word, which the layout locates by one division (a list of starts by galloping), and past a window
// that holds nothing the walk jumps to the first window that can hold the next entry. So a term
// costs its runs (about two per entry, and at most W) plus one division per window that holds it:
// a rare term touches a few windows, not W, and a list of one entry only the windows that hold it.
// Each term walks its runs twice, once for df (the idf must be known before any contribution) and
// once to add; no per-window scratch array is kept. The length normalisation of a window depends
// on its length only, so it is read from a table by length when the longest window is shorter than
// W (one division per contribution instead of two) and computed in place otherwise; both give the
// same bits. Consecutive windows of a run share one vector division per pair. The lengths from the
// kept-word bitmap cost two bit tests per window for stride 1, one masked popcount per window for
// a stride that divides window_size, two otherwise (plus n / 64 words for strides of 64 and
// more); from a list of kept positions W * log(kept words).
//
// Memory per call on the layout path: the W scores (8 bytes each), the W window lengths (2 bytes
// each when window_size fits in 16 bits, as every usual window does, else 8) and at most two
// length tables of at most W entries each; the starts of a WindowLayout are never stored. Large
// per-window arrays are fresh memory on every call, so their size is time as well (page faults).
//
// Thread-safety: pure functions of their arguments; WindowLayout is an immutable value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/query_index.hpp"

namespace snippet {

// The windows of token_count tokens. Requires token_count > window_size >= 1 and stride >= 1;
// there are then at least two windows.
class WindowLayout {
public:
    WindowLayout(uint64_t token_count, uint64_t window_size, uint64_t stride);

    uint64_t size() const { return size_; }
    uint64_t window_size() const { return window_size_; }
    uint64_t stride() const { return stride_; }
    // The windows that start at a multiple of the stride, 0 .. stepped_count() - 1; a final
    // window may follow them.
    uint64_t stepped_count() const { return stepped_; }
    // The first token of window w < size().
    uint64_t operator[](uint64_t w) const { return w < stepped_ ? w * stride_ : last_; }
    // The lowest window index whose start is at least `position`, or size() when none is.
    uint64_t first_starting_at(uint64_t position) const;

private:
    uint64_t window_size_;
    uint64_t stride_;
    uint64_t last_;     // token_count - window_size, the start of the final window
    uint64_t stepped_;  // windows at multiples of the stride, 0 .. last_
    uint64_t size_;     // stepped_, plus one when the stride does not land on last_
};

// The start of every window, ascending without repeats: the starts of WindowLayout as a list.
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

// Whether any query unigram or bigram occurs. When none does, every window scores 0.0 (nothing
// is added to any), so the first window is the best.
bool has_occurrence(const ContentPostings& postings);

// One score per window, from the postings of the content pass.
std::vector<double> score_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  const ContentPostings& postings);

// As above with the window lengths already measured; postings.term_positions is not read.
std::vector<double> score_windows(std::span<const uint64_t> window_starts, uint64_t window_size,
                                  const WindowLengths& lengths, const ContentPostings& postings);

// The path of a call: the lengths from the kept-word bitmap and the scores, over the layout;
// postings.term_positions is not read. Equal, score for score, to the functions above given
// lay_out_windows of the same layout.
std::vector<double> score_windows(const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                                  const ContentPostings& postings);

}  // namespace snippet
