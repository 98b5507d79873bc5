// Vocabulary types shared by every layer of the core.
//
// Offsets, positions and counts are unsigned 64-bit throughout so that a document of any size the
// host can hold is addressed without narrowing. Byte offsets index UTF-8 text; character offsets
// count Unicode scalar values and exist only in the final result, where they equal the host's own
// string indices.
#pragma once

#include <cstdint>

#include "generated/language_data.hpp"

namespace snippet {

// Half-open range [start, end) of byte offsets into a UTF-8 text.
struct ByteSpan {
    uint64_t start = 0;
    uint64_t end = 0;

    friend constexpr bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// Half-open range [start, end) of character (scalar value) offsets into the content.
struct CharSpan {
    uint64_t start = 0;
    uint64_t end = 0;

    friend constexpr bool operator==(const CharSpan&, const CharSpan&) = default;
};

// The accepted languages. The value selects the stop-word list; Generic has none. The table is
// generated from the stop-word lists (generated/language_data.hpp), so the values, the lists and
// the names by which hosts select them cannot drift apart.
using Language = generated::Language;

inline constexpr unsigned LANGUAGE_COUNT = generated::LANGUAGE_COUNT;

}  // namespace snippet
