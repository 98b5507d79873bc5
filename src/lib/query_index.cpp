#include "lib/query_index.hpp"

#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/internal_error.hpp"

namespace snippet {

namespace {

using TermPair = std::pair<std::string_view, std::string_view>;

// 2^64 divided by the golden ratio: odd and with well-spread bits, the usual seed for combining two
// hashes so that neither half's value dominates.
inline constexpr uint64_t HASH_COMBINE_SEED = 0x9E3779B97F4A7C15ULL;
inline constexpr unsigned HASH_COMBINE_LEFT = 6;
inline constexpr unsigned HASH_COMBINE_RIGHT = 2;

struct TermPairHash {
    size_t operator()(const TermPair& pair) const noexcept {
        const size_t first = std::hash<std::string_view>{}(pair.first);
        const size_t second = std::hash<std::string_view>{}(pair.second);
        // Order matters: (new, york) and (york, new) are different bigrams.
        return first ^ size_t(second + HASH_COMBINE_SEED + (first << HASH_COMBINE_LEFT) + (first >> HASH_COMBINE_RIGHT));
    }
};

}  // namespace

QueryIndex build_query_index(const std::vector<std::string>& query_terms) {
    QueryIndex index;
    for (const std::string& term : query_terms) {
        const uint64_t next_id = index.unigram_ids.size();
        index.unigram_ids.try_emplace(term, QueryIndex::Unigram{next_id, nullptr});
    }

    if (query_terms.size() >= 2) {
        // The seen set guards the index assignment on its own terms, independent of how the inner
        // maps happen to behave on a repeated key. Its views point into query_terms, which
        // outlives it.
        std::unordered_set<TermPair, TermPairHash> seen;
        for (size_t i = 0; i + 1 < query_terms.size(); ++i) {
            const TermPair pair{query_terms[i], query_terms[i + 1]};
            if (!seen.insert(pair).second) continue;
            QueryIndex::Successors& successors = index.bigram_ids[query_terms[i]];
            successors.try_emplace(query_terms[i + 1], index.bigram_count);
            ++index.bigram_count;
        }
    }

    for (const auto& [first, successors] : index.bigram_ids) {
        const auto unigram = index.unigram_ids.find(first);
        if (unigram == index.unigram_ids.end()) {
            raise_internal_error("internal error: a bigram's first term is not a query term");
        }
        unigram->second.successors = &successors;
    }
    return index;
}

QueryIndex index_query(std::string_view query, Language language) {
    std::vector<std::string> query_terms;
    analyse_text(query, search_profile(language), QueryTermConsumer{query_terms});
    return build_query_index(query_terms);
}

ContentPostings make_content_postings(const QueryIndex& index) {
    ContentPostings postings;
    postings.unigram_positions.resize(index.unigram_count());
    postings.bigram_occurrences.resize(index.bigram_count);
    return postings;
}

ContentPostings collect_postings(std::string_view content, Language language, const QueryIndex& index) {
    ContentPostings postings = make_content_postings(index);
    analyse_text(content, search_profile(language), ContentConsumer{index, postings});
    postings.previous_term.reset();
    return postings;
}

}  // namespace snippet
