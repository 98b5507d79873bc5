#include "lib/query_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "analyze/plain_words.hpp"
#include "analyze/stop_words.hpp"
#include "base/packed_bytes.hpp"
#include "lib/content_scan.hpp"

namespace snippet {

namespace {

constexpr unsigned MIN_TABLE_BITS = 3;
constexpr unsigned LENGTH_SHIFT = SHORT_TERM_SIZE_SHIFT;
using packed_bytes::BITS_PER_WORD;
// Ids are 32-bit, and a slot holding 0 is empty; the unigram table's home slots come from the top
// 32 bits of the hash, so it holds at most 2^32 slots, twice the ids.
constexpr uint64_t MAX_IDS = (uint64_t(1) << 31) - 1;

bool is_long_entry(const ShortTerm& entry) { return (entry.high >> LENGTH_SHIFT) == 0; }

// Tables are at most half full, so that a lookup that misses ends within a few slots.
bool needs_growth(uint64_t count, unsigned bits) { return 2 * (count + 1) > (uint64_t(1) << bits); }



}  // namespace

QueryIndex::QueryIndex(HashKey key) : key_(key) { pairs_.push_back(Pair{NONE, NONE}); }

bool QueryIndex::equals(const ShortTerm& entry, std::string_view term) const {
    return is_long_entry(entry) && entry.high == term.size() &&
           std::memcmp(long_terms_.data() + entry.low, term.data(), term.size()) == 0;
}

uint32_t QueryIndex::find(std::string_view term) const {
    if (const std::optional<ShortTerm> key = short_term_of(term)) return find(*key);
    return probe(hash_bytes(key_, term), [&](const ShortTerm& entry) { return equals(entry, term); });
}

uint32_t QueryIndex::find_bigram(uint32_t first, uint32_t second) const {
    if (bigram_slots_.empty()) return NONE;
    const size_t mask = bigram_slots_.size() - 1;
    for (size_t i = home_slot(hash_words(key_, first, second), bigram_bits_);; i = (i + 1) & mask) {
        const uint32_t at = bigram_slots_[i];
        if (at == 0) return NONE;
        if (pairs_[at].first == first && pairs_[at].second == second) return uint32_t(at - PAIRS_FROM);
    }
}

uint64_t QueryIndex::hash_of(const ShortTerm& entry) const {
    if (is_long_entry(entry)) {
        return hash_bytes(key_, std::string_view(long_terms_.data() + entry.low, size_t(entry.high)));
    }
    return hash_words(key_, entry.low, entry.high);
}

const ShortTerm* QueryIndex::short_key(uint32_t id) const {
    const ShortTerm& entry = entries_[id];
    return is_long_entry(entry) ? nullptr : &entry;
}

std::string_view QueryIndex::term(uint32_t id, std::array<char, SHORT_TERM_LOAD_BYTES>& buffer) const {
    const ShortTerm& entry = entries_[id];
    if (is_long_entry(entry)) return std::string_view(long_terms_.data() + entry.low, size_t(entry.high));
    return bytes_of(entry, buffer);
}

// A slot holds too few bits of the hash to find its home in a larger table: the terms are hashed
// again, reading the entries in order.
void QueryIndex::grow_unigrams(unsigned bits) {
    unigram_bits_ = std::max(MIN_TABLE_BITS, bits);
    unigram_slots_.assign_zeroed(size_t(1) << unigram_bits_);
    const size_t mask = unigram_slots_.size() - 1;
    for (uint32_t id = 0; id < entries_.size(); ++id) {
        const uint64_t hash = hash_of(entries_[id]);
        size_t i = home_slot(hash, unigram_bits_);
        while (unigram_slots_[i] != 0) i = (i + 1) & mask;
        unigram_slots_[i] = tag_of(hash, unigram_bits_) | (id + 1);
    }
}

void QueryIndex::grow_bigrams(unsigned bits) {
    bigram_bits_ = std::max(MIN_TABLE_BITS, bits);
    bigram_slots_.assign_zeroed(size_t(1) << bigram_bits_);
    const size_t mask = bigram_slots_.size() - 1;
    for (uint32_t id = 0; id < bigram_count; ++id) {
        size_t i = home_slot(hash_words(key_, pair_of(id).first, pair_of(id).second), bigram_bits_);
        while (bigram_slots_[i] != 0) i = (i + 1) & mask;
        bigram_slots_[i] = uint32_t(id + PAIRS_FROM);
    }
}

void QueryIndex::prefetch_unigram(uint64_t hash) const {
    if (!unigram_slots_.empty()) __builtin_prefetch(&unigram_slots_[home_slot(hash, unigram_bits_)]);
}

void QueryIndex::prefetch_bigram(uint64_t hash) const {
    if (!bigram_slots_.empty()) __builtin_prefetch(&bigram_slots_[home_slot(hash, bigram_bits_)]);
}

// `slot` is free, and where the probe for the term ended.
uint32_t QueryIndex::place_unigram_at(size_t slot, const ShortTerm& entry, uint64_t hash) {
    if (entries_.size() >= MAX_IDS) throw std::bad_alloc();
    const auto id = uint32_t(entries_.size());
    entries_.push_back(entry);
    if (id % BITS_PER_WORD == 0) starts_bigram_.push_back(0);
    unigram_slots_[slot] = tag_of(hash, unigram_bits_) | (id + 1);
    return id;
}

uint32_t QueryIndex::place_unigram(const ShortTerm& entry, uint64_t hash) {
    if (needs_growth(entries_.size(), unigram_bits_)) grow_unigrams(unigram_bits_ + 1);
    const size_t mask = unigram_slots_.size() - 1;
    size_t i = home_slot(hash, unigram_bits_);
    while (unigram_slots_[i] != 0) i = (i + 1) & mask;
    return place_unigram_at(i, entry, hash);
}

uint32_t QueryIndex::intern_short(const ShortTerm& key, uint64_t hash) {
    const uint32_t found = probe(hash, [&](const ShortTerm& entry) { return entry == key; });
    return found != NONE ? found : place_unigram(key, hash);
}

uint32_t QueryIndex::intern(std::string_view term) {
    if (const std::optional<ShortTerm> key = short_term_of(term)) {
        return intern_short(*key, hash_words(key_, key->low, key->high));
    }
    const uint64_t hash = hash_bytes(key_, term);
    const uint32_t found = probe(hash, [&](const ShortTerm& entry) { return equals(entry, term); });
    if (found != NONE) return found;
    const ShortTerm entry{long_terms_.size(), term.size()};
    long_terms_.append(term);
    return place_unigram(entry, hash);
}

// Whether a pair of prose is new is as good as random (about half are), so the insert does not
// branch on it: the probe stops at the pair or at a free slot on one combined test (nearly always
// at the home slot), and the slot, the pair, the count and the bit are written whatever the
// answer, with the answer choosing what. An empty slot's 0 reads the pair in front of pairs_,
// which equals no pair of ids. The pair is written past the end of pairs_ into room that
// make_room keeps, and counted only when new.
//
// FAR: the tables are larger than the caches. Then a term that starts no pair yet starts no
// pair seen before, and only a free slot is looked for, without reading the pairs of the slots
// passed (in a query of distinct words no term starts a pair before its own, and each such read
// would wait on far memory). In tables that fit the caches the read is cheap, and the test
// would be a branch mispredicted on every rare word of prose.
template <bool FAR>
void QueryIndex::add_bigram_in_room(uint32_t first, uint32_t second, uint64_t hash) {
    const size_t mask = bigram_slots_.size() - 1;
    size_t i = home_slot(hash, bigram_bits_);
    uint32_t at;
    if (FAR && !starts_bigram(first)) {
        while ((at = bigram_slots_[i]) != 0) i = (i + 1) & mask;
    } else {
        for (;; i = (i + 1) & mask) {
            at = bigram_slots_[i];
            const Pair& pair = pairs_[at];
            if ((at == 0) | ((pair.first == first) & (pair.second == second))) break;
        }
    }
    const bool fresh = at == 0;
    if (bigram_count >= MAX_IDS) [[unlikely]] {
        if (fresh) throw std::bad_alloc();
    }
    bigram_slots_[i] = fresh ? uint32_t(bigram_count + PAIRS_FROM) : at;
    pairs_.data()[PAIRS_FROM + bigram_count] = Pair{first, second};
    bigram_count += fresh;
    pairs_.resize_for_overwrite(size_t(PAIRS_FROM + bigram_count));
    // Set whether or not the pair is new: a pair seen before has set it already.
    starts_bigram_[first / BITS_PER_WORD] |= uint64_t(1) << (first % BITS_PER_WORD);
}

void QueryIndex::add_bigram(uint32_t first, uint32_t second, uint64_t hash) {
    if (needs_growth(bigram_count, bigram_bits_)) grow_bigrams(bigram_bits_ + 1);
    reserve_pairs(1);
    add_bigram_in_room<false>(first, second, hash);
}

// Grows the tables, when they need it, to hold `count` more terms and as many more pairs.
void QueryIndex::make_room(uint64_t count) {
    const uint64_t unigrams = entries_.size() + count - 1;
    if (needs_growth(unigrams, unigram_bits_)) grow_unigrams(bits_for(unigrams));
    const uint64_t bigrams = bigram_count + count - 1;
    if (needs_growth(bigrams, bigram_bits_)) grow_bigrams(bits_for(bigrams));
    reserve_pairs(count);
}

// Room in pairs_ for `count` more pairs, where add_bigram_in_room writes its pair before it knows
// whether the pair is new. Grows geometrically, as push_back would.
void QueryIndex::reserve_pairs(uint64_t count) {
    const size_t needed = size_t(PAIRS_FROM + bigram_count + count);
    if (needed > pairs_.capacity()) pairs_.reserve(std::max(needed, 2 * pairs_.capacity()));
}

// The bits of a table that holds `count` keys at most half full.
unsigned QueryIndex::bits_for(uint64_t count) {
    unsigned bits = MIN_TABLE_BITS;
    while (needs_growth(count, bits)) ++bits;
    return bits;
}

// A long query doubles its tables many times, and each doubling moves every key again and writes
// a fresh table. Once SAMPLE_TERMS terms are in, the counts of distinct terms and pairs at half the
// sample and at the whole sample predict the final counts from the word-count bound, and both
// tables jump to that size at once. The counts grow as a power of the terms seen (the exponent is
// 1 for a query of distinct words, about 0.6 for the distinct terms of prose and 0.8 for its
// pairs), and two points fix the power: a query of distinct words is laid out once, and a prose
// query gets tables near the size it ends with instead of one from its early share of new terms,
// which only falls (tables four times too large for the caches, and written in full). A
// prediction short of the end costs a doubling or two, never a wrong answer.
void QueryIndex::sample_terms(uint64_t before) {
    if (before < SAMPLE_TERMS / 2) {
        half_sample_unigrams_ = entries_.size();
        half_sample_bigrams_ = bigram_count;
    }
    if (terms_seen_ < SAMPLE_TERMS || expected_terms_ < 2 * SAMPLE_TERMS) return;
    const double scale = double(expected_terms_) / double(SAMPLE_TERMS);
    const auto predicted = [&](uint64_t half, uint64_t whole) {
        if (half == 0 || whole <= half) return whole;
        const double power = std::min(1.0, std::log2(double(whole) / double(half)));
        return uint64_t(std::ceil(double(whole) * std::pow(scale, power)));
    };
    const unsigned unigram_bits = bits_for(predicted(half_sample_unigrams_, entries_.size()));
    if (unigram_bits > unigram_bits_) grow_unigrams(unigram_bits);
    const unsigned bigram_bits = bits_for(predicted(half_sample_bigrams_, bigram_count));
    if (bigram_bits > bigram_bits_) grow_bigrams(bigram_bits);
}

void QueryIndex::add_term(std::string_view term) {
    count_terms(1);
    follow_with(intern(term));
}

// The pair of the previous term and `id`, which becomes the previous term.
void QueryIndex::follow_with(uint32_t id) {
    if (previous_ != NONE) add_bigram(previous_, id, hash_words(key_, previous_, id));
    previous_ = id;
}

// The pairs (ids[k], ids[k + 1]) for k in [from, to), whose hashes are hashes[k].
template <bool FAR>
void QueryIndex::insert_pairs(size_t from, size_t to, const uint32_t* ids, const uint64_t* hashes) {
    for (size_t k = from; k < to; ++k) {
        const uint32_t taken = bigram_slots_[home_slot(hashes[k], bigram_bits_)];
        __builtin_prefetch(&pairs_[FAR ? taken & -uint32_t(starts_bigram(ids[k])) : taken]);
    }
    for (size_t k = from; k < to; ++k) add_bigram_in_room<FAR>(ids[k], ids[k + 1], hashes[k]);
}

// Rounds over each batch, so that the memory reads of one round overlap: the ids (probing home
// slots fetched before), the pairs' hashes (fetching their home slots), the pairs in the taken
// home slots, then the pairs' inserts. Batches are pipelined: the next batch's keys are hashed and
// their home slots fetched before this batch's pairs are inserted, so that its probes do not
// wait for their first read. A table that grows in between (make_room, the sample) only wastes
// those fetches: a probe takes its home slot from the hash and the table as they are then.
void QueryIndex::add_short_terms(std::span<const ShortTerm> keys) {
    // The few terms of a typed query gain nothing from fetching slots together: each is added on
    // its own, as add_term does.
    constexpr size_t FEW_TERMS = 8;
    if (keys.size() <= FEW_TERMS) {
        for (const ShortTerm& key : keys) {
            count_terms(1);
            follow_with(intern_short(key, hash_words(key_, key.low, key.high)));
        }
        return;
    }
    // The keys' hashes of the batch, then of the next (the probes have read them by then).
    std::array<uint64_t, BATCH_TERMS> key_hashes;
    std::array<uint64_t, BATCH_TERMS> pair_hashes;
    // ids[k + 1] is the id of batch[k], ids[0] the term before the batch (NONE before the first).
    std::array<uint32_t, BATCH_TERMS + 1> ids;
    const auto batch_at = [&](size_t done) { return keys.subspan(done, std::min(BATCH_TERMS, keys.size() - done)); };
    const auto hash_and_fetch = [&](std::span<const ShortTerm> batch) {
        for (size_t k = 0; k < batch.size(); ++k) {
            key_hashes[k] = hash_words(key_, batch[k].low, batch[k].high);
            prefetch_unigram(key_hashes[k]);
        }
    };
    hash_and_fetch(batch_at(0));
    for (size_t done = 0; done < keys.size(); done += BATCH_TERMS) {
        const std::span<const ShortTerm> batch = batch_at(done);
        count_terms(batch.size());
        // Room for the whole batch first: no insert below grows a table, and none tests whether
        // it must.
        make_room(batch.size());
        ids[0] = previous_;
        for (size_t k = 0; k < batch.size(); ++k) {
            // A new term takes the free slot its probe ended at.
            const ShortTerm& key = batch[k];
            const size_t slot = probe_slot(key_hashes[k], [&](const ShortTerm& entry) { return entry == key; });
            const uint32_t found = id_in(unigram_slots_[slot]);
            ids[k + 1] = found != NONE ? found : place_unigram_at(slot, key, key_hashes[k]);
        }
        // Only the first term of the query has no pair.
        const size_t first_pair = ids[0] == NONE ? 1 : 0;
        for (size_t k = first_pair; k < batch.size(); ++k) {
            pair_hashes[k] = hash_words(key_, ids[k], ids[k + 1]);
            prefetch_bigram(pair_hashes[k]);
        }
        if (done + BATCH_TERMS < keys.size()) hash_and_fetch(batch_at(done + BATCH_TERMS));
        // A taken home slot is compared through its pair, another read: fetched before the inserts
        // (in far tables, not for a first term that starts no pair: the 0 chosen instead reads
        // the pair in front).
        if (bigram_slots_.size() >= FAR_SLOTS) {
            insert_pairs<true>(first_pair, batch.size(), ids.data(), pair_hashes.data());
        } else {
            insert_pairs<false>(first_pair, batch.size(), ids.data(), pair_hashes.data());
        }
        previous_ = ids[batch.size()];
    }
}

void QueryIndex::reserve(uint64_t terms) {
    expected_terms_ = terms;
    entries_.reserve(size_t(std::min(terms, MAX_IDS)));
    pairs_.reserve(size_t(PAIRS_FROM + std::min(terms, MAX_IDS)));
}

uint64_t QueryIndex::displacement() const {
    uint64_t total = 0;
    const auto distance = [](size_t home, size_t at, size_t size) { return uint64_t((at - home) & (size - 1)); };
    for (size_t i = 0; i < unigram_slots_.size(); ++i) {
        const uint32_t id = id_in(unigram_slots_[i]);
        if (id != NONE) total += distance(home_slot(hash_of(entries_[id]), unigram_bits_), i, unigram_slots_.size());
    }
    for (size_t i = 0; i < bigram_slots_.size(); ++i) {
        const uint32_t id = uint32_t(bigram_slots_[i] - PAIRS_FROM);
        if (id != NONE) {
            total += distance(home_slot(hash_words(key_, pair_of(id).first, pair_of(id).second), bigram_bits_), i,
                              bigram_slots_.size());
        }
    }
    return total;
}

QueryIndex build_query_index(const std::vector<std::string>& query_terms) {
    QueryIndex index;
    for (const std::string& term : query_terms) index.add_term(term);
    return index;
}

// The search pass over the query. A short ASCII word takes the content scan's shortcut (see
// lib/content_scan.hpp): its key is loaded lowercased and asked of the language's short stop-word
// table, which holds every entry of at most that many bytes, so the answers are the pipeline's. A
// word near the end of the query, where the key's load would pass the end, is copied out first;
// every other word takes the pipeline's steps.
void index_query_into(std::string_view query, Language language, QueryIndex& index) {
    // An upper bound on the query's words: room that is never touched costs address space only.
    // A query of a few words is not worth the byte scan.
    constexpr size_t RESERVE_FROM_BYTES = 64;
    if (query.size() > RESERVE_FROM_BYTES) index.reserve(word_count_bound(query, UINT64_MAX));
    const AnalysisProfile profile = search_profile(language);
    const ShortTermSet stop_words = profile.stop_words ? stop_word_set(*profile.stop_words) : ShortTermSet();
    QueryTermConsumer consumer{index};
    std::string scratch;
    const auto on_word = [&](const WordSegment& word) {
        const uint64_t size = word.span.end - word.span.start;
        if ((word.flags & HAS_NON_ASCII) == 0 && size <= SHORT_TERM_MAX_BYTES) {
            const ShortTerm key = query.size() - word.span.start >= SHORT_TERM_LOAD_BYTES
                                      ? load_lowercase_short_term(query.data() + word.span.start, size_t(size))
                                      : lowercase_short_term_of(query.substr(size_t(word.span.start), size_t(size)));
            consumer.add_key_unless(key, stop_words.contains(key));
        } else {
            analyse_word(query, profile, word, scratch, consumer);
        }
    };
    // A short query typed as plain words is split without the segmenter's set-up; a long one is
    // not tested first, since the segmenter's own cost per byte is then what counts.
    constexpr size_t PLAIN_QUERY_MAX_BYTES = 256;
    if (query.size() > PLAIN_QUERY_MAX_BYTES || !for_each_plain_word_segment(query, on_word)) {
        for_each_word_segment_by_blocks(query, on_word);
    }
    consumer.flush();
}

QueryIndex index_query(std::string_view query, Language language) {
    QueryIndex index;
    index_query_into(query, language, index);
    return index;
}

}  // namespace snippet
