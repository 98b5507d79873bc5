// Several passages per content: the best windows with their scores and the query words they hold.
//
// select_passages(query, content, window_size, stride, language, top_k, overlap) takes the windows
// of select_best_window -- the same layout, the same scores, bit for bit, from the same scan and
// scorer -- and keeps more of the answer:
//
//   1. the windows are ranked by score, highest first, ties to the earlier window;
//   2. they are taken greedily, skipping a window that shares a source token with one already taken
//      (unless `overlap`), until top_k are taken; a window of score 0 is taken only while nothing
//      has been taken, so the result is never empty, and the first passage is always the window
//      select_best_window returns;
//   3. each taken window gets its matches: the source tokens inside it whose term (lowercased, not a
//      stop word) is one of the query's unigram terms, in document order.
//
// A content with no more words than window_size is one window, the whole content as
// select_best_window returns it (surrounding spaces and punctuation included), scored as a
// collection of one window; a content without words is that window with score 0.
//
// Offsets are bytes of the UTF-8 content; convert_passage_offsets rewrites them, in place, into
// the unit a host counts in (lib/offset_units.hpp). Passages come in rank order.
//
// Costs: what select_best_window costs (one byte scan, at most one segmenter walk over the content
// and one over the query, the scoring), plus the matches (below); for top_k > 1 one pass over the W
// scores to gather the windows that hold a query term, a heap of those (8 bytes each) popped until
// top_k are taken, and a tree of the taken windows (without overlap; logarithmic per candidate).
// The matches re-read the taken windows only, top_k * window_size words through the segmenter,
// looked up in the scan's own index of the query. A short content is read once more by the search
// pass to score its one window. Conversion counts each byte before the last offset at most once.
//
// Thread-safety: pure functions; every structure lives inside the call, and the constant tables
// they read are shared read-only. No host object, lock or interpreter is touched, so native worker
// threads may call them concurrently, one row each.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "lib/offset_units.hpp"

namespace snippet {

struct Passage {
    ByteSpan span;                  // from the start of the window's first word to the end of its last
    double score = 0.0;             // the window's BM25 score
    std::vector<ByteSpan> matches;  // ascending, inside span
};

// Requires window_size >= 1, stride >= 1, top_k >= 1; returns between 1 and top_k passages.
std::vector<Passage> select_passages(std::string_view query, std::string_view content, uint64_t window_size,
                                     uint64_t stride, Language language, uint64_t top_k, bool overlap);

// Rewrites every offset of `passages` (spans and matches, byte offsets into `content`) into
// `unit`. Visits the passages in document order, whatever their order in the list.
void convert_passage_offsets(std::string_view content, OffsetUnit unit, std::span<Passage> passages);

}  // namespace snippet
