// Character classes for the word segmenter: the Word_Break class of a code point and the
// pictographs that may follow a ZERO WIDTH JOINER.
//
// WORD_BREAK_TRIE holds the Word_Break property of Unicode 17.0 in its stored numbering: the
// values 0..16 are the segmenter's classes of the same number, and ZWJ and WSegSpace are stored as
// 21 and 22 (17..20 belong to classes that Unicode has retired). word_break reads the trie and
// translates; below U+1000 that is two dependent reads and a compare, with no range check, which
// the static_assert below makes safe once for the constant table. ASCII_WORD_BREAK is the same
// lookup for U+0000..U+007F folded into a 128-entry array at compile time, for the segmenter's
// ASCII fast path.
//
// EMOJI_PICTOGRAPHIC is the inversion list of the code points that are Extended_Pictographic and
// either Emoji or unassigned (rule WB3c). Its membership test is a binary search whose steps are
// fixed by the list's constant length (156, 78, 39, 19, 10, 5, 2, 1, 1 for 312 entries), so the
// compiler unrolls it into conditional moves.
//
// Everything here is constant data and pure functions: no allocation, no initialisation, safe
// from any number of threads. The word-like set, constant data as well, is in
// uax29/word/word_like_set.hpp, included at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/internal_error.hpp"
#include "codepointinvlist/cpinvlist.hpp"
#include "codepointtrie/cptrie.hpp"
#include "generated/emoji_pictographic_data.hpp"
#include "generated/word_break_data.hpp"

namespace snippet {

enum class WordBreak : uint8_t {
    Other = 0,
    ALetter = 1,
    Format = 2,
    Katakana = 3,
    MidLetter = 4,
    MidNum = 5,
    Numeric = 6,
    ExtendNumLet = 7,
    CR = 8,
    Extend = 9,
    LF = 10,
    MidNumLet = 11,
    Newline = 12,
    Regional_Indicator = 13,
    Hebrew_Letter = 14,
    Single_Quote = 15,
    Double_Quote = 16,
    ZWJ = 17,
    WSegSpace = 18,
};

inline constexpr unsigned WORD_BREAK_CLASS_COUNT = 19;

inline constexpr CodePointTrie<uint8_t> WORD_BREAK_TRIE{
    generated::WORD_BREAK_TRIE_INDEX,
    generated::WORD_BREAK_TRIE_DATA,
    {generated::WORD_BREAK_TRIE_HIGH_START, generated::WORD_BREAK_TRIE_NULL_VALUE,
     generated::WORD_BREAK_TRIE_NULL_INDEX_BLOCK, generated::WORD_BREAK_TRIE_NULL_DATA_BLOCK},
    generated::WORD_BREAK_TRIE_ERROR_VALUE,
};

static_assert(WORD_BREAK_TRIE.fast_blocks_in_bounds(), "word_break reads the direct blocks unchecked");

namespace detail {

// The stored numbering is the generator's (generated/word_break_data.hpp): the classes up to the
// last one stored as its own number, then the two stored apart.
inline constexpr uint8_t STORED_LAST_SAME_VALUE = generated::WORD_BREAK_STORED_LAST_SAME_VALUE;
inline constexpr uint8_t STORED_ZWJ = generated::WORD_BREAK_STORED_ZWJ;
inline constexpr uint8_t STORED_WSEGSPACE = generated::WORD_BREAK_STORED_WSEGSPACE;
static_assert(STORED_LAST_SAME_VALUE == uint8_t(WordBreak::Double_Quote) &&
                  generated::WORD_BREAK_STORED_ALETTER == uint8_t(WordBreak::ALetter) &&
                  generated::WORD_BREAK_STORED_HEBREW_LETTER == uint8_t(WordBreak::Hebrew_Letter),
              "the classes stored as their own number are the segmenter's first ones, in its order");

constexpr WordBreak translate_word_break(uint8_t stored) {
    if (stored <= STORED_LAST_SAME_VALUE) return WordBreak(stored);
    if (stored == STORED_ZWJ) return WordBreak::ZWJ;
    if (stored == STORED_WSEGSPACE) return WordBreak::WSegSpace;
    raise_internal_error(UNREACHABLE_MESSAGE);
}

// word_break over any trie of the same numbering; the trie's direct blocks must be in bounds.
constexpr WordBreak word_break_in(const CodePointTrie<uint8_t>& trie, char32_t c) {
    const uint8_t stored = c <= cptrie::SMALL_MAX ? trie.get_fast_unchecked(c) : trie.get(c);
    return translate_word_break(stored);
}

inline constexpr size_t ASCII_LIMIT = 0x80;

constexpr std::array<WordBreak, ASCII_LIMIT> make_ascii_word_break() {
    std::array<WordBreak, ASCII_LIMIT> table{};
    for (char32_t c = 0; c < ASCII_LIMIT; ++c) table[c] = word_break_in(WORD_BREAK_TRIE, c);
    return table;
}

}  // namespace detail

inline WordBreak word_break(char32_t c) { return detail::word_break_in(WORD_BREAK_TRIE, c); }

// word_break of U+0000..U+007F.
inline constexpr std::array<WordBreak, detail::ASCII_LIMIT> ASCII_WORD_BREAK = detail::make_ascii_word_break();

// An inversion list whose length is a compile-time constant, so that its search unrolls.
template <size_t Length>
struct FixedInversionList {
    static constexpr size_t LENGTH = Length;

    CodePointInversionList list;

    // The base/size search lands on the last entry <= c (entry 0 when c is below all entries);
    // the two membership rules of CodePointInversionList::contains then decide.
    constexpr bool contains(char32_t c) const {
        size_t position = 0;
        for (size_t size = LENGTH; size > 1;) {
            const size_t half = size / 2;
            position += c >= list.entry_unchecked(position + half) ? half : 0;
            size -= half;
        }
        const char32_t found = list.entry_unchecked(position);
        if (found == c) return position % 2 == 0;
        const size_t below = found < c ? position + 1 : position;
        return below % 2 == 1 && below < LENGTH;
    }

    constexpr size_t size() const { return LENGTH; }
    constexpr char32_t entry(size_t i) const { return list.entry(i); }
    constexpr CodePointInversionList::RangeView ranges() const { return list.ranges(); }
};

inline constexpr FixedInversionList<generated::EMOJI_PICTOGRAPHIC_LENGTH> EMOJI_PICTOGRAPHIC{
    {generated::EMOJI_PICTOGRAPHIC_DATA},
};

static_assert(EMOJI_PICTOGRAPHIC.list.size() == EMOJI_PICTOGRAPHIC.LENGTH);

}  // namespace snippet

#include "uax29/word/word_like_set.hpp"
