// The list-based selection, as the tests' independent reference for the library's one-pass scan.
//
// Each step is computed on its own, from its definition: a raw pass lists every source token's
// bytes; the query's unigrams and bigrams get ids by first occurrence in ordered maps; a search
// pass records every kept word's position and where each query term and pair occurs (the previous
// kept word remembered across dropped words); the windows are listed and scored by the brute-force
// scorer (reference/bm25.hpp); the best window's offsets are counted in characters. Only the
// analysis pipeline (analyze/analyze.hpp) is shared with the library: segmentation, lowercasing
// and stop words have tests of their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyze/analyze.hpp"
#include "base/types.hpp"
#include "reference/bm25.hpp"

namespace snippet::reference {

// The bytes of every word-like segment, case kept, nothing dropped.
inline std::vector<ByteSpan> source_tokens(std::string_view content) {
    std::vector<ByteSpan> spans;
    analyse_text(content, RAW_PROFILE, [&](const AnalysedTerm& term) { spans.push_back(term.span); });
    return spans;
}

// The query's kept terms as ids: unigram ids by first occurrence, bigram ids (pairs of unigram
// ids of consecutive kept terms) by first occurrence.
struct QueryTerms {
    std::map<std::string, uint32_t, std::less<>> unigrams;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> bigrams;
};

inline QueryTerms query_terms(std::string_view query, Language language) {
    QueryTerms terms;
    bool have_previous = false;
    uint32_t previous = 0;
    analyse_text(query, search_profile(language), [&](const AnalysedTerm& term) {
        const auto [unigram, added] = terms.unigrams.emplace(std::string(term.text), uint32_t(terms.unigrams.size()));
        const uint32_t id = unigram->second;
        if (have_previous) terms.bigrams.emplace(std::pair(previous, id), uint32_t(terms.bigrams.size()));
        have_previous = true;
        previous = id;
    });
    return terms;
}

// The search pass over the content against the query's terms.
inline Postings content_postings(std::string_view content, Language language, const QueryTerms& terms) {
    Postings postings;
    postings.unigrams.resize(terms.unigrams.size());
    postings.bigrams.resize(terms.bigrams.size());
    bool have_previous = false;
    uint64_t previous_position = 0;
    uint32_t previous_id = UINT32_MAX;  // the previous kept word's unigram id, or none
    analyse_text(content, search_profile(language), [&](const AnalysedTerm& term) {
        postings.kept.push_back(term.index);
        const auto unigram = terms.unigrams.find(term.text);
        const uint32_t id = unigram == terms.unigrams.end() ? UINT32_MAX : unigram->second;
        if (id != UINT32_MAX) {
            postings.unigrams[id].push_back(term.index);
            if (have_previous && previous_id != UINT32_MAX) {
                const auto bigram = terms.bigrams.find(std::pair(previous_id, id));
                if (bigram != terms.bigrams.end()) postings.bigrams[bigram->second].emplace_back(previous_position, term.index);
            }
        }
        have_previous = true;
        previous_position = term.index;
        previous_id = id;
    });
    return postings;
}

inline Postings content_postings(std::string_view query, std::string_view content, Language language) {
    return content_postings(content, language, query_terms(query, language));
}

// Characters (UTF-8 lead and single bytes) of content[0, byte).
inline uint64_t characters_before(std::string_view content, uint64_t byte) {
    uint64_t characters = 0;
    for (uint64_t b = 0; b < byte; ++b) characters += (uint8_t(content[size_t(b)]) & 0xC0) != 0x80;
    return characters;
}

// select_best_window by the steps above: the whole content when it has no more words than a
// window, else the first window with the greatest score, from its first word to its last.
inline CharSpan select(std::string_view query, std::string_view content, uint64_t window_size, uint64_t stride,
                       Language language) {
    const std::vector<ByteSpan> tokens = source_tokens(content);
    if (tokens.size() <= window_size) return CharSpan{0, characters_before(content, content.size())};
    const std::vector<uint64_t> starts = window_starts(tokens.size(), window_size, stride);
    const std::vector<double> scores = window_scores(starts, window_size, content_postings(query, content, language));
    size_t best = 0;
    for (size_t w = 1; w < scores.size(); ++w) {
        if (scores[w] > scores[best]) best = w;
    }
    const uint64_t first = starts[best];
    return CharSpan{characters_before(content, tokens[size_t(first)].start),
                    characters_before(content, tokens[size_t(first + window_size - 1)].end)};
}

}  // namespace snippet::reference
