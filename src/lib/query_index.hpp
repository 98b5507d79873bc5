// What one call builds from its two texts before any window is scored.
//
// Three passes of the analysis pipeline feed the structures here, each through its own consumer:
//
//   SourceTokenConsumer  raw pass over the content: the ByteSpan of every word-like segment, so
//                        that position p (a word's ordinal) indexes the span list directly;
//   QueryTermConsumer    search pass over the query: every kept term, in order, repetitions kept,
//                        added to a QueryIndex as it comes (no list of the terms is kept);
//   ContentConsumer      search pass over the content: ContentPostings, i.e. the position of every
//                        kept word and where each query unigram and bigram occurs.
//
// QueryIndex. Flat tables, built term by term as the query pass produces them. Every distinct term
// gets a unigram id (0, 1, 2, ... by first occurrence) and one 16-byte entry: a term of at most
// SHORT_TERM_MAX_BYTES bytes is stored as its ShortTerm key itself (analyze/short_term.hpp), a
// longer one as its offset and size in one byte arena of the long terms. Every distinct pair of
// consecutive terms gets a bigram id (0, 1, 2, ... by first occurrence), keyed by the pair of
// unigram ids, so that a content word pair is looked up with two integers and no text. One bit
// per unigram says whether the term starts any bigram: the content pass looks a word up once and
// learns both its id and whether the next kept word must be tried as the second half of a pair.
//
// Both tables are open addressing with linear probing over slots of 8 and 12 bytes, at most half
// full, indexed by hashes keyed by the process's secret (base/keyed_hash.hpp): query terms come
// from users, and a fixed hash would let anyone who reads the source pile their words into one run
// of slots. A unigram slot holds 32 bits of the hash beside the id, so a probe compares the key
// only when those agree, and the table grows by moving slots, without hashing a term again. Ids
// are 32-bit: a query of more than 2,147,483,647 distinct terms or pairs is refused as an
// exhausted allocator (std::bad_alloc). Memory per distinct term: 16 bytes
// of entry, 8 to 16 bytes of unigram slots and 12 to 24 of bigram slots (about one pair per term
// in a query of distinct words), the bytes of long terms and a bit.
//
// ContentPostings. Flat vectors appended to in text order, so every list is sorted ascending and
// the scorer counts a window's entries with two binary searches. term_positions has one entry per
// kept content word; unigram_positions[u] and bigram_occurrences[g] are indexed by the query
// indices. A bigram occurrence is a pair of consecutive kept words: the previous kept word is
// remembered across dropped words, so the two positions may differ by more than one.
//
// Costs. Query side: one keyed hash and an expected constant number of probes per term and per
// pair, whatever the words; nothing is copied but long terms. Content side, per kept word: one push
// onto term_positions, one keyed hash and lookup of the term (by its ShortTerm key when short, no
// std::string built), and one pair lookup only when the previous kept word starts a bigram.
//
// Thread-safety: plain values owned by one call. Concurrent calls build their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyze.hpp"
#include "analyze/short_term.hpp"
#include "base/keyed_hash.hpp"
#include "base/types.hpp"

namespace snippet {

class QueryIndex {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    explicit QueryIndex(HashKey key = process_hash_key());

    // The next kept term of the query, in order; repetitions included.
    void add_term(std::string_view term);

    uint64_t unigram_count() const { return entries_.size(); }
    uint64_t bigram_count = 0;

    // The unigram id of `term` (or of the short term `key`), or NONE.
    uint32_t find(std::string_view term) const;
    uint32_t find(const ShortTerm& key) const;
    // The bigram id of the pair (first, second) of unigram ids, or NONE.
    uint32_t find_bigram(uint32_t first, uint32_t second) const;
    bool starts_bigram(uint32_t id) const { return (starts_bigram_[id / 64] >> (id % 64)) & 1; }

    // The term of unigram id `id`; `buffer` holds the bytes of a short term.
    std::string_view term(uint32_t id, std::array<char, SHORT_TERM_LOAD_BYTES>& buffer) const;
    // visit(first, second, bigram id) for every bigram, in no particular order.
    template <typename Visit>
    void for_each_bigram(Visit visit) const {
        for (const BigramSlot& slot : bigram_slots_) {
            if (slot.id != NONE) visit(slot.first, slot.second, slot.id);
        }
    }
    // The total distance of the stored keys from their home slots, unigrams and bigrams: the number
    // of extra probes a lookup of every key makes. Tests compare it with the number of keys.
    uint64_t displacement() const;

private:
    struct UnigramSlot {
        uint32_t tag = 0;
        uint32_t id = NONE;
    };
    struct BigramSlot {
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t id = NONE;
    };

    bool equals(const ShortTerm& entry, std::string_view term) const;
    template <typename Matches>
    uint32_t probe(uint64_t hash, Matches matches) const;
    uint32_t intern(std::string_view term);
    void add_bigram(uint32_t first, uint32_t second);
    void grow_unigrams();
    void grow_bigrams();

    HashKey key_;
    std::vector<ShortTerm> entries_;  // by unigram id; a long term as {offset, size} with length byte 0
    std::string long_terms_;
    std::vector<uint64_t> starts_bigram_;
    std::vector<UnigramSlot> unigram_slots_;
    std::vector<BigramSlot> bigram_slots_;
    unsigned unigram_bits_ = 0;
    unsigned bigram_bits_ = 0;
    uint32_t previous_ = NONE;
};

// Builds the index from the query's kept terms, in order, repetitions included.
QueryIndex build_query_index(const std::vector<std::string>& query_terms);

// The query pass and build_query_index together; the term list dies before this returns.
QueryIndex index_query(std::string_view query, Language language);

struct PositionPair {
    uint64_t first = 0;
    uint64_t second = 0;

    friend constexpr bool operator==(const PositionPair&, const PositionPair&) = default;
};

struct ContentPostings {
    // The last kept word of the pass so far: its position and, when it starts a query bigram, its
    // unigram id (else NONE), with which the next kept word is looked up as a pair.
    struct PreviousTerm {
        uint64_t position = 0;
        uint32_t bigram_first = QueryIndex::NONE;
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
    QueryIndex& index;

    void operator()(const AnalysedTerm& term) const { index.add_term(term.text); }
};

struct ContentConsumer {
    const QueryIndex& index;
    ContentPostings& postings;

    void operator()(const AnalysedTerm& term) const {
        postings.term_positions.push_back(term.index);

        uint32_t bigram_first = QueryIndex::NONE;
        const uint32_t id = index.find(term.text);
        if (id != QueryIndex::NONE) {
            postings.unigram_positions[id].push_back(term.index);
            if (postings.previous_term && postings.previous_term->bigram_first != QueryIndex::NONE) {
                const uint32_t pair = index.find_bigram(postings.previous_term->bigram_first, id);
                if (pair != QueryIndex::NONE) {
                    postings.bigram_occurrences[pair].push_back(PositionPair{postings.previous_term->position, term.index});
                }
            }
            if (index.starts_bigram(id)) bigram_first = id;
        }

        postings.previous_term = ContentPostings::PreviousTerm{term.index, bigram_first};
    }
};

// The content pass: make_content_postings, then the search-profile pass over `content`.
ContentPostings collect_postings(std::string_view content, Language language, const QueryIndex& index);

}  // namespace snippet
