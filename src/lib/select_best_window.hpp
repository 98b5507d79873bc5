// The core computation: the window of the content that matches the query best.
//
// select_best_window(query, content, window_size, stride, language) runs, strictly in order:
//
//   1. the raw pass over the content, recording the ByteSpan of every word (the source tokens);
//   2. if there are no more source tokens than window_size, the whole content is the answer and
//      nothing else happens (the query is never analysed);
//   3. the query pass and the query's unigram and bigram dictionaries (lib/query_index.hpp);
//   4. the search pass over the content, recording kept-word positions and query occurrences;
//   5. the window layout and BM25 scores (lib/bm25_windows.hpp);
//   6. the first best window and its character offsets (lib/char_offsets.hpp).
//
// The content is segmented twice instead of keeping every analysed term: both passes number the
// same segments, so positions agree, and the first pass alone settles the common short-content case.
//
// Arguments are the validated values of the host's call: UTF-8 views, window_size >= 1, stride
// >= 1. There is no failure result; only a broken internal invariant (InternalError) or an
// exhausted allocator (std::bad_alloc) ends a call early.
//
// Costs: two segmenter walks over the content and one over the query, plus the scoring in
// lib/bm25_windows.hpp, which does not depend on window_size.
//
// Thread-safety: every structure is created and released inside the call; concurrent calls share
// only constant tables and the word-like set that the segmenter builds once.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/types.hpp"

namespace snippet {

CharSpan select_best_window(std::string_view query, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language);

}  // namespace snippet
