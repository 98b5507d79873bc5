#include "lib/select_best_window.hpp"

#include <vector>

#include "lib/bm25_windows.hpp"
#include "lib/char_offsets.hpp"
#include "lib/content_scan.hpp"
#include "lib/query_index.hpp"

namespace snippet {

namespace {

CharSpan best_window(std::string_view query, const QueryIndex* prepared_query, std::string_view content,
                     uint64_t window_size, uint64_t stride, Language language) {
    // Short contents are the common case and need no segmentation: if even an upper bound on the
    // number of words fits one window, the answer is the whole content.
    if (word_count_bound(content, window_size) <= window_size) return whole_content_span(content);

    ContentScan scan(query, content, window_size, stride, language, prepared_query);
    scan.run();
    if (!scan.searched()) return whole_content_span(content);

    const WindowLayout layout = scan.layout();
    // No query term occurs: every score is 0.0 and the first window wins, with nothing to score.
    if (!has_occurrence(scan.postings())) return byte_range_char_span(content, scan.window_bytes(layout, 0));
    const std::vector<double> scores = score_windows(layout, scan.kept_bits(), scan.postings());
    return byte_range_char_span(content, scan.window_bytes(layout, best_window_index(scores)));
}

}  // namespace

CharSpan select_best_window(std::string_view query, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language) {
    return best_window(query, nullptr, content, window_size, stride, language);
}

CharSpan select_best_window(const QueryIndex& query_index, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language) {
    return best_window({}, &query_index, content, window_size, stride, language);
}

}  // namespace snippet
