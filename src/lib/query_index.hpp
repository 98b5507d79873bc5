// The query's unigram and bigram dictionaries, and the postings a content pass records against them.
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
// Both tables are open addressing with linear probing, at most half full (slots of 4 bytes for
// unigrams, 4-byte bigram ids beside an 8-byte pair per bigram), indexed by hashes keyed by the
// process's secret (base/keyed_hash.hpp): query terms come from users, and a fixed hash would let
// anyone who reads the source pile their words into one run of slots. A table of 2^b unigram slots
// holds fewer than 2^(b-1) ids, so a slot keeps id + 1 in its low b bits (0: empty) and, above
// them, the 32 - b bits of the hash that come after the b bits that chose its home: a probe
// compares the key only when those agree (a slot of a long query's table, 4 bytes where a tag and
// an id would take 8, is half the memory to read and to fault in), and the table grows by hashing
// its terms again, in id order. Ids are 32-bit: a query of more than 2,147,483,647 distinct terms
// or pairs is refused as an exhausted allocator (std::bad_alloc). Memory per distinct term: 16
// bytes of entry and 4 to 8 bytes of unigram slots; per distinct pair (about one per term in a
// query of distinct words) 8 bytes and 4 to 8 of slots; the bytes of long terms and a bit. An
// empty slot of either table is all zero bits, so a large table is fresh zero pages from the
// allocator (SmallVector::assign_zeroed), with no pass that fills it before the first insert.
//
// ContentPostings. The positions where the query's terms occur in a content, in text order, so
// every list is sorted ascending. A bigram occurrence is a pair of consecutive kept words: the
// previous kept word is remembered across dropped words, so the two positions may differ by more
// than one. The lists are the scorer's input (lib/bm25_windows.hpp); the content scan records them
// (lib/content_scan.hpp).
//
// Costs. Query side: one keyed hash and an expected constant number of probes per term and per
// pair, whatever the words; nothing is copied but long terms. A long query is taken in batches of
// short terms: room for the batch is made once, the questions prose answers at random (is this
// word a stop word, is this pair new) choose values rather than branches, and the next batch's
// home slots are fetched while this batch's pairs are inserted. In a pair table
// larger than the caches, a pair whose first term starts no pair yet is placed without reading
// the pairs it passes. Content side, per kept word that passes the scan's filter: one keyed hash
// and lookup (by its ShortTerm key when short), and one pair lookup only when the previous kept
// word starts a bigram.
//
// Thread-safety: plain values owned by one call. Concurrent calls build their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyze.hpp"
#include "analyze/short_term.hpp"
#include "base/keyed_hash.hpp"
#include "base/small_vector.hpp"
#include "base/types.hpp"

namespace snippet {

class QueryIndex {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    explicit QueryIndex(HashKey key = process_hash_key());

    // The next kept term of the query, in order; repetitions included.
    void add_term(std::string_view term);
    // The next kept terms, all short, given as their keys: the same as add_term for each, with the
    // slots of the whole batch fetched from memory at once (a long query's tables are far larger
    // than the caches, and one term after another would wait for each slot in turn).
    static constexpr size_t BATCH_TERMS = 32;
    void add_short_terms(std::span<const ShortTerm> keys);
    // Room for this many terms and pairs in the entry arrays (address space only, not memory), and
    // the bound from which the tables' final sizes are predicted (see sample_terms).
    void reserve(uint64_t terms);

    uint64_t unigram_count() const { return entries_.size(); }
    uint64_t bigram_count = 0;  // the pairs, kept as a plain field for the scorer's callers

    // The unigram id of `term` (or of the short term `key`), or NONE.
    uint32_t find(std::string_view term) const;
    // Inline: the content scan asks it inside its loop over the words.
    uint32_t find(const ShortTerm& key) const {
        return probe(hash_words(key_, key.low, key.high), [&](const ShortTerm& entry) { return entry == key; });
    }
    // The bigram id of the pair (first, second) of unigram ids, or NONE.
    uint32_t find_bigram(uint32_t first, uint32_t second) const;
    bool starts_bigram(uint32_t id) const { return (starts_bigram_[id / 64] >> (id % 64)) & 1; }

    // The term of unigram id `id`; `buffer` holds the bytes of a short term.
    std::string_view term(uint32_t id, std::array<char, SHORT_TERM_LOAD_BYTES>& buffer) const;
    // The key of unigram id `id` when it is a short term, else null.
    const ShortTerm* short_key(uint32_t id) const;
    // visit(first, second, bigram id) for every bigram, in no particular order.
    template <typename Visit>
    void for_each_bigram(Visit visit) const {
        for (uint32_t id = 0; id < bigram_count; ++id) visit(pair_of(id).first, pair_of(id).second, id);
    }
    // Pair tables of at least this many slots (4 MB) are taken as larger than the caches.
    static constexpr size_t FAR_SLOTS = size_t(1) << 20;
    // The slots of the two tables: tests compare them with the counts the tables hold.
    uint64_t unigram_slot_count() const { return unigram_slots_.size(); }
    uint64_t bigram_slot_count() const { return bigram_slots_.size(); }
    // The total distance of the stored keys from their home slots, unigrams and bigrams: the number
    // of extra probes a lookup of every key makes. Tests compare it with the number of keys.
    uint64_t displacement() const;

private:
    struct Pair {
        uint32_t first;
        uint32_t second;
    };

    bool equals(const ShortTerm& entry, std::string_view term) const;
    uint64_t hash_of(const ShortTerm& entry) const;
    // A unigram slot of a table of 2^bits slots (see the essay above): the hash's top 32 bits
    // shifted left by `bits`, which drops the home's bits and leaves the tag above the id.
    static constexpr unsigned TAG_BITS = 32;
    static uint32_t tag_of(uint64_t hash, unsigned bits) { return uint32_t((hash >> TAG_BITS) << bits); }
    static size_t home_slot(uint64_t hash, unsigned bits) { return size_t(hash >> (2 * TAG_BITS - bits)); }
    static uint32_t id_mask(unsigned bits) { return uint32_t((uint64_t(1) << bits) - 1); }
    uint32_t id_in(uint32_t slot) const { return (slot & id_mask(unigram_bits_)) - 1; }  // NONE when empty

    // The slot of the matching term, or the free slot where the probe ended; the table has slots.
    template <typename Matches>
    size_t probe_slot(uint64_t hash, Matches matches) const {
        const size_t mask = unigram_slots_.size() - 1;
        const uint32_t tag = tag_of(hash, unigram_bits_);
        const uint32_t ids = id_mask(unigram_bits_);
        for (size_t i = home_slot(hash, unigram_bits_);; i = (i + 1) & mask) {
            const uint32_t slot = unigram_slots_[i];
            if (slot == 0) return i;
            if ((slot & ~ids) == tag && matches(entries_[(slot & ids) - 1])) return i;
        }
    }
    template <typename Matches>
    uint32_t probe(uint64_t hash, Matches matches) const {
        if (unigram_slots_.empty()) return NONE;
        return id_in(unigram_slots_[probe_slot(hash, matches)]);
    }
    uint32_t intern(std::string_view term);
    uint32_t intern_short(const ShortTerm& key, uint64_t hash);
    uint32_t place_unigram(const ShortTerm& entry, uint64_t hash);
    uint32_t place_unigram_at(size_t slot, const ShortTerm& entry, uint64_t hash);
    void add_bigram(uint32_t first, uint32_t second, uint64_t hash);
    template <bool FAR>
    void add_bigram_in_room(uint32_t first, uint32_t second, uint64_t hash);
    template <bool FAR>
    void insert_pairs(size_t from, size_t to, const uint32_t* ids, const uint64_t* hashes);
    void make_room(uint64_t count);
    void reserve_pairs(uint64_t count);
    void follow_with(uint32_t id);
    void prefetch_unigram(uint64_t hash) const;
    void prefetch_bigram(uint64_t hash) const;
    void grow_unigrams(unsigned bits);
    void grow_bigrams(unsigned bits);
    static unsigned bits_for(uint64_t count);
    // Counts the next `count` terms, before they are added; the sample is taken on the way.
    void count_terms(uint64_t count) {
        const uint64_t before = terms_seen_;
        terms_seen_ += count;
        if (before < SAMPLE_TERMS && terms_seen_ >= SAMPLE_TERMS / 2) [[unlikely]] sample_terms(before);
    }
    void sample_terms(uint64_t before);

    static constexpr uint64_t SAMPLE_TERMS = 4096;

    HashKey key_;
    // In place for a query of a few terms, so that a small call allocates none of these.
    static constexpr size_t SMALL_TERMS = 8;
    static constexpr size_t SMALL_SLOTS = 16;

    SmallVector<ShortTerm, SMALL_TERMS> entries_;  // by unigram id; a long term as {offset, size}, length byte 0
    std::string long_terms_;
    SmallVector<uint64_t, 1> starts_bigram_;
    SmallVector<uint32_t, SMALL_SLOTS> unigram_slots_;  // (tag, id + 1), 0 when empty
    // By bigram id + PAIRS_FROM, behind a pair of NONE, NONE that equals no pair of ids: a bigram
    // slot holds its id + PAIRS_FROM, the index of its pair, and an empty slot 0, the pair in
    // front, so a probe reads a pair whatever the slot holds.
    static constexpr size_t PAIRS_FROM = 1;
    SmallVector<Pair, SMALL_TERMS + PAIRS_FROM> pairs_;
    const Pair& pair_of(uint32_t id) const { return pairs_[size_t(id) + PAIRS_FROM]; }
    SmallVector<uint32_t, SMALL_SLOTS> bigram_slots_;  // bigram id + PAIRS_FROM, 0 when empty
    unsigned unigram_bits_ = 0;
    unsigned bigram_bits_ = 0;
    uint32_t previous_ = NONE;
    uint64_t terms_seen_ = 0;
    uint64_t expected_terms_ = 0;  // the caller's bound on the terms (reserve), 0 when unknown
    uint64_t half_sample_unigrams_ = 0;  // the counts after SAMPLE_TERMS / 2 terms
    uint64_t half_sample_bigrams_ = 0;
};

// Builds the index from the query's kept terms, in order, repetitions included.
QueryIndex build_query_index(const std::vector<std::string>& query_terms);

// The query pass and build_query_index together; the term list dies before this returns.
QueryIndex index_query(std::string_view query, Language language);
// The same into `index`, which holds no term yet: a caller that keeps its index in place (the
// content scan) moves none of the index's in-place arrays.
void index_query_into(std::string_view query, Language language, QueryIndex& index);

struct PositionPair {
    uint64_t first = 0;
    uint64_t second = 0;

    friend constexpr bool operator==(const PositionPair&, const PositionPair&) = default;
};

// unigram_positions[i] and bigram_occurrences[i] are the lists of some query terms (which ones is
// the recorder's business), in ascending term order; a term without a list adds nothing to a score.
struct ContentPostings {
    std::vector<std::vector<uint64_t>> unigram_positions;
    std::vector<std::vector<PositionPair>> bigram_occurrences;
};

// Short terms are handed to the index in batches of their keys (QueryIndex::add_short_terms), a
// long term on its own after the batch before it; flush() hands over the rest at the end.
struct QueryTermConsumer {
    explicit QueryTermConsumer(QueryIndex& target) : index(target) {}

    QueryIndex& index;
    // Several batches at a time, so that the index overlaps the reads of one batch with the
    // inserts of the one before. Written before read, so not cleared: a query of a few words would
    // pay for clearing it all.
    static constexpr size_t CHUNK_TERMS = 8 * QueryIndex::BATCH_TERMS;
    union {
        std::array<ShortTerm, CHUNK_TERMS> batch;
    };
    size_t pending = 0;

    void operator()(const AnalysedTerm& term) {
        if (const std::optional<ShortTerm> key = short_term_of(term.text)) {
            add_key(*key);
        } else {
            flush();
            index.add_term(term.text);
        }
    }
    // A kept short term given as its key.
    void add_key(const ShortTerm& key) {
        batch[pending++] = key;
        if (pending == batch.size()) flush();
    }
    // The same unless `dropped`, without a branch on it: about half the words of prose are stop
    // words, in no order a branch predictor could learn. The key is written either way, and
    // counted only when kept.
    void add_key_unless(const ShortTerm& key, bool dropped) {
        batch[pending] = key;
        pending += !dropped;
        if (pending == batch.size()) flush();
    }
    void flush() {
        index.add_short_terms(std::span<const ShortTerm>(batch.data(), pending));
        pending = 0;
    }
};

}  // namespace snippet
