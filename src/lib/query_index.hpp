// What one call builds from its two texts before any window is scored.
//
// Three passes of the analysis pipeline feed the structures here, each through its own consumer:
//
//   SourceTokenConsumer  raw pass over the content: the ByteSpan of every word-like segment, so
//                        that position p (a word's ordinal) indexes the span list directly;
//   QueryTermConsumer    search pass over the query: an owned copy of every kept term, in order,
//                        repetitions kept; build_query_index turns that list into a QueryIndex;
//   ContentConsumer      search pass over the content: ContentPostings, i.e. the position of every
//                        kept word and where each query unigram and bigram occurs.
//
// QueryIndex. unigram_ids maps a term's bytes to its unigram index (0, 1, 2, ... by first
// occurrence in the query). bigram_ids is two-level, first term -> (second term -> bigram index,
// 0, 1, 2, ... by first occurrence), so that a content word pair is looked up with the two term
// texts as they are, without building a pair key per word. Every first term of a bigram is also a
// unigram, so each unigram entry carries a pointer to its inner bigram map (null when the term
// starts no bigram): the content pass looks a word up in unigram_ids once and learns both its
// unigram index and whether the next kept word must be tried as the second half of a bigram. The
// pointers target nodes of bigram_ids, which node-based maps never move; a QueryIndex may be moved
// but not copied.
//
// ContentPostings. Flat vectors appended to in text order, so every list is sorted ascending and
// the scorer counts a window's entries with two binary searches. term_positions has one entry per
// kept content word; unigram_positions[u] and bigram_occurrences[g] are indexed by the query
// indices. A bigram occurrence is a pair of consecutive kept words: the previous kept word is
// remembered across dropped words, so the two positions may differ by more than one.
//
// Costs. Query side: proportional to the query's terms, with a copy of each. Content side, per kept
// word: one push onto term_positions, one hash lookup of the term's bytes (heterogeneous: no
// std::string is built), and one inner-map lookup only when the previous kept word starts a
// bigram; nothing is copied, because the previous word's only future use, its inner map, was
// resolved when it was current.
//
// Thread-safety: plain values owned by one call. Concurrent calls build their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyze/analyze.hpp"
#include "base/types.hpp"

namespace snippet {

namespace detail {

// Hashes std::string keys and std::string_view probes alike, so lookups need no temporary key.
struct TermHash {
    using is_transparent = void;
    size_t operator()(std::string_view term) const noexcept { return std::hash<std::string_view>{}(term); }
};

}  // namespace detail

// A hash map keyed by term bytes that can be probed with a std::string_view.
template <typename Value>
using TermMap = std::unordered_map<std::string, Value, detail::TermHash, std::equal_to<>>;

struct QueryIndex {
    // Second term -> bigram index, for one first term.
    using Successors = TermMap<uint64_t>;

    struct Unigram {
        uint64_t id = 0;
        const Successors* successors = nullptr;  // this term's inner map in bigram_ids, if any
    };

    TermMap<Unigram> unigram_ids;
    TermMap<Successors> bigram_ids;
    uint64_t bigram_count = 0;

    QueryIndex() = default;
    QueryIndex(QueryIndex&&) = default;
    QueryIndex& operator=(QueryIndex&&) = default;
    QueryIndex(const QueryIndex&) = delete;
    QueryIndex& operator=(const QueryIndex&) = delete;

    uint64_t unigram_count() const { return unigram_ids.size(); }
};

// Builds the dictionaries from the query's kept terms, in order, repetitions included.
QueryIndex build_query_index(const std::vector<std::string>& query_terms);

// The query pass and build_query_index together; the term list dies before this returns.
QueryIndex index_query(std::string_view query, Language language);

struct PositionPair {
    uint64_t first = 0;
    uint64_t second = 0;

    friend constexpr bool operator==(const PositionPair&, const PositionPair&) = default;
};

struct ContentPostings {
    // The last kept word of the pass so far: its position and, when it starts a query bigram, the
    // inner map in which the next kept word is looked up.
    struct PreviousTerm {
        uint64_t position = 0;
        const QueryIndex::Successors* successors = nullptr;
    };

    std::vector<uint64_t> term_positions;
    std::vector<std::vector<uint64_t>> unigram_positions;
    std::vector<std::vector<PositionPair>> bigram_occurrences;
    std::optional<PreviousTerm> previous_term;
};

// U empty position lists, B empty pair lists, no kept word yet.
ContentPostings make_content_postings(const QueryIndex& index);

struct SourceTokenConsumer {
    std::vector<ByteSpan>& spans;

    void operator()(const AnalysedTerm& term) const { spans.push_back(term.span); }
};

struct QueryTermConsumer {
    std::vector<std::string>& terms;

    void operator()(const AnalysedTerm& term) const { terms.emplace_back(term.text); }
};

struct ContentConsumer {
    const QueryIndex& index;
    ContentPostings& postings;

    void operator()(const AnalysedTerm& term) const {
        postings.term_positions.push_back(term.index);

        const QueryIndex::Successors* successors = nullptr;
        if (!index.unigram_ids.empty()) {
            const auto found = index.unigram_ids.find(term.text);
            if (found != index.unigram_ids.end()) {
                postings.unigram_positions[found->second.id].push_back(term.index);
                successors = found->second.successors;
            }
        }

        if (postings.previous_term && postings.previous_term->successors != nullptr) {
            const QueryIndex::Successors& after = *postings.previous_term->successors;
            const auto found = after.find(term.text);
            if (found != after.end()) {
                postings.bigram_occurrences[found->second].push_back(
                    PositionPair{postings.previous_term->position, term.index});
            }
        }

        postings.previous_term = ContentPostings::PreviousTerm{term.index, successors};
    }
};

// The content pass: make_content_postings, then the search-profile pass over `content`.
ContentPostings collect_postings(std::string_view content, Language language, const QueryIndex& index);

}  // namespace snippet
