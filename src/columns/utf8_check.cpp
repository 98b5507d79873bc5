#include "columns/utf8_check.hpp"

#include "base/ascii_words.hpp"

namespace snippet::columns {

namespace {

// The second byte's range depends on the lead byte; the later bytes are 0x80..0xBF.
constexpr uint8_t CONTINUATION_LOW = 0x80;
constexpr uint8_t CONTINUATION_HIGH = 0xBF;

bool in(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// Length of the well-formed sequence at p[0..left), or 0 when there is none.
unsigned sequence_length(const uint8_t* p, uint64_t left) {
    const uint8_t lead = p[0];
    unsigned length = 0;
    uint8_t second_low = CONTINUATION_LOW;
    uint8_t second_high = CONTINUATION_HIGH;
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // no overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || !in(p[1], second_low, second_high)) return 0;
    for (unsigned i = 2; i < length; ++i) {
        if (!in(p[i], CONTINUATION_LOW, CONTINUATION_HIGH)) return 0;
    }
    return length;
}

}  // namespace

uint64_t first_invalid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint64_t n = text.size();
    uint64_t i = 0;
    while (i < n) {
        if (n - i >= ascii_words::WORD_BYTES &&
            (ascii_words::load(text.data() + i) & ascii_words::HIGH_BITS) == 0) {
            i += ascii_words::WORD_BYTES;
            continue;
        }
        if (p[i] < ascii_words::HIGH_BIT_BYTE) {
            ++i;
            continue;
        }
        const unsigned length = sequence_length(p + i, n - i);
        if (length == 0) return i;
        i += length;
    }
    return n;
}

}  // namespace snippet::columns
