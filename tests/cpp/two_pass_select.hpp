// The plain composition of the core's building blocks, as the reference for the one-pass scan.
//
// A raw pass keeps every source token's span; the query index, a search pass that keeps every kept
// word's position, the window lengths from that list, the scores and the best window's offsets
// follow, each computed on its own. select_best_window must return exactly this for every input.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "analyze/analyze.hpp"
#include "base/types.hpp"
#include "lib/bm25_windows.hpp"
#include "lib/char_offsets.hpp"
#include "lib/query_index.hpp"

namespace snippet::testing {

inline CharSpan two_pass_select(std::string_view query, std::string_view content, uint64_t window_size,
                                uint64_t stride, Language language) {
    std::vector<ByteSpan> spans;
    analyse_text(content, RAW_PROFILE, SourceTokenConsumer{spans});
    if (spans.size() <= window_size) return whole_content_span(content);
    const QueryIndex index = index_query(query, language);
    const ContentPostings postings = collect_postings(content, language, index);
    const std::vector<uint64_t> starts = lay_out_windows(spans.size(), window_size, stride);
    const std::vector<double> scores = score_windows(starts, window_size, postings);
    return best_window_span(content, spans, starts, scores, window_size);
}

}  // namespace snippet::testing
