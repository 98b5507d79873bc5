// Short terms as keys of two machine words.
//
// Running text is mostly short words, and for each of them the content scan needs three answers:
// its lowercase form, whether that form is a stop word, and whether it is a query term. The general
// pipeline walks the word's bytes for each answer (lowercasing into the scratch buffer, then keying
// it for the stop list, then a byte-wise hash for the query map). For a word of at most
// SHORT_TERM_MAX_BYTES bytes a ShortTerm replaces the three walks: two unaligned 8-byte loads and a
// mask give the key (lowercased on the way for an ASCII word; a word in another script is keyed as
// it is when lowercasing would not change it), and the same key is then hashed once per table with
// two multiplications and compared with two integer comparisons.
//
// Layout of a key: `low` holds bytes 0-7 and `high` bytes 8-14 of the term, little-endian, zero past
// its end; the top byte of `high` (byte 15, never a byte of the term) holds the length. Equal keys
// therefore mean equal byte strings, whatever bytes the terms hold, and no key is all zero, which
// marks an empty slot in the tables.
//
// Tables. ShortTermSet is a read-only view of a generated table (the stop-word tables of
// generated/stop_words_data.hpp): buckets of two keys, a key's bucket named by a multiply-
// shift hash whose multipliers the generator chose so that no bucket holds more than two entries.
// A lookup reads one bucket of 32 bytes and compares two keys, hit or miss; no search, no loop.
// ShortTermMap<Value> is built at run time: open addressing with linear probing from the top bits
// of short_term_hash, which is keyed by the process's secret (its terms may come from a caller),
// and at most half of its slots used. Every stop word is a short term, so a stop-word table answers
// for every term; a map holds only the short terms of what it was given, and its callers look up
// only words that are short terms.
//
// Thread-safety: keys and tables are values; a built ShortTermMap is only read.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/keyed_hash.hpp"
#include "base/packed_bytes.hpp"
#include "generated/stop_words_data.hpp"

namespace snippet {

inline constexpr size_t SHORT_TERM_MAX_BYTES = generated::SHORT_TERM_MAX_BYTES;
// A load reads this many bytes from the start of the term, whatever its length.
inline constexpr size_t SHORT_TERM_LOAD_BYTES = 2 * packed_bytes::WORD_BYTES;
inline constexpr unsigned SHORT_TERM_SIZE_SHIFT = generated::SHORT_TERM_SIZE_SHIFT;
static_assert(SHORT_TERM_MAX_BYTES < SHORT_TERM_LOAD_BYTES, "the top byte holds the length, not a byte of the term");
static_assert(SHORT_TERM_SIZE_SHIFT == (SHORT_TERM_LOAD_BYTES - packed_bytes::WORD_BYTES - 1) * packed_bytes::BITS_PER_BYTE);

struct ShortTerm {
    uint64_t low = 0;
    uint64_t high = 0;

    size_t size() const { return size_t(high >> SHORT_TERM_SIZE_SHIFT); }
    friend constexpr bool operator==(const ShortTerm&, const ShortTerm&) = default;
};

namespace detail {

// Masks that keep the first n bytes of a term in the low and in the high word.
constexpr uint64_t first_bytes_mask(size_t n) {
    return n >= packed_bytes::WORD_BYTES ? ~uint64_t(0) : (uint64_t(1) << (n * packed_bytes::BITS_PER_BYTE)) - 1;
}
inline constexpr auto SHORT_TERM_MASKS = [] {
    std::array<std::pair<uint64_t, uint64_t>, SHORT_TERM_MAX_BYTES + 1> masks{};
    for (size_t n = 0; n <= SHORT_TERM_MAX_BYTES; ++n) {
        const size_t in_high = n > packed_bytes::WORD_BYTES ? n - packed_bytes::WORD_BYTES : 0;
        masks[n] = {first_bytes_mask(n), in_high == 0 ? 0 : first_bytes_mask(in_high)};
    }
    return masks;
}();

}  // namespace detail

// The key of the lowercase form of the ASCII term of `size` bytes (1 to SHORT_TERM_MAX_BYTES) at
// `p`. Reads SHORT_TERM_LOAD_BYTES bytes from `p`, all of which must be readable; the bytes past
// the term are masked off. The term must be ASCII (packed_bytes::lower_ascii).
inline ShortTerm load_lowercase_short_term(const char* p, size_t size) {
    const auto& [low_mask, high_mask] = detail::SHORT_TERM_MASKS[size];
    const uint64_t low = packed_bytes::lower_ascii(packed_bytes::load(p) & low_mask);
    const uint64_t high = packed_bytes::lower_ascii(packed_bytes::load(p + packed_bytes::WORD_BYTES) & high_mask);
    return ShortTerm{low, high | (uint64_t(size) << SHORT_TERM_SIZE_SHIFT)};
}

// The key of the term of `size` bytes (1 to SHORT_TERM_MAX_BYTES) at `p`, as it is. Reads
// SHORT_TERM_LOAD_BYTES bytes from `p`, all of which must be readable.
inline ShortTerm load_short_term(const char* p, size_t size) {
    const auto& [low_mask, high_mask] = detail::SHORT_TERM_MASKS[size];
    const uint64_t low = packed_bytes::load(p) & low_mask;
    const uint64_t high = packed_bytes::load(p + packed_bytes::WORD_BYTES) & high_mask;
    return ShortTerm{low, high | (uint64_t(size) << SHORT_TERM_SIZE_SHIFT)};
}

namespace detail {

inline uint32_t load_half(const char* p) {
    uint32_t half;
    std::memcpy(&half, p, sizeof half);
    if constexpr (std::endian::native == std::endian::big) half = __builtin_bswap32(half);
    return half;
}

}  // namespace detail

// The key of `term`'s bytes as they are, when it is a short term (not empty, at most
// SHORT_TERM_MAX_BYTES bytes). Reads only the term's own bytes: two loads that overlap where the
// term is shorter than their sum, the overlapping bytes landing on themselves.
inline std::optional<ShortTerm> short_term_of(std::string_view term) {
    const size_t size = term.size();
    // One unsigned comparison rejects the empty term (its size - 1 wraps) and every longer one.
    if (size - 1 >= SHORT_TERM_MAX_BYTES) return std::nullopt;
    const char* p = term.data();
    constexpr size_t WORD = packed_bytes::WORD_BYTES;
    constexpr size_t HALF = WORD / 2;
    constexpr unsigned BITS = packed_bytes::BITS_PER_BYTE;
    uint64_t low = 0;
    uint64_t high = 0;
    if (size >= WORD) {
        low = packed_bytes::load(p);
        // The last eight bytes, shifted down past those already in `low`; none when size == 8.
        const size_t in_high = size - WORD;
        if (in_high != 0) high = packed_bytes::load(p + size - WORD) >> ((WORD - in_high) * BITS);
    } else if (size >= HALF) {
        low = detail::load_half(p) | uint64_t(detail::load_half(p + size - HALF)) << ((size - HALF) * BITS);
    } else {
        // One to three bytes: the first, the middle and the last (some of them the same byte).
        const size_t middle = size / 2;
        low = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[middle])) << (middle * BITS) |
              uint64_t(uint8_t(p[size - 1])) << ((size - 1) * BITS);
    }
    return ShortTerm{low, high | (uint64_t(size) << SHORT_TERM_SIZE_SHIFT)};
}

// The key of the lowercase form of the ASCII term (1 to SHORT_TERM_MAX_BYTES bytes), copied first:
// for the last words of a text, where load_lowercase_short_term would read past its end.
inline ShortTerm lowercase_short_term_of(std::string_view ascii_term) {
    std::array<char, SHORT_TERM_LOAD_BYTES> padded{};
    std::memcpy(padded.data(), ascii_term.data(), ascii_term.size());
    return load_lowercase_short_term(padded.data(), ascii_term.size());
}

// The term's bytes, written into `buffer`; the view is valid as long as the buffer.
inline std::string_view bytes_of(const ShortTerm& term, std::array<char, SHORT_TERM_LOAD_BYTES>& buffer) {
    packed_bytes::store(buffer.data(), term.low);
    packed_bytes::store(buffer.data() + packed_bytes::WORD_BYTES, term.high);
    return std::string_view(buffer.data(), term.size());
}

namespace detail {

inline constexpr unsigned HASH_BITS = 64;

constexpr uint64_t multiply_shift_hash(const ShortTerm& term, uint64_t high_multiplier, uint64_t multiplier) {
    return (term.low ^ (term.high * high_multiplier)) * multiplier;
}

}  // namespace detail

// A read-only view of a generated short-term table. The default set is empty: it views a table of
// unused keys, so that a lookup needs no case of its own.
class ShortTermSet {
public:
    static constexpr unsigned BUCKET_KEYS = generated::STOP_WORD_BUCKET_KEYS;
    static_assert(BUCKET_KEYS == 2, "contains() compares exactly two keys");

    ShortTermSet() = default;
    explicit ShortTermSet(const generated::StopWordTable& table)
        : keys_(table.keys),
          high_multiplier_(table.high_multiplier),
          multiplier_(table.multiplier),
          shift_(detail::HASH_BITS - table.bucket_bits) {}

    // An unused key is zero and a term's key never is (its length is in the top byte), so the
    // comparisons need no test of their own for unused keys.
    bool contains(const ShortTerm& term) const {
        const generated::StopWordKey* keys = bucket_of(term);
        const bool first = ((keys[0].low ^ term.low) | (keys[0].high ^ term.high)) == 0;
        const bool second = ((keys[1].low ^ term.low) | (keys[1].high ^ term.high)) == 0;
        return first | second;
    }

    // The BUCKET_KEYS keys of the bucket where `term` would be: a caller that compares keys its own
    // way (the content scan, in vector registers) asks for them.
    const generated::StopWordKey* bucket_of(const ShortTerm& term) const {
        const uint64_t bucket = detail::multiply_shift_hash(term, high_multiplier_, multiplier_) >> shift_;
        return keys_ + bucket * BUCKET_KEYS;
    }

private:
    static constexpr unsigned EMPTY_BUCKET_BITS = 1;
    static constexpr generated::StopWordKey EMPTY_KEYS[BUCKET_KEYS << EMPTY_BUCKET_BITS] = {};

    const generated::StopWordKey* keys_ = EMPTY_KEYS;
    uint64_t high_multiplier_ = 1;
    uint64_t multiplier_ = 1;
    unsigned shift_ = detail::HASH_BITS - EMPTY_BUCKET_BITS;
};

// The hash of ShortTermMap, keyed: its terms may come from a caller (see base/keyed_hash.hpp).
inline uint64_t short_term_hash(const HashKey& key, const ShortTerm& term) {
    return hash_words(key, term.low, term.high);
}

// Short terms mapped to values, built once and then only read. Terms that are not short terms are
// left out by insert(); a lookup can only find short terms.
template <typename Value>
class ShortTermMap {
public:
    // Room for `count` terms with at most half of the slots used.
    explicit ShortTermMap(size_t count = 0, HashKey key = process_hash_key()) : key_(key) {
        constexpr size_t SLOTS_PER_TERM = 2;
        constexpr size_t MIN_SLOTS = 2;
        const size_t slots = std::bit_ceil(std::max(MIN_SLOTS, SLOTS_PER_TERM * count));
        index_bits_ = unsigned(std::countr_zero(slots));
        slots_.assign(slots, Slot{});
        capacity_ = count;
    }

    // Adds `term` with `value` when it is a short term and there is room; a term already present
    // keeps its first value.
    bool insert(std::string_view term, Value value) {
        const std::optional<ShortTerm> key = short_term_of(term);
        if (!key || size_ == capacity_) return false;
        const uint64_t mask = slots_.size() - 1;
        for (uint64_t i = first_slot(*key);; i = (i + 1) & mask) {
            if (slots_[i].key == *key) return false;
            if (slots_[i].key.high == 0) {
                slots_[i] = Slot{*key, std::move(value)};
                ++size_;
                return true;
            }
        }
    }

    const Value* find(const ShortTerm& term) const {
        const uint64_t mask = slots_.size() - 1;
        for (uint64_t i = first_slot(term);; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            // An empty slot is tested first, so that not even an (invalid) all-zero key matches it.
            if (slot.key.high == 0) return nullptr;
            if (slot.key == term) return &slot.value;
        }
    }

    size_t size() const { return size_; }

private:
    struct Slot {
        ShortTerm key;
        Value value{};
    };

    uint64_t first_slot(const ShortTerm& term) const {
        return short_term_hash(key_, term) >> (detail::HASH_BITS - index_bits_);
    }

    HashKey key_;
    std::vector<Slot> slots_;
    unsigned index_bits_ = 0;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace snippet
