// The end of a call: the winning window and its offsets in characters.
//
// best_window_index picks the first window with the strictly greatest score: a later window
// replaces the current best only when it scores more, so among equal maxima the leftmost wins, and
// when nothing scores (every score 0.0) the first window does. Scores are finite and not negative,
// so the ordinary comparison of doubles is the total order.
//
// A window's CharSpan runs from the first character of its first word to just past the last
// character of its last word; spaces, punctuation and stop words between them are included,
// anything before the first word or after the last is not. When the content has no more words than
// a window holds there is nothing to choose and the result is the whole text, (0, its character
// count), surrounding spaces and punctuation included.
//
// Costs: a character is a Unicode scalar value, i.e. a UTF-8 byte that is not a continuation
// byte, so offsets are counted on the bytes without decoding, and only twice per call: the prefix
// before the window and the window itself. The prefix is most of a long document, so with SSE2 the
// count takes 16 bytes per step (count_characters); elsewhere, or with SNIPPET_SCALAR_RUN_SCAN
// defined, it is utf8::count_scalar_values, eight bytes per step.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/types.hpp"

namespace snippet {

// Index of the first maximal score; requires at least one score.
uint64_t best_window_index(std::span<const double> scores);

// The number of characters (scalar values) of `text`, which must be valid UTF-8: the same as
// utf8::count_scalar_values.
uint64_t count_characters(std::string_view text);

// (0, number of characters of content).
CharSpan whole_content_span(std::string_view content);

// The characters of content[bytes.start, bytes.end), as offsets from the start of content; both
// ends must be character boundaries within the content.
CharSpan byte_range_char_span(std::string_view content, ByteSpan bytes);

}  // namespace snippet
