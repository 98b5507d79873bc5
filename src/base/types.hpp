// Vocabulary types shared by every layer of the core.
//
// Offsets, positions and counts are unsigned 64-bit throughout so that a document of any size the
// host can hold is addressed without narrowing. Byte offsets index UTF-8 text; character offsets
// count Unicode scalar values and exist only in the final result, where they equal the host's own
// string indices.
#pragma once

#include <cstdint>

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

// The accepted languages. The value selects the stop-word list; Generic has none. The numbering is
// part of the contract with the module layer and must not change.
enum class Language : uint8_t {
    Danish = 0,
    Dutch = 1,
    English = 2,
    Finnish = 3,
    French = 4,
    German = 5,
    Hungarian = 6,
    Italian = 7,
    Norwegian = 8,
    Portuguese = 9,
    Russian = 10,
    Spanish = 11,
    Swedish = 12,
    Generic = 13,
};

inline constexpr unsigned LANGUAGE_COUNT = 14;

}  // namespace snippet
