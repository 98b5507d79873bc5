#include "lib/offset_units.hpp"

#include <cstddef>

#include "base/internal_error.hpp"
#include "base/packed_bytes.hpp"
#include "base/utf8.hpp"
#include "lib/char_offsets.hpp"

namespace snippet {

namespace {

// The lead byte of a four-byte sequence has its four top bits set.
constexpr uint8_t FOUR_BYTE_LEAD_MIN = utf8::FOUR_BYTE_LEAD_FIRST;

// Four-byte lead bytes in `text`. A byte's bit 7 after the shifts by 1, 2 and 3 holds its bits 6,
// 5 and 4, so the four top bits meet in bit 7 without crossing into the next byte.
uint64_t count_four_byte_leads(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    uint64_t leads = 0;
    size_t i = 0;
    if (n >= utf8::WORD_COUNT_THRESHOLD) {
        for (; i + packed_bytes::WORD_BYTES <= n; i += packed_bytes::WORD_BYTES) {
            const uint64_t word = packed_bytes::load(text.data() + i);
            leads += packed_bytes::count_flagged_bytes(word & (word << 1) & (word << 2) & (word << 3) &
                                                       packed_bytes::HIGH_BITS);
        }
    }
    for (; i < n; ++i) leads += p[i] >= FOUR_BYTE_LEAD_MIN ? 1 : 0;
    return leads;
}

}  // namespace

uint64_t count_units(std::string_view text, OffsetUnit unit) {
    switch (unit) {
        // count_characters takes 16 bytes a step where the machine has vectors; the passages of a
        // long document convert most of its bytes.
        case OffsetUnit::CodePoint:
            return count_characters(text);
        case OffsetUnit::Utf16:
            return count_characters(text) + count_four_byte_leads(text);
        case OffsetUnit::Utf8:
            return text.size();
    }
    raise_internal_error(UNREACHABLE_MESSAGE);
}

uint64_t OffsetConverter::operator()(uint64_t byte_offset) {
    if (byte_offset > text_.size() ||
        (byte_offset < text_.size() && utf8::is_continuation(uint8_t(text_[size_t(byte_offset)])))) {
        raise_internal_error("internal error: offset is not a character boundary of the text");
    }
    if (byte_offset >= byte_) {
        units_ += count_units(text_.substr(size_t(byte_), size_t(byte_offset - byte_)), unit_);
    } else {
        units_ -= count_units(text_.substr(size_t(byte_offset), size_t(byte_ - byte_offset)), unit_);
    }
    byte_ = byte_offset;
    return units_;
}

}  // namespace snippet
