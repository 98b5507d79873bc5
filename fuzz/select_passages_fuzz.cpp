// select_passages and convert_passage_offsets on arbitrary queries, contents and parameters,
// checked against the list-based reference (tests/cpp/reference/two_pass.hpp):
//
//   - between 1 and top_k passages, the first one the window select_best_window returns;
//   - each passage one of the laid-out windows, with that window's score bit for bit, and the
//     passages exactly those a greedy pass over the windows ranked by (score, earlier first) takes
//     (without a shared word unless overlap; a window of score 0 only as the first);
//   - each passage's matches exactly the query words of the search pass over the whole content
//     that lie inside the window, in order;
//   - a content of at most window_size words one passage, the whole content;
//   - the offsets in every unit those of an independent count over the content.
//
// Input layout: byte 0 picks window_size, byte 1 stride, byte 2 the language, byte 3 top_k (low
// three bits, plus one), the overlap flag (bit 3) and the unit (bits 4-5), byte 4 the number of
// bytes that form the query; the query's bytes follow and the rest is the content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "analyze/analyze.hpp"
#include "base/internal_error.hpp"
#include "base/types.hpp"
#include "base/utf8.hpp"
#include "lib/offset_units.hpp"
#include "lib/passages.hpp"
#include "lib/select_best_window.hpp"
#include "reference/two_pass.hpp"
#include "utf8_input.hpp"

namespace {

using snippet::ByteSpan;
using snippet::Passage;

constexpr unsigned TOP_K_BITS = 0x07;
constexpr unsigned OVERLAP_BIT = 0x08;
constexpr unsigned UNIT_SHIFT = 4;
constexpr unsigned UNIT_COUNT = 3;
constexpr uint64_t SIZE_LIMIT = 24;

// Small sizes only: the checks below walk every window.
uint64_t size_from_byte(uint8_t b) { return b % SIZE_LIMIT + 1; }

// The byte spans of the query words among the content's kept words, by word ordinal.
std::vector<std::pair<uint64_t, ByteSpan>> query_words(std::string_view content, const snippet::reference::QueryTerms& terms,
                                                       snippet::Language language) {
    std::vector<std::pair<uint64_t, ByteSpan>> found;
    snippet::analyse_text(content, snippet::search_profile(language), [&](const snippet::AnalysedTerm& term) {
        if (terms.unigrams.count(term.text) != 0) found.emplace_back(term.index, term.span);
    });
    return found;
}

// units_before[b]: the offset in `unit` of byte b, counted from decoded characters.
std::vector<uint64_t> unit_offsets(std::string_view text, snippet::OffsetUnit unit) {
    std::vector<uint64_t> before(text.size() + 1, 0);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t b = 0;
    uint64_t units = 0;
    while (b < text.size()) {
        const snippet::utf8::Decoded decoded = snippet::utf8::decode_unchecked(p + b);
        for (uint32_t i = 0; i < decoded.length; ++i) before[b + i] = units;
        units += unit == snippet::OffsetUnit::Utf8        ? decoded.length
                 : unit == snippet::OffsetUnit::Utf16 && decoded.code_point > 0xFFFF ? 2
                                                                                      : 1;
        b += decoded.length;
    }
    before[text.size()] = units;
    return before;
}

std::vector<Passage> run(std::string_view query, std::string_view content, uint64_t window_size, uint64_t stride,
                         snippet::Language language, uint64_t top_k, bool overlap) {
    try {
        return snippet::select_passages(query, content, window_size, stride, language, top_k, overlap);
    } catch (const snippet::InternalError& error) {
        snippet::fuzz::invariant_broken("select_passages raised an internal error on valid input", error.what());
    }
}

// The windows a greedy pass over the ranked windows takes.
std::vector<uint64_t> expected_windows(const std::vector<uint64_t>& starts, const std::vector<double>& scores,
                                       uint64_t window_size, uint64_t top_k, bool overlap) {
    std::vector<uint64_t> ranked(starts.size());
    std::iota(ranked.begin(), ranked.end(), uint64_t(0));
    std::stable_sort(ranked.begin(), ranked.end(), [&](uint64_t a, uint64_t b) { return scores[a] > scores[b]; });
    std::vector<uint64_t> taken;
    for (const uint64_t w : ranked) {
        if (taken.size() == top_k || (scores[w] == 0.0 && !taken.empty())) break;
        const bool clear = std::all_of(taken.begin(), taken.end(), [&](uint64_t t) {
            return (starts[w] > starts[t] ? starts[w] - starts[t] : starts[t] - starts[w]) >= window_size;
        });
        if (overlap || clear) taken.push_back(w);
    }
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    snippet::fuzz::ParameterReader reader(data, size);
    const uint64_t window_size = size_from_byte(reader.byte());
    const uint64_t stride = size_from_byte(reader.byte());
    const auto language = snippet::Language(reader.byte() % snippet::LANGUAGE_COUNT);
    const uint8_t options = reader.byte();
    const uint64_t top_k = (options & TOP_K_BITS) + 1;
    const bool overlap = (options & OVERLAP_BIT) != 0;
    const auto unit = snippet::OffsetUnit((options >> UNIT_SHIFT) % UNIT_COUNT);
    const auto [query_bytes, query_size] = reader.take(reader.byte());
    const auto [content_bytes, content_size] = reader.take(size);
    const snippet::fuzz::ExactText query(snippet::fuzz::to_valid_utf8(query_bytes, query_size));
    const snippet::fuzz::ExactText content(snippet::fuzz::to_valid_utf8(content_bytes, content_size));

    const std::vector<Passage> passages = run(query.view(), content.view(), window_size, stride, language, top_k, overlap);
    SNIPPET_FUZZ_CHECK(!passages.empty() && passages.size() <= top_k, std::to_string(passages.size()));
    const std::vector<uint64_t> characters = unit_offsets(content.view(), snippet::OffsetUnit::CodePoint);
    const snippet::CharSpan best =
        snippet::select_best_window(query.view(), content.view(), window_size, stride, language);
    SNIPPET_FUZZ_CHECK((snippet::CharSpan{characters[passages[0].span.start], characters[passages[0].span.end]} == best),
                       "the first passage is the best window");

    const std::vector<ByteSpan> words = snippet::reference::source_tokens(content.view());
    const snippet::reference::QueryTerms terms = snippet::reference::query_terms(query.view(), language);
    const snippet::reference::Postings postings = snippet::reference::content_postings(content.view(), language, terms);
    const auto found = query_words(content.view(), terms, language);
    const auto matches_of = [&](uint64_t first, uint64_t count) {
        std::vector<ByteSpan> inside;
        for (const auto& [ordinal, span] : found) {
            if (ordinal >= first && ordinal - first < count) inside.push_back(span);
        }
        return inside;
    };

    if (words.size() <= window_size) {
        SNIPPET_FUZZ_CHECK(passages.size() == 1, "a short content is one passage");
        SNIPPET_FUZZ_CHECK((passages[0].span == ByteSpan{0, content.view().size()}), "the whole content");
        const std::vector<uint64_t> only = {0};
        SNIPPET_FUZZ_CHECK(passages[0].score == snippet::reference::window_scores(only, window_size, postings).front(),
                           "the one window's score");
        SNIPPET_FUZZ_CHECK(passages[0].matches == matches_of(0, words.size()), "the short content's matches");
    } else {
        const std::vector<uint64_t> starts = snippet::reference::window_starts(words.size(), window_size, stride);
        const std::vector<double> scores = snippet::reference::window_scores(starts, window_size, postings);
        const std::vector<uint64_t> taken = expected_windows(starts, scores, window_size, top_k, overlap);
        SNIPPET_FUZZ_CHECK(taken.size() == passages.size(), "as many passages as the greedy pass takes");
        for (size_t i = 0; i < taken.size(); ++i) {
            const uint64_t first = starts[taken[i]];
            const ByteSpan window{words[first].start, words[first + window_size - 1].end};
            SNIPPET_FUZZ_CHECK(passages[i].span == window, "passage " + std::to_string(i) + " is its window");
            SNIPPET_FUZZ_CHECK(passages[i].score == scores[taken[i]], "the window's score, bit for bit");
            SNIPPET_FUZZ_CHECK(passages[i].matches == matches_of(first, window_size), "the window's query words");
        }
    }

    std::vector<Passage> converted = passages;
    snippet::convert_passage_offsets(content.view(), unit, converted);
    const std::vector<uint64_t> units = unit_offsets(content.view(), unit);
    for (size_t i = 0; i < passages.size(); ++i) {
        SNIPPET_FUZZ_CHECK(converted[i].span.start == units[passages[i].span.start] &&
                               converted[i].span.end == units[passages[i].span.end] &&
                               converted[i].matches.size() == passages[i].matches.size(),
                           "converted passage");
        for (size_t m = 0; m < passages[i].matches.size(); ++m) {
            SNIPPET_FUZZ_CHECK(converted[i].matches[m].start == units[passages[i].matches[m].start] &&
                                   converted[i].matches[m].end == units[passages[i].matches[m].end],
                               "converted match");
        }
    }
    return 0;
}
