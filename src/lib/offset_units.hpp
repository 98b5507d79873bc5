// Offsets in the unit a host counts in, from the byte offsets the core computes.
//
// The core works on UTF-8 bytes. Hosts index text differently: Python strings by code point,
// JavaScript and browser ranges by UTF-16 code unit (a character above U+FFFF is two units), byte
// buffers and Arrow by UTF-8 byte. The conversion is a count over the prefix: a code point starts
// at every byte that is not a continuation byte (10xxxxxx), and a UTF-16 surrogate pair stands for
// every four-byte sequence, whose lead byte is 11110xxx -- so the UTF-16 count is the code point
// count plus the number of such lead bytes. Neither count decodes anything.
//
// OffsetConverter converts the offsets of one text in any order but costs least when they ascend,
// as the offsets of passages and matches in document order do: it remembers the last offset it
// converted and counts only the bytes between that one and the next (backwards too, by subtracting
// the count of the bytes passed over). Over ascending offsets the whole text is counted at most
// once, by count_characters (lib/char_offsets.hpp): 16 bytes a step with SSE2, a machine word
// elsewhere.
//
// Offsets must be character boundaries inside the text (the ends of the core's tokens are); any
// other offset is a broken invariant of the caller and raises InternalError, never a wrong count.
//
// Thread-safety: count_units is a pure function; an OffsetConverter is a small value that one
// thread uses at a time. Neither allocates or touches anything but the text, so native worker
// threads may convert rows concurrently without any host lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace snippet {

enum class OffsetUnit : uint8_t {
    CodePoint = 0,
    Utf16 = 1,
    Utf8 = 2,
};

// The length of `text` (valid UTF-8) in `unit`.
uint64_t count_units(std::string_view text, OffsetUnit unit);

class OffsetConverter {
public:
    OffsetConverter(std::string_view text, OffsetUnit unit) : text_(text), unit_(unit) {}

    // The offset, in the converter's unit, of the character boundary `byte_offset` of the text.
    uint64_t operator()(uint64_t byte_offset);

private:
    std::string_view text_;
    OffsetUnit unit_;
    uint64_t byte_ = 0;   // the last byte offset converted
    uint64_t units_ = 0;  // its offset in unit_
};

}  // namespace snippet
