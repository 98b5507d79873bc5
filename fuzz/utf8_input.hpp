// Turning a fuzzer's arbitrary bytes into the valid UTF-8 that the core is promised.
//
// The core trusts its input to be valid UTF-8 (the host encodes every string it passes), so the
// targets must never feed it anything else, yet the mutator should still be able to reach every
// kind of character cheaply. to_valid_utf8 therefore keeps every well-formed sequence as it is, so
// that the multilingual seeds survive mutation, and replaces each byte that does not start a
// well-formed sequence with one character from INTERESTING_CHARACTERS: a lone continuation byte
// 0x80 + k becomes entry k, any other stray byte entry (byte mod the table size). A single mutated
// byte thus turns into a combining mark, a joiner, a regional indicator, a capital whose lowercase
// form changes length, and so on, without the mutator having to spell out a 3- or 4-byte sequence.
//
// ExactText holds a text in a heap block of exactly its size, with no terminator behind it, so that
// AddressSanitizer reports a read even one byte past the end (a std::string's terminator and spare
// capacity would hide it).
//
// ParameterReader takes the leading bytes of an input as small numbers; a target reads its
// parameters first and treats what is left as text.
//
// Costs: linear in the input, one allocation per text. Thread-safety: plain values, no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace snippet::fuzz {

// Representatives of every Word_Break class and of every path of lowercasing and of the word-like
// set; ASCII is left out because the mutator writes it directly.
inline constexpr std::array<char32_t, 64> INTERESTING_CHARACTERS = {
    // Letters (ALetter) whose lowercase form has another length or is several characters.
    0x00C0,   // LATIN CAPITAL LETTER A WITH GRAVE
    0x0130,   // LATIN CAPITAL LETTER I WITH DOT ABOVE: lowers to i + U+0307
    0x023A,   // LATIN CAPITAL LETTER A WITH STROKE: 2 bytes, lowers to 3
    0x1E9E,   // LATIN CAPITAL LETTER SHARP S
    0x212A,   // KELVIN SIGN: 3 bytes, lowers to ASCII k
    0x2126,   // OHM SIGN
    0x03A3,   // GREEK CAPITAL LETTER SIGMA
    0x0410,   // CYRILLIC CAPITAL LETTER A
    0x10400,  // DESERET CAPITAL LETTER LONG I
    0x1E900,  // ADLAM CAPITAL LETTER ALIF
    0x00DF,   // LATIN SMALL LETTER SHARP S
    0x02BC,   // MODIFIER LETTER APOSTROPHE
    // Hebrew_Letter, Numeric, Katakana.
    0x05D0,   // HEBREW LETTER ALEF
    0xFB1D,   // HEBREW LETTER YOD WITH HIRIQ
    0x0660,   // ARABIC-INDIC DIGIT ZERO
    0xFF10,   // FULLWIDTH DIGIT ZERO
    0x1D7CE,  // MATHEMATICAL BOLD DIGIT ZERO
    0x30A2,   // KATAKANA LETTER A
    0x30FC,   // KATAKANA-HIRAGANA PROLONGED SOUND MARK
    // MidLetter, MidNum, MidNumLet, ExtendNumLet.
    0x00B7,   // MIDDLE DOT
    0x2027,   // HYPHENATION POINT
    0x066C,   // ARABIC THOUSANDS SEPARATOR
    0x037E,   // GREEK QUESTION MARK
    0x2019,   // RIGHT SINGLE QUOTATION MARK
    0xFF0E,   // FULLWIDTH FULL STOP
    0x203F,   // UNDERTIE
    0x202F,   // NARROW NO-BREAK SPACE
    // Extend, Format, ZWJ.
    0x0300,   // COMBINING GRAVE ACCENT
    0x0951,   // DEVANAGARI STRESS SIGN UDATTA
    0x0E31,   // THAI CHARACTER MAI HAN-AKAT
    0xFE0F,   // VARIATION SELECTOR-16
    0x1F3FB,  // EMOJI MODIFIER FITZPATRICK TYPE-1-2
    0x200C,   // ZERO WIDTH NON-JOINER
    0x00AD,   // SOFT HYPHEN
    0x2060,   // WORD JOINER
    0xFEFF,   // ZERO WIDTH NO-BREAK SPACE
    0xE0001,  // LANGUAGE TAG
    0x200D,   // ZERO WIDTH JOINER
    // Newline, WSegSpace, Regional_Indicator.
    0x0085,   // NEXT LINE
    0x2028,   // LINE SEPARATOR
    0x2029,   // PARAGRAPH SEPARATOR
    0x3000,   // IDEOGRAPHIC SPACE
    0x1680,   // OGHAM SPACE MARK
    0x1F1E6,  // REGIONAL INDICATOR SYMBOL LETTER A
    0x1F1FA,  // REGIONAL INDICATOR SYMBOL LETTER U
    // Class Other, word-like by script, number or pictograph.
    0x3042,   // HIRAGANA LETTER A
    0x4E00,   // CJK UNIFIED IDEOGRAPH-4E00
    0x20000,  // CJK UNIFIED IDEOGRAPH-20000
    0x0E01,   // THAI CHARACTER KO KAI
    0x00BD,   // VULGAR FRACTION ONE HALF
    0x2460,   // CIRCLED DIGIT ONE
    0x3006,   // IDEOGRAPHIC CLOSING MARK
    0x1F600,  // GRINNING FACE
    0x2764,   // HEAVY BLACK HEART
    0x00A9,   // COPYRIGHT SIGN
    0x1FAFF,  // unassigned, Extended_Pictographic
    // Class Other, not word-like.
    0x20AC,   // EURO SIGN
    0x3001,   // IDEOGRAPHIC COMMA
    0x2605,   // BLACK STAR
    0xE000,   // private use
    0xF0000,  // supplementary private use
    0xFDD0,   // noncharacter
    0xFFFD,   // REPLACEMENT CHARACTER
    0x10FFFF, // the last code point
};

inline constexpr uint8_t CONTINUATION_FIRST = 0x80;
inline constexpr uint8_t CONTINUATION_LAST = 0xBF;
static_assert(CONTINUATION_LAST - CONTINUATION_FIRST + 1 == INTERESTING_CHARACTERS.size(),
              "each lone continuation byte names one table entry");

// Length of the well-formed sequence at p (per the Unicode table of well-formed byte sequences:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
inline size_t well_formed_length(const uint8_t* p, size_t available) {
    const uint8_t lead = p[0];
    if (lead < CONTINUATION_FIRST) return 1;
    auto in = [&](size_t i, uint8_t low, uint8_t high) { return i < available && p[i] >= low && p[i] <= high; };
    constexpr uint8_t LO = CONTINUATION_FIRST;
    constexpr uint8_t HI = CONTINUATION_LAST;
    if (lead >= 0xC2 && lead <= 0xDF) return in(1, LO, HI) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uint8_t low = lead == 0xE0 ? 0xA0 : LO;
        const uint8_t high = lead == 0xED ? 0x9F : HI;
        return in(1, low, high) && in(2, LO, HI) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uint8_t low = lead == 0xF0 ? 0x90 : LO;
        const uint8_t high = lead == 0xF4 ? 0x8F : HI;
        return in(1, low, high) && in(2, LO, HI) && in(3, LO, HI) ? 4 : 0;
    }
    return 0;
}

inline void append_code_point(std::string& out, char32_t c) {
    uint8_t bytes[4];
    const uint32_t length = utf8::encode(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), length);
}

inline std::string to_valid_utf8(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        const size_t length = well_formed_length(data + i, size - i);
        if (length != 0) {
            out.append(reinterpret_cast<const char*>(data + i), length);
            i += length;
            continue;
        }
        const uint8_t b = data[i++];
        const size_t entry = b <= CONTINUATION_LAST ? size_t(b - CONTINUATION_FIRST) : b % INTERESTING_CHARACTERS.size();
        append_code_point(out, INTERESTING_CHARACTERS[entry]);
    }
    return out;
}

// The scalar values of a valid UTF-8 text, each with the byte offset where it starts.
struct DecodedCharacter {
    char32_t code_point;
    size_t offset;
    uint32_t length;
};

inline std::vector<DecodedCharacter> decode_all(std::string_view text) {
    std::vector<DecodedCharacter> out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode_unchecked(p + i);
        out.push_back({d.code_point, i, d.length});
        i += d.length;
    }
    return out;
}

inline bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = well_formed_length(p + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

class ExactText {
public:
    explicit ExactText(std::string_view text)
        : size_(text.size()), bytes_(size_ == 0 ? nullptr : new char[size_]) {
        if (size_ != 0) std::memcpy(bytes_.get(), text.data(), size_);
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    size_t size_;
    std::unique_ptr<char[]> bytes_;
};

class ParameterReader {
public:
    ParameterReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

    // The rest of the input, or at most `limit` bytes of it.
    std::pair<const uint8_t*, size_t> take(size_t limit) {
        const size_t n = limit < size_ ? limit : size_;
        const uint8_t* const start = data_;
        data_ += n;
        size_ -= n;
        return {start, n};
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Ends the run with a message that names the broken invariant; libFuzzer keeps the input.
[[noreturn]] inline void invariant_broken(const char* what, std::string_view detail = {}) {
    // fwrite rather than %.*s, which would stop at the first NUL of the detail.
    std::fprintf(stderr, "invariant broken: %s%s", what, detail.empty() ? "" : ": ");
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

#define SNIPPET_FUZZ_CHECK(condition, ...) \
    do {                                   \
        if (!(condition)) ::snippet::fuzz::invariant_broken(#condition __VA_OPT__(, ) __VA_ARGS__); \
    } while (false)

}  // namespace snippet::fuzz
