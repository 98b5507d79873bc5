// Lowercasing of one analysed term, inside the pass's single scratch buffer.
//
// A term arrives in one of two forms: a view of the word in the analysed text, or exactly the
// whole contents of the pass's scratch buffer (term.data() == scratch.data() and
// term.size() == scratch.size()). It leaves in one of the two forms again. A view stays a view only
// on the ASCII path and only when it holds no capital letter; every other term ends up in the
// buffer, whose previous contents are replaced.
//
// The mapping is the Unicode 17.0 simple lowercase mapping applied to each character alone, with
// the single exception U+0130, which lowers to U+0069 U+0307. No context is consulted (U+03A3 is
// always U+03C3) and no language rule applies. lowercase_mapping() is that per-character lookup:
// the ASCII rule below U+00C0, nothing above U+1FFFF, and in between a binary search over the
// generated ranges of the character's plane (a few hundred entries of 6 bytes), then over the
// plane's exceptions.
//
// Costs. ascii_only terms: one scan for capitals, and only if one is found a copy and an in-place
// rewrite with branch-free arithmetic on 32-byte blocks, then 8-byte words, then single bytes.
// Other terms: the characters are counted without decoding, 4 bytes per character are reserved
// at the buffer's tail, the lowercase form is written there and the original prefix is then
// erased, so the only allocation is the buffer's own growth, which its reuse across a pass makes
// rare. No character's lowercase form exceeds 4 bytes; the generator proves it. The characters
// themselves are mostly settled without decoding: an ASCII byte by the ASCII rule; a two-byte
// character (U+0080..U+07FF) by one load from a 3,840-byte table of the two output bytes; a
// three-byte character by one bit of a 128-byte map of 64-code-point blocks, copied as it is when
// nothing in its block changes (all of CJK). Only U+0130, the few two-byte characters whose form
// has another length, three-byte characters of cased blocks and four-byte characters are decoded
// and looked up as lowercase_mapping() does. Terms are short, so the copies in and out of the
// buffer are done with a few word moves rather than library calls.
//
// Thread-safety: the tables are constant; concurrent calls on distinct buffers need no locking.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "generated/lowercase_data.hpp"

namespace snippet {

// term is either a view into the analysed text or exactly the whole contents of scratch
// (term.data() == scratch.data() && term.size() == scratch.size()); on return it is again
// one of the two (a view stays a view only when nothing changes on the ASCII path).
// ascii_only promises that every byte of the term is below 0x80.
void lowercase_term(std::string_view& term, std::string& scratch, bool ascii_only);

namespace detail {

// One bit per two-byte character, indexed by its 11 payload bits (lead & 0x1F, trail & 0x3F), set
// when its lowercase form is the character itself. Derived from the table of two-byte forms, so
// that a keeps test reads one bit instead of comparing a form with the bytes it came from.
inline constexpr unsigned TWO_BYTE_PAYLOAD_BITS = 5 + utf8::CONTINUATION_BITS;
inline constexpr auto TWO_BYTE_KEEPS = [] {
    std::array<uint64_t, (size_t(1) << TWO_BYTE_PAYLOAD_BITS) / 64> bits{};
    for (char32_t c = generated::LOWERCASE_TWO_BYTE_FIRST; c <= generated::LOWERCASE_TWO_BYTE_LAST; ++c) {
        const uint16_t self = uint16_t(utf8::TWO_BYTE_LEAD_FIRST | (c >> utf8::CONTINUATION_BITS)) << 8 |
                              uint16_t(utf8::detail::continuation_of(c));
        if (generated::LOWERCASE_TWO_BYTE_FORMS[c - generated::LOWERCASE_TWO_BYTE_FIRST] == self) {
            bits[c / 64] |= uint64_t(1) << (c % 64);
        }
    }
    return bits;
}();

}  // namespace detail

// True when lowercasing leaves the three-byte character that starts with these two bytes as it
// is, read from the one bit of its 64-code-point block (every block of Han, Kana and Hangul).
inline bool three_byte_character_keeps(uint8_t lead, uint8_t first_continuation) {
    return ((generated::LOWERCASE_THREE_BYTE_CHANGING_BLOCKS[lead & utf8::THREE_BYTE_LEAD_PAYLOAD] >>
             (first_continuation & utf8::CONTINUATION_PAYLOAD)) & 1) == 0;
}

// True when `term` (valid UTF-8) is made of three-byte characters alone and lowercasing keeps each
// of them: a word of Han, Kana or Hangul. One test of each lead and one bit per character, the
// characters stepped over three bytes at a time; false says nothing of any other term, which
// lowercase_keeps answers. (A lead at every third byte means three-byte characters throughout:
// the text is valid, so a character that opens at a lead ends inside the term.)
inline bool three_byte_characters_keep(std::string_view term) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
    for (size_t i = 0; i < term.size(); i += utf8::THREE_BYTE_LENGTH) {
        const uint8_t lead = bytes[i];
        if ((lead & utf8::THREE_BYTE_LEAD_KIND_MASK) != utf8::THREE_BYTE_LEAD_FIRST) return false;
        if (!three_byte_character_keeps(lead, bytes[i + 1])) return false;
    }
    return true;
}

// True only when lowercasing leaves every character of the valid UTF-8 `term` as it is, decided
// from the shortcut tables without decoding: ASCII letters that are not capitals, two-byte
// characters whose form is themselves, three-byte characters of blocks without cased letters. Any
// other character (four-byte ones included) answers false, which only means "may change". For a
// caller that needs the lowercase form's bytes and not lowercase_term's placement of them: the
// content scan asks it of every word outside ASCII, so it is inline and reads one bit per
// character (a Han or Hangul word of one character is a few instructions).
inline bool lowercase_keeps(std::string_view term) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
    const size_t size = term.size();
    constexpr uint8_t CAPITAL_SPAN = 'Z' - 'A';
    for (size_t i = 0; i < size;) {
        const uint8_t lead = bytes[i];
        if (lead < utf8::CONTINUATION_FIRST) {
            if (uint8_t(lead - 'A') <= CAPITAL_SPAN) return false;
            ++i;
        } else if (lead < utf8::THREE_BYTE_LEAD_FIRST) {
            const unsigned payload = unsigned(lead & utf8::TWO_BYTE_LEAD_PAYLOAD) << utf8::CONTINUATION_BITS |
                                     unsigned(bytes[i + 1] & utf8::CONTINUATION_PAYLOAD);
            if (((detail::TWO_BYTE_KEEPS[payload / 64] >> (payload % 64)) & 1) == 0) return false;
            i += 2;
        } else if (lead < utf8::FOUR_BYTE_LEAD_FIRST) {
            if (!three_byte_character_keeps(lead, bytes[i + 1])) return false;
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Writes the lowercase form of the valid UTF-8 `term` to `out` (term.size() bytes) and returns true
// when the shortcut tables give every character a form of the same length: ASCII, two-byte
// characters whose form is two bytes, three-byte characters of blocks without cased letters.
// Returns false otherwise, with `out` unspecified; lowercase_term gives the form of any term.
bool lowercase_same_length(std::string_view term, char* out);

// The lowercase form of one character: one to three code points, in order.
struct LowercaseMapping {
    uint8_t length;
    char32_t code_points[3];
};

LowercaseMapping lowercase_mapping(char32_t c);

}  // namespace snippet
