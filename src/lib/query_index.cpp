#include "lib/query_index.hpp"

#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace snippet {

namespace {

constexpr unsigned HASH_BITS = 64;
constexpr unsigned MIN_TABLE_BITS = 3;
constexpr unsigned LENGTH_SHIFT = SHORT_TERM_SIZE_SHIFT;
constexpr unsigned BITS_PER_WORD = 64;
// Ids are 32-bit and NONE marks an empty slot; the unigram table's home slots come from a 32-bit
// tag, so it holds at most 2^32 slots, twice the ids.
constexpr uint64_t MAX_IDS = (uint64_t(1) << 31) - 1;
constexpr unsigned TAG_BITS = 32;

bool is_long_entry(const ShortTerm& entry) { return (entry.high >> LENGTH_SHIFT) == 0; }

// Tables are at most half full, so that a lookup that misses ends within a few slots.
bool needs_growth(uint64_t count, unsigned bits) { return 2 * (count + 1) > (uint64_t(1) << bits); }

size_t home_slot(uint64_t hash, unsigned bits) { return size_t(hash >> (HASH_BITS - bits)); }

// A unigram's tag is the top half of its hash, and its home slot the top bits of the tag, so that
// the table grows from its slots alone, without hashing a term again.
uint32_t tag_of(uint64_t hash) { return uint32_t(hash >> TAG_BITS); }
size_t home_of_tag(uint32_t tag, unsigned bits) { return size_t(tag >> (TAG_BITS - bits)); }

}  // namespace

QueryIndex::QueryIndex(HashKey key) : key_(key) {}

bool QueryIndex::equals(const ShortTerm& entry, std::string_view term) const {
    return is_long_entry(entry) && entry.high == term.size() &&
           std::memcmp(long_terms_.data() + entry.low, term.data(), term.size()) == 0;
}

template <typename Matches>
uint32_t QueryIndex::probe(uint64_t hash, Matches matches) const {
    if (unigram_slots_.empty()) return NONE;
    const size_t mask = unigram_slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    for (size_t i = home_of_tag(tag, unigram_bits_);; i = (i + 1) & mask) {
        const UnigramSlot& slot = unigram_slots_[i];
        if (slot.id == NONE) return NONE;
        if (slot.tag == tag && matches(entries_[slot.id])) return slot.id;
    }
}

uint32_t QueryIndex::find(const ShortTerm& key) const {
    return probe(hash_words(key_, key.low, key.high), [&](const ShortTerm& entry) { return entry == key; });
}

uint32_t QueryIndex::find(std::string_view term) const {
    if (const std::optional<ShortTerm> key = short_term_of(term)) return find(*key);
    return probe(hash_bytes(key_, term), [&](const ShortTerm& entry) { return equals(entry, term); });
}

uint32_t QueryIndex::find_bigram(uint32_t first, uint32_t second) const {
    if (bigram_slots_.empty()) return NONE;
    const size_t mask = bigram_slots_.size() - 1;
    for (size_t i = home_slot(hash_words(key_, first, second), bigram_bits_);; i = (i + 1) & mask) {
        const BigramSlot& slot = bigram_slots_[i];
        if (slot.id == NONE) return NONE;
        if (slot.first == first && slot.second == second) return slot.id;
    }
}

std::string_view QueryIndex::term(uint32_t id, std::array<char, SHORT_TERM_LOAD_BYTES>& buffer) const {
    const ShortTerm& entry = entries_[id];
    if (is_long_entry(entry)) return std::string_view(long_terms_.data() + entry.low, size_t(entry.high));
    return bytes_of(entry, buffer);
}

void QueryIndex::grow_unigrams() {
    std::vector<UnigramSlot> old = std::move(unigram_slots_);
    unigram_bits_ = std::max(MIN_TABLE_BITS, unigram_bits_ + 1);
    unigram_slots_.assign(size_t(1) << unigram_bits_, UnigramSlot{});
    const size_t mask = unigram_slots_.size() - 1;
    for (const UnigramSlot& slot : old) {
        if (slot.id == NONE) continue;
        size_t i = home_of_tag(slot.tag, unigram_bits_);
        while (unigram_slots_[i].id != NONE) i = (i + 1) & mask;
        unigram_slots_[i] = slot;
    }
}

void QueryIndex::grow_bigrams() {
    std::vector<BigramSlot> old = std::move(bigram_slots_);
    bigram_bits_ = std::max(MIN_TABLE_BITS, bigram_bits_ + 1);
    bigram_slots_.assign(size_t(1) << bigram_bits_, BigramSlot{});
    const size_t mask = bigram_slots_.size() - 1;
    for (const BigramSlot& slot : old) {
        if (slot.id == NONE) continue;
        size_t i = home_slot(hash_words(key_, slot.first, slot.second), bigram_bits_);
        while (bigram_slots_[i].id != NONE) i = (i + 1) & mask;
        bigram_slots_[i] = slot;
    }
}

uint32_t QueryIndex::intern(std::string_view term) {
    const std::optional<ShortTerm> key = short_term_of(term);
    const uint64_t hash = key ? hash_words(key_, key->low, key->high) : hash_bytes(key_, term);
    const uint32_t found = key ? probe(hash, [&](const ShortTerm& entry) { return entry == *key; })
                               : probe(hash, [&](const ShortTerm& entry) { return equals(entry, term); });
    if (found != NONE) return found;

    if (entries_.size() >= MAX_IDS) throw std::bad_alloc();
    const auto id = uint32_t(entries_.size());
    if (key) {
        entries_.push_back(*key);
    } else {
        entries_.push_back(ShortTerm{long_terms_.size(), term.size()});
        long_terms_.append(term);
    }
    if (id % BITS_PER_WORD == 0) starts_bigram_.push_back(0);
    if (needs_growth(id, unigram_bits_)) grow_unigrams();
    const size_t mask = unigram_slots_.size() - 1;
    size_t i = home_of_tag(tag_of(hash), unigram_bits_);
    while (unigram_slots_[i].id != NONE) i = (i + 1) & mask;
    unigram_slots_[i] = UnigramSlot{tag_of(hash), id};
    return id;
}

void QueryIndex::add_bigram(uint32_t first, uint32_t second) {
    if (needs_growth(bigram_count, bigram_bits_)) grow_bigrams();
    // One probe both finds the pair and, when it is new, the free slot it takes.
    const size_t mask = bigram_slots_.size() - 1;
    size_t i = home_slot(hash_words(key_, first, second), bigram_bits_);
    for (; bigram_slots_[i].id != NONE; i = (i + 1) & mask) {
        if (bigram_slots_[i].first == first && bigram_slots_[i].second == second) return;
    }
    if (bigram_count >= MAX_IDS) throw std::bad_alloc();
    bigram_slots_[i] = BigramSlot{first, second, uint32_t(bigram_count)};
    ++bigram_count;
    starts_bigram_[first / BITS_PER_WORD] |= uint64_t(1) << (first % BITS_PER_WORD);
}

void QueryIndex::add_term(std::string_view term) {
    const uint32_t id = intern(term);
    if (previous_ != NONE) add_bigram(previous_, id);
    previous_ = id;
}

uint64_t QueryIndex::displacement() const {
    uint64_t total = 0;
    const auto distance = [](size_t home, size_t at, size_t size) { return uint64_t((at - home) & (size - 1)); };
    for (size_t i = 0; i < unigram_slots_.size(); ++i) {
        const UnigramSlot& slot = unigram_slots_[i];
        if (slot.id != NONE) total += distance(home_of_tag(slot.tag, unigram_bits_), i, unigram_slots_.size());
    }
    for (size_t i = 0; i < bigram_slots_.size(); ++i) {
        const BigramSlot& slot = bigram_slots_[i];
        if (slot.id != NONE) {
            total += distance(home_slot(hash_words(key_, slot.first, slot.second), bigram_bits_), i, bigram_slots_.size());
        }
    }
    return total;
}

QueryIndex build_query_index(const std::vector<std::string>& query_terms) {
    QueryIndex index;
    for (const std::string& term : query_terms) index.add_term(term);
    return index;
}

QueryIndex index_query(std::string_view query, Language language) {
    QueryIndex index;
    analyse_text(query, search_profile(language), QueryTermConsumer{index});
    return index;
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
