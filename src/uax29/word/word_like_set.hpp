// The word-like set: the characters beyond the letter and digit classes that make a segment a
// word (Hiragana, Han, Thai, numbers such as U+00BD, emoji, ...).
//
// It is the union of four constant tables: every code point of a specific script (Script not
// Common, Inherited or Unknown, from SCRIPT_TRIE), every Other_Number (General_Category No, from
// GENERAL_CATEGORY_TRIE), every Ideographic code point (IDEOGRAPHIC) and EMOJI_PICTOGRAPHIC.
// Rather than store a fifth table, the first call of WORD_LIKE_SET.contains builds the union once
// per process: it walks the two tries range by range, sorts and merges, and keeps the result as a
// sorted array of disjoint, non-adjacent inclusive ranges (865 of them, 8 bytes each), allocated to
// its exact size and never freed. A membership test is a binary search over that array (about ten
// comparisons) and allocates nothing; span_of returns the range it lands in or the gap around c,
// which a caller may keep and test first for the next character (text runs in one script for many
// characters, and its punctuation lies in a few gaps).
//
// Thread-safety: the build runs behind a one-time initialiser (a function-local static); threads
// that call contains during the build wait for it, and every later call reads the finished,
// immutable array without taking a lock.
#pragma once

#include <cstdint>
#include <span>

#include "codepointinvlist/cpinvlist.hpp"
#include "codepointtrie/cptrie.hpp"
#include "generated/general_category_data.hpp"
#include "generated/ideographic_data.hpp"
#include "generated/script_data.hpp"

namespace snippet {

inline constexpr CodePointTrie<uint16_t> SCRIPT_TRIE{
    generated::SCRIPT_TRIE_INDEX,
    generated::SCRIPT_TRIE_DATA,
    {generated::SCRIPT_TRIE_HIGH_START, generated::SCRIPT_TRIE_NULL_VALUE, generated::SCRIPT_TRIE_NULL_INDEX_BLOCK,
     generated::SCRIPT_TRIE_NULL_DATA_BLOCK},
    generated::SCRIPT_TRIE_ERROR_VALUE,
};

inline constexpr CodePointTrie<uint8_t> GENERAL_CATEGORY_TRIE{
    generated::GENERAL_CATEGORY_TRIE_INDEX,
    generated::GENERAL_CATEGORY_TRIE_DATA,
    {generated::GENERAL_CATEGORY_TRIE_HIGH_START, generated::GENERAL_CATEGORY_TRIE_NULL_VALUE,
     generated::GENERAL_CATEGORY_TRIE_NULL_INDEX_BLOCK, generated::GENERAL_CATEGORY_TRIE_NULL_DATA_BLOCK},
    generated::GENERAL_CATEGORY_TRIE_ERROR_VALUE,
};

inline constexpr CodePointInversionList IDEOGRAPHIC{generated::IDEOGRAPHIC_DATA};

static_assert(IDEOGRAPHIC.size() == generated::IDEOGRAPHIC_LENGTH);

inline constexpr uint16_t SCRIPT_COMMON = generated::SCRIPT_COMMON;
inline constexpr uint16_t SCRIPT_INHERITED = generated::SCRIPT_INHERITED;
inline constexpr uint16_t SCRIPT_UNKNOWN = generated::SCRIPT_UNKNOWN;
inline constexpr uint8_t GENERAL_CATEGORY_OTHER_NUMBER = generated::GENERAL_CATEGORY_OTHER_NUMBER;

constexpr bool is_specific_script(uint16_t script) {
    return script != SCRIPT_COMMON && script != SCRIPT_INHERITED && script != SCRIPT_UNKNOWN;
}

// One range of the set, inclusive at both ends.
struct WordLikeRange {
    uint32_t start;
    uint32_t end;

    friend constexpr bool operator==(const WordLikeRange&, const WordLikeRange&) = default;
};

// A span of code points that are all in the set (member) or all outside it.
struct WordLikeSpan {
    WordLikeRange range;
    bool member;
};

struct WordLikeSet {
    // Builds the set on the first call of the process.
    bool contains(char32_t c) const;
    // The largest span around c whose code points are all members or all not: the set's range
    // that holds c, or the gap between two ranges. A caller may keep it to answer for the next
    // characters of the same script without a search.
    WordLikeSpan span_of(char32_t c) const;
    // The finished array, sorted by start; builds it on the first call.
    std::span<const WordLikeRange> ranges() const;
};

inline constexpr WordLikeSet WORD_LIKE_SET{};

namespace detail {
// How many times the set has been built in this process: 0 before the first use, then 1.
uint64_t word_like_set_build_count();
}  // namespace detail

}  // namespace snippet
