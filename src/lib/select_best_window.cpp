#include "lib/select_best_window.hpp"

#include <vector>

#include "analyze/analyze.hpp"
#include "lib/bm25_windows.hpp"
#include "lib/char_offsets.hpp"
#include "lib/query_index.hpp"

namespace snippet {

CharSpan select_best_window(std::string_view query, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language) {
    std::vector<ByteSpan> source_spans;
    analyse_text(content, RAW_PROFILE, SourceTokenConsumer{source_spans});
    if (source_spans.size() <= window_size) return whole_content_span(content);

    const QueryIndex index = index_query(query, language);
    const ContentPostings postings = collect_postings(content, language, index);

    const std::vector<uint64_t> starts = lay_out_windows(source_spans.size(), window_size, stride);
    const std::vector<double> scores = score_windows(starts, window_size, postings);
    return best_window_span(content, source_spans, starts, scores, window_size);
}

}  // namespace snippet
