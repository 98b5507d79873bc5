// The flags the word segmenter reports with every segment.
//
// A segment's flags are the union over its characters: WORD_LIKE for a word character (an ASCII
// letter or digit; a non-ASCII ALetter, Numeric, Hebrew_Letter or member of WORD_LIKE_SET) and
// HAS_NON_ASCII for a character at or above U+0080. The analysis pipeline keeps the WORD_LIKE
// segments as words and lets lowercasing take its byte-only path when HAS_NON_ASCII is absent.
#pragma once

#include <cstdint>

namespace snippet {

using SegmentFlags = uint8_t;
inline constexpr SegmentFlags WORD_LIKE = 1;
inline constexpr SegmentFlags HAS_NON_ASCII = 2;

}  // namespace snippet
