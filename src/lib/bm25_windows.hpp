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
// hold the next entry: a term costs about two runs per entry (at most W), walked once for df; the
// second pass, which adds, replays the runs kept by the first for a term of at most 32 entries (a
// small call's; at most 64 runs kept), and walks again otherwise. The lengths come from the
// kept-word bitmap: two bit tests per window for stride 1, one masked popcount for a stride that
// divides window_size, two otherwise (plus n / 64 words for strides of 64 and more), each by the
// population-count instruction where the processor has it (chosen at run time on x86-64), by
// count_ones otherwise. The length normalisation is read from a table by length when the longest
// window is shorter than W, computed in place otherwise; both give the same bits. A layout of at
// most 64 windows (a small call's) is scored window by window instead: each entry marks the one
// run of windows that holds it in a difference array, whose running sum is every window's tf, and
// the windows that hold a term get their contributions two at a time, beside norms computed once
// per window; the same bits as the walk.
//
// Memory per call: the W scores (8 bytes each; the caller's, with score_windows_into), the W
// window lengths (2 bytes each when window_size fits in 16 bits, else 8; in place up to 64) and at
// most two length tables of at most W entries each; on the stack, the 64 replayable runs of a term
// (24 bytes each).
//
// Thread-safety: a pure function of its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The population-count instruction chosen at run time: x86-64 builds for processors that may lack it.
#if defined(__x86_64__) && !defined(__POPCNT__)
#define SNIPPET_POPCNT_BY_DISPATCH 1
#else
#define SNIPPET_POPCNT_BY_DISPATCH 0
#endif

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
// The same into `scores`, one entry per window of `layout` (whatever it holds is overwritten), so
// that a small call keeps its scores in place.
void score_windows_into(const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                        const ContentPostings& postings, std::span<double> scores);

namespace detail {

// How the window lengths count the bits of the bitmap: by count_ones, or by the population-count
// instruction, which baseline x86-64 lacks and so takes only when the processor has it (on other
// targets, and builds for processors that have it, the two are one). The same counts either way;
// the tests run both.
enum class BitCounting : uint8_t { CountOnes, Instruction };

// The way this processor runs.
BitCounting best_bit_counting();

// score_windows and score_windows_into with the lengths counted the given way, which the
// processor must run.
std::vector<double> score_windows_counting(BitCounting counting, const WindowLayout& layout,
                                           std::span<const uint64_t> kept_bits, const ContentPostings& postings);
void score_windows_counting_into(BitCounting counting, const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                                 const ContentPostings& postings, std::span<double> scores);

}  // namespace detail

}  // namespace snippet
