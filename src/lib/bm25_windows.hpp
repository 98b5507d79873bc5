// BM25 scores of the windows of one content (lib/window_layout.hpp).
//
// The windows are the whole document collection: N is the number of windows W, df counts windows,
// and a window's length is the number of kept (non-stop) words inside it. A bigram's window length
// is one less (never below 0), and a bigram occurrence counts for a window only when both of its
// words lie inside it.
//
// Invariants. Scores are built in one zero-filled array of W doubles. Terms are added in a fixed
// order, all unigrams by index and then all bigrams by index, and every contribution is evaluated
// in one written order of operations (bm25_windows.cpp), because the best window is the first one
// with the strictly greatest score and a change of rounding could move a tie. The build compiles
// with -ffp-contract=off so that no multiply-add is fused.
//
// Costs. No cost depends on window_size. Every count of entries inside a window is the difference
// of two partition points of a sorted list, searched forward from the previous window's by
// galloping. A term's windows are walked as runs of equal tf, each run end located by one division
// on the layout, and past a window that holds nothing the walk jumps to the first window that can
// hold the next entry: a term costs about two runs per entry (at most W), twice (once for df, once
// to add). The lengths come from the kept-word bitmap: two bit tests per window for stride 1, one
// masked popcount for a stride that divides window_size, two otherwise (plus n / 64 words for
// strides of 64 and more). The length normalisation is read from a table by length when the
// longest window is shorter than W, computed in place otherwise; both give the same bits.
//
// Memory per call: the W scores (8 bytes each), the W window lengths (2 bytes each when
// window_size fits in 16 bits, else 8) and at most two length tables of at most W entries each.
//
// Thread-safety: a pure function of its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/query_index.hpp"
#include "lib/window_layout.hpp"

namespace snippet {

// Whether any query unigram or bigram occurs. When none does, every window scores 0.0 (nothing
// is added to any), so the first window is the best.
bool has_occurrence(const ContentPostings& postings);

// One score per window of `layout`, from the kept-word bitmap (bit p of word p / 64 set for a
// kept word at position p) and the query's postings.
std::vector<double> score_windows(const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                                  const ContentPostings& postings);

}  // namespace snippet
