#include "lib/select_best_window.hpp"

#include <new>
#include <optional>
#include <span>
#include <string>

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

// The last query of at most RECENT_QUERY_MAX_BYTES bytes that this thread analysed, with its index.
// A program that picks passages from many contents with one query calls with the same query again
// and again, and for a small content the query pass is a good part of the call (about a quarter
// of the instructions for a 3-word query and a sentence); a later call with the same bytes and
// language takes the index as a prepared one. index_query is a function of those two alone, so
// the answer is the same. A longer query is not kept: its pass is small beside a call of its size
// anyway, and it would hold its tables for as long as the thread lives.
constexpr size_t RECENT_QUERY_MAX_BYTES = 256;
struct RecentQuery {
    std::string text;
    Language language{};
    bool valid = false;
    // Made afresh in place for each new query, rather than built elsewhere and moved in: a move
    // assignment of the index, in-place arrays and all, cost a call with a new query about a
    // fifth of its time.
    std::optional<QueryIndex> index;
};

// The index of `query`, kept in `recent`: analysed into it, where it stays, unless it holds that
// query already. Out of memory for the copy of the query, the index serves this call and the
// thread keeps nothing, rather than fail the call. (A content of no more words than a window
// never reads it; past the byte bound such a content is rare, and the index is kept for the next
// call anyway.)
const QueryIndex& recent_index(RecentQuery& recent, std::string_view query, Language language) {
    if (recent.valid && recent.language == language && std::string_view(recent.text) == query) return *recent.index;
    recent.valid = false;
    QueryIndex& index = recent.index.emplace();
    index_query_into(query, language, index);
    try {
        recent.text.assign(query);
    } catch (const std::bad_alloc&) {
        return index;
    }
    recent.language = language;
    recent.valid = true;
    return index;
}

CharSpan scored_window(std::string_view content, const ContentScan& scan) {
    const WindowLayout layout = scan.layout();
    // No query term occurs: every score is 0.0 and the first window wins, with nothing to score.
    if (!has_occurrence(scan.postings())) return byte_range_char_span(content, scan.window_bytes(layout, 0));
    SmallVector<double, SMALL_WINDOW_COUNT> scores;
    scores.resize_for_overwrite(size_t(layout.size()));
    score_windows_into(layout, scan.kept_bits(), scan.postings(), std::span<double>(scores.data(), scores.size()));
    return byte_range_char_span(content, scan.window_bytes(layout, best_window_index(scores)));
}

// Short contents are the common case and need no segmentation: if even an upper bound on the
// number of words fits one window, the answer is the whole content. The bound is taken only while
// the content is short for its window: a longer one nearly always holds more words, the bound's
// scan of its first few hundred bytes then proves nothing, and the scan, which knows a content of
// one window as well, gives the same answer for the rare one that does not.
bool bound_fits_one_window(std::string_view content, uint64_t window_size) {
    return content.size() / BOUND_BYTES_PER_WORD <= window_size && word_count_bound(content, window_size) <= window_size;
}

CharSpan best_window(std::string_view query, const QueryIndex* prepared_query, std::string_view content,
                     uint64_t window_size, uint64_t stride, Language language) {
    if (bound_fits_one_window(content, window_size)) return whole_content_span(content);
    ContentScan scan(query, content, window_size, stride, language, prepared_query);
    scan.run();
    if (!scan.searched()) return whole_content_span(content);
    return scored_window(content, scan);
}

}  // namespace

CharSpan select_best_window(std::string_view query, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language) {
    if (query.size() > RECENT_QUERY_MAX_BYTES) return best_window(query, nullptr, content, window_size, stride, language);
    if (bound_fits_one_window(content, window_size)) return whole_content_span(content);
    thread_local RecentQuery recent;
    ContentScan scan(query, content, window_size, stride, language, &recent_index(recent, query, language));
    scan.run();
    if (!scan.searched()) return whole_content_span(content);
    return scored_window(content, scan);
}

CharSpan select_best_window(const QueryIndex& query_index, std::string_view content, uint64_t window_size,
                            uint64_t stride, Language language) {
    return best_window({}, &query_index, content, window_size, stride, language);
}

}  // namespace snippet
