// The word-like set: the characters beyond the letter and digit classes that make a segment a
// word (Hiragana, Han, Thai, numbers such as U+00BD, emoji, ...).
//
// It is the union of four properties: every code point of a specific script (Script not Common,
// Inherited or Unknown), every Other_Number (General_Category No), every Ideographic code point
// and EMOJI_PICTOGRAPHIC. The generator writes the finished union (generated/word_like_set_data.hpp)
// as a sorted array of disjoint, non-adjacent inclusive ranges, 865 of them, 8 bytes each: constant
// data in the image, so nothing is built, locked or allocated at run time. (A set built on first
// use behind a one-time initialiser would leave a child forked while another thread held the
// initialiser's guard waiting on it for ever.) The source tables SCRIPT_TRIE,
// GENERAL_CATEGORY_TRIE and IDEOGRAPHIC stay here for the tests that check the set and each of
// them against the Unicode files; the segmenter reads only the ranges.
//
// A membership test is a binary search over the ranges (about ten comparisons) and allocates
// nothing; span_of returns the range it lands in or the gap around c, which a caller may keep and
// test first for the next character (text runs in one script for many characters, and its
// punctuation lies in a few gaps).
//
// Thread-safety: immutable constant data; any number of threads, and forked children, may read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/utf8.hpp"
#include "codepointinvlist/cpinvlist.hpp"
#include "codepointtrie/cptrie.hpp"
#include "generated/general_category_data.hpp"
#include "generated/ideographic_data.hpp"
#include "generated/script_data.hpp"
#include "generated/word_like_set_data.hpp"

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

namespace detail {

inline constexpr std::array<WordLikeRange, generated::WORD_LIKE_RANGE_COUNT> WORD_LIKE_RANGES = [] {
    static_assert(std::size(generated::WORD_LIKE_RANGES) == 2 * generated::WORD_LIKE_RANGE_COUNT);
    std::array<WordLikeRange, generated::WORD_LIKE_RANGE_COUNT> ranges{};
    for (size_t i = 0; i < ranges.size(); ++i) {
        ranges[i] = {generated::WORD_LIKE_RANGES[2 * i], generated::WORD_LIKE_RANGES[2 * i + 1]};
    }
    return ranges;
}();

// The position of the last range that starts at or below c (0 when c is below them all).
constexpr size_t range_at_or_below(char32_t c) {
    size_t base = 0;
    for (size_t size = WORD_LIKE_RANGES.size(); size > 1;) {
        const size_t half = size / 2;
        if (c >= WORD_LIKE_RANGES[base + half].start) base += half;
        size -= half;
    }
    return base;
}

}  // namespace detail

struct WordLikeSet {
    constexpr bool contains(char32_t c) const {
        const WordLikeRange& found = detail::WORD_LIKE_RANGES[detail::range_at_or_below(c)];
        return found.start <= c && c <= found.end;
    }

    // The largest span around c whose code points are all members or all not: the set's range
    // that holds c, or the gap between two ranges. A caller may keep it to answer for the next
    // characters of the same script without a search.
    constexpr WordLikeSpan span_of(char32_t c) const {
        const std::span<const WordLikeRange> set = ranges();
        const size_t base = detail::range_at_or_below(c);
        const WordLikeRange& found = set[base];
        if (c < found.start) return {{0, found.start - 1}, false};  // below the first range
        if (c <= found.end) return {found, true};
        // Between found and the next range (ranges are disjoint and not adjacent), or past the last.
        const uint32_t gap_end = base + 1 < set.size() ? set[base + 1].start - 1 : uint32_t(utf8::MAX_CODE_POINT);
        return {{found.end + 1, gap_end}, false};
    }

    // The ranges, sorted by start.
    constexpr std::span<const WordLikeRange> ranges() const { return detail::WORD_LIKE_RANGES; }
};

inline constexpr WordLikeSet WORD_LIKE_SET{};

static_assert(!WORD_LIKE_SET.ranges().empty() && WORD_LIKE_SET.ranges().front().start > 0,
              "span_of reports the gap below the first range");

}  // namespace snippet
