#include "lib/select_best_window.hpp"

#include <span>

#include "base/small_vector.hpp"
#include "lib/bm25_windows.hpp"
#include "lib/char_offsets.hpp"
#include "lib/content_scan.hpp"
#include "lib/query_index.hpp"

namespace snippet {

namespace {

// Contents of fewer than BOUND_BYTES_PER_WORD * (window_size + 1) bytes take the word-count bound
// first. Prose has about six bytes a word, and the bound's scan stops once it has seen
// window_size + 1 words, so at this length a content that passes the bound is one of long words or
// long gaps between them.
constexpr uint64_t BOUND_BYTES_PER_WORD = 16;
// In-place room for the scores of a small call (a 2 KB text has about 30 windows of the default
// shape).
constexpr size_t SMALL_WINDOW_COUNT = 64;

CharSpan best_window(std::string_view query, const QueryIndex* prepared_query, std::string_view content,
                     uint64_t window_size, uint64_t stride, Language language) {
    // Short contents are the common case and need no segmentation: if even an upper bound on the
    // number of words fits one window, the answer is the whole content. The bound is taken only
    // while the content is short for its window: a longer one nearly always holds more words, the
    // bound's scan of its first few hundred bytes then proves nothing, and the scan below, which
    // knows a content of one window as well, gives the same answer for the rare one that does not.
    if (content.size() / BOUND_BYTES_PER_WORD <= window_size &&
        word_count_bound(content, window_size) <= window_size) {
        return whole_content_span(content);
    }

    ContentScan scan(query, content, window_size, stride, language, prepared_query);
    scan.run();
    if (!scan.searched()) return whole_content_span(content);

    const WindowLayout layout = scan.layout();
    // No query term occurs: every score is 0.0 and the first window wins, with nothing to score.
    if (!has_occurrence(scan.postings())) return byte_range_char_span(content, scan.window_bytes(layout, 0));
    SmallVector<double, SMALL_WINDOW_COUNT> scores;
    scores.resize_for_overwrite(size_t(layout.size()));
    score_windows_into(layout, scan.kept_bits(), scan.postings(), std::span<double>(scores.data(), scores.size()));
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
