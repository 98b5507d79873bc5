#include "lib/passages.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>
#include <set>

#include "analyze/analyze.hpp"
#include "base/internal_error.hpp"
#include "base/packed_bytes.hpp"
#include "base/small_vector.hpp"
#include "lib/bm25_windows.hpp"
#include "lib/char_offsets.hpp"
#include "lib/content_scan.hpp"
#include "lib/query_index.hpp"

namespace snippet {

namespace {

using packed_bytes::BITS_PER_WORD;

// The query words among the kept words of `text`, as byte spans shifted by `offset`.
struct MatchConsumer {
    const QueryIndex& index;
    uint64_t offset;
    std::vector<ByteSpan>& matches;

    void operator()(const AnalysedTerm& term) const {
        if (index.find(term.text) != QueryIndex::NONE) {
            matches.push_back(ByteSpan{term.span.start + offset, term.span.end + offset});
        }
    }
};

// A window's words begin at its first word's start and end at its last word's end, both of them
// boundaries of the content's segmentation; segmenting the window's bytes on their own finds the
// same words. At the start, every rule that looks back stops at a boundary; at the end, a join
// that looked past the end would have joined across a boundary.
std::vector<ByteSpan> find_matches(std::string_view content, ByteSpan window, const QueryIndex& index,
                                   Language language) {
    std::vector<ByteSpan> matches;
    if (index.unigram_count() == 0) return matches;
    const std::string_view text = content.substr(size_t(window.start), size_t(window.end - window.start));
    analyse_text(text, search_profile(language), MatchConsumer{index, window.start, matches});
    return matches;
}

// The whole content as the one window of a collection of one.
Passage whole_content_passage(std::string_view query, std::string_view content, uint64_t window_size,
                              Language language) {
    Passage passage;
    passage.span = ByteSpan{0, content.size()};
    const QueryIndex index = index_query(query, language);
    if (index.unigram_count() == 0) return passage;
    // One search pass gives both the postings and the matches: the window is the whole content,
    // and every word that is a query term is a match. Most words are not: the filter answers for
    // them without a lookup.
    PostingsRecorder recorder;
    recorder.start(index);
    uint64_t last_kept = 0;
    detail::TermFilter filter;
    filter.add_terms(index);
    // In place for a short content (the kept bits of a few hundred words).
    constexpr size_t SMALL_KEPT_WORDS = 8;
    SmallVector<uint64_t, SMALL_KEPT_WORDS> kept_bits;
    analyse_text(content, search_profile(language), [&](const AnalysedTerm& term) {
        const uint64_t word = term.index / BITS_PER_WORD;
        while (word >= kept_bits.size()) kept_bits.push_back(0);
        kept_bits[size_t(word)] |= uint64_t(1) << (term.index % BITS_PER_WORD);
        const uint32_t unigram = filter.may_contain(term.text) ? index.find(term.text) : QueryIndex::NONE;
        last_kept = recorder.record(last_kept, true, unigram, term.index);
        if (unigram != QueryIndex::NONE) passage.matches.push_back(term.span);
    });
    recorder.finish();
    // Every word lies in the one window, [0, window_size): there are no more than window_size.
    passage.score = score_windows(WindowLayout::whole(window_size), kept_bits, recorder.postings()).front();
    return passage;
}

// Orders window indices by rank: a window ranks above another when it scores more, or as much
// and starts earlier. As the comparison of a max-heap, "a below b".
struct RanksBelow {
    const std::vector<double>& scores;

    bool operator()(uint64_t a, uint64_t b) const {
        if (scores[size_t(a)] != scores[size_t(b)]) return scores[size_t(a)] < scores[size_t(b)];
        return a > b;
    }
};

// The starts (in tokens) of the taken windows, to test a candidate for a shared token. A tree,
// not a sorted vector: a caller may ask for every window of a long content (top_k is only
// bounded by the host's integers), and inserting into the middle of a vector would cost the
// square of their number.
class TakenWindows {
public:
    explicit TakenWindows(uint64_t window_size) : window_size_(window_size) {}

    // Two windows of window_size tokens share one exactly when their starts differ by less.
    bool shares_a_token(uint64_t start) const {
        const auto after = starts_.lower_bound(start);
        if (after != starts_.end() && *after - start < window_size_) return true;
        return after != starts_.begin() && start - *std::prev(after) < window_size_;
    }

    void add(uint64_t start) { starts_.insert(start); }

private:
    uint64_t window_size_;
    std::set<uint64_t> starts_;
};

// The windows to take, in rank order (see the header).
std::vector<uint64_t> choose_windows(const WindowLayout& layout, const std::vector<double>& scores, uint64_t top_k,
                                     bool overlap) {
    const uint64_t best = best_window_index(scores);
    if (top_k == 1 || scores[size_t(best)] == 0.0) return {best};

    std::vector<uint64_t> heap;
    for (uint64_t w = 0; w < scores.size(); ++w) {
        if (scores[size_t(w)] > 0.0) heap.push_back(w);
    }
    const RanksBelow below{scores};
    std::make_heap(heap.begin(), heap.end(), below);
    std::vector<uint64_t> chosen;
    TakenWindows taken(layout.window_size());
    while (!heap.empty() && chosen.size() < top_k) {
        std::pop_heap(heap.begin(), heap.end(), below);
        const uint64_t w = heap.back();
        heap.pop_back();
        if (overlap) {
            chosen.push_back(w);
            continue;
        }
        if (taken.shares_a_token(layout[w])) continue;
        chosen.push_back(w);
        taken.add(layout[w]);
    }
    if (chosen.empty() || chosen.front() != best) raise_internal_error("internal error: best window not ranked first");
    return chosen;
}

}  // namespace

std::vector<Passage> select_passages(std::string_view query, std::string_view content, uint64_t window_size,
                                     uint64_t stride, Language language, uint64_t top_k, bool overlap) {
    if (top_k == 0) raise_internal_error("internal error: no passage asked for");
    if (word_count_bound(content, window_size) <= window_size) {
        return {whole_content_passage(query, content, window_size, language)};
    }
    ContentScan scan(query, content, window_size, stride, language);
    scan.run();
    if (!scan.searched()) return {whole_content_passage(query, content, window_size, language)};

    const WindowLayout layout = scan.layout();
    const std::vector<double> scores = score_windows(layout, scan.kept_bits(), scan.postings());
    const std::vector<uint64_t> chosen = choose_windows(layout, scores, top_k, overlap);

    // The scan's own index of the query: a long query is not analysed twice.
    const QueryIndex& index = scan.query_index();
    std::vector<Passage> passages(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        Passage& passage = passages[i];
        passage.span = scan.window_bytes(layout, chosen[i]);
        passage.score = scores[size_t(chosen[i])];
        if (passage.score > 0.0) passage.matches = find_matches(content, passage.span, index, language);
    }
    return passages;
}

void convert_passage_offsets(std::string_view content, OffsetUnit unit, std::span<Passage> passages) {
    if (unit == OffsetUnit::Utf8) return;
    std::vector<size_t> by_position(passages.size());
    std::iota(by_position.begin(), by_position.end(), size_t(0));
    std::sort(by_position.begin(), by_position.end(),
              [&](size_t a, size_t b) { return passages[a].span.start < passages[b].span.start; });
    OffsetConverter convert(content, unit);
    for (const size_t i : by_position) {
        Passage& passage = passages[i];
        passage.span.start = convert(passage.span.start);
        for (ByteSpan& match : passage.matches) {
            match.start = convert(match.start);
            match.end = convert(match.end);
        }
        passage.span.end = convert(passage.span.end);
    }
}

}  // namespace snippet
