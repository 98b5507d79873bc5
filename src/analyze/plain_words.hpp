// The words of a plain ASCII text, without the segmenter.
//
// A text whose bytes are all ASCII letters, digits and spaces -- what is usually typed into a
// search box -- has a segmentation that needs no automaton: letters and digits join in any order
// (rules WB5, WB8, WB9 and WB10 of UAX #29), spaces join each other (WB3d), and between a space and
// a letter or digit every rule breaks. So the segments are the maximal runs of letters and digits,
// which are word-like, and the runs of spaces between them, which are not. The segmenter's own
// set-up (its blocks and the padded copy of a text's last block) costs more than the few words of
// a short query; for_each_plain_word_segment reports the same words after one test of every byte.
//
// Costs: two passes over the bytes (the test, then the runs), nothing allocated.
//
// Thread-safety: a pure function of its arguments; on_word runs on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyze/analyze.hpp"
#include "base/packed_bytes.hpp"

namespace snippet {

constexpr bool is_plain_text_byte(uint8_t byte) {
    // The case bit is set in the lowercase letters and clear in the capitals.
    const auto folded = uint8_t(byte | packed_bytes::ASCII_CASE_BIT);
    return byte == ' ' || (byte >= '0' && byte <= '9') || (folded >= 'a' && folded <= 'z');
}

// When every byte of `text` is an ASCII letter, digit or space, calls on_word(const WordSegment&)
// for each word-like segment, in order, exactly as for_each_word_segment would, and returns true.
// Otherwise returns false without calling on_word.
template <typename OnWord>
bool for_each_plain_word_segment(std::string_view text, OnWord&& on_word) {
    for (const char c : text) {
        if (!is_plain_text_byte(uint8_t(c))) return false;
    }
    const size_t size = text.size();
    uint64_t word_counter = 0;
    size_t i = 0;
    for (;;) {
        while (i < size && text[i] == ' ') ++i;
        if (i == size) return true;
        const size_t start = i;
        while (i < size && text[i] != ' ') ++i;
        on_word(WordSegment{word_counter++, ByteSpan{start, i}, WORD_LIKE});
    }
}

}  // namespace snippet
