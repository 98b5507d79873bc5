// The core computation: the window of the content that matches the query best.
//
// select_best_window(query, content, window_size, stride, language) computes, in effect:
//
//   1. the source tokens of the content (every word-like segment, case kept, nothing dropped);
//   2. if there are no more source tokens than window_size, the whole content is the answer and
//      nothing else happens (the query is never analysed);
//   3. the query pass and the query's unigram and bigram dictionaries (lib/query_index.hpp);
//   4. the search pass over the content, recording kept words and query occurrences;
//   5. the window layout (lib/window_layout.hpp) and BM25 scores (lib/bm25_windows.hpp);
//   6. the first best window and its character offsets (lib/char_offsets.hpp).
//
// When no query term occurs in the content, every score would be 0.0 and the first window would
// win, so the call goes from step 4 straight to the offsets of window 0.
//
// Steps 1 and 4 are one walk of the segmenter (lib/content_scan.hpp), which also keeps the bytes
// of the tokens that start and end windows; an upper bound on the word count from one byte scan
// (word_count_bound) settles most short contents before it, taken for a content of fewer than 16
// bytes per window word only: a longer content almost never fits one window. The tests compare
// every step with a list-based reference that computes each on its own (tests/cpp/reference/).
//
// Arguments are the validated values of the host's call: UTF-8 views, window_size >= 1, stride
// >= 1. There is no failure result; only a broken internal invariant (InternalError) or an
// exhausted allocator (std::bad_alloc) ends a call early.
//
// Costs: one byte scan and at most one segmenter walk over the content, one over the query, plus
// the scoring, which does not depend on window_size. A thread keeps the index of the last query
// of at most 256 bytes it analysed, and a call with the same query and language takes it instead
// of a walk over the query: a loop over many contents with one query analyses it once (for a
// sentence and a 3-word query the walk is about a quarter of the call). Memory beyond the texts:
// a few bytes per source token (lib/content_scan.hpp), about 10 bytes per window (scores and
// lengths) and the length tables; per thread, the kept query and its index.
//
// Thread-safety: every structure is created and released inside the call but that one index per
// thread (thread_local), which only its own thread's calls read and replace; concurrent calls
// share only constant tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/types.hpp"

namespace snippet {

class QueryIndex;  // lib/query_index.hpp

CharSpan select_best_window(std::string_view query, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language);

// The same with the query analysed beforehand: query_index is index_query(query, language), made
// once and shared read-only by the calls of many contents (and many threads).
CharSpan select_best_window(const QueryIndex& query_index, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language);

}  // namespace snippet
