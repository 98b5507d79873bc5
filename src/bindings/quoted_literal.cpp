#include "bindings/quoted_literal.hpp"

#include <charconv>
#include <cstdint>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "codepointinvlist/cpinvlist.hpp"
#include "generated/literal_escape_data.hpp"

namespace snippet {

namespace {

constexpr CodePointInversionList LITERAL_ESCAPE_SET{generated::LITERAL_ESCAPE_DATA};
static_assert(LITERAL_ESCAPE_SET.size() == generated::LITERAL_ESCAPE_LENGTH);

constexpr char QUOTE = '"';
constexpr int HEX_BASE = 16;
// "\u{10ffff}" is the longest escape: six digits at most.
constexpr std::size_t MAX_HEX_DIGITS = 6;

constexpr const char* TRUNCATED_MESSAGE = "internal error: truncated UTF-8 sequence in a quoted literal";

// The short escapes; anything else in the set is written by its code point.
constexpr const char* short_escape(char32_t c) {
    switch (c) {
        case U'"': return "\\\"";
        case U'\\': return "\\\\";
        case U'\t': return "\\t";
        case U'\n': return "\\n";
        case U'\r': return "\\r";
        case U'\0': return "\\0";
        default: return nullptr;
    }
}

void append_code_point_escape(char32_t c, std::string& out) {
    char digits[MAX_HEX_DIGITS];
    const auto [end, error] = std::to_chars(digits, digits + MAX_HEX_DIGITS, uint32_t{c}, HEX_BASE);
    if (error != std::errc{}) raise_internal_error(UNREACHABLE_MESSAGE);
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

}  // namespace

std::string quoted_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += QUOTE;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // The lead byte alone gives the length; a sequence cut off by the end of the text would
        // make the decoder read past it, and only a broken host encoding could produce one.
        const uint32_t length = utf8::sequence_length(*p);
        if (length > uint64_t(end - p)) raise_internal_error(TRUNCATED_MESSAGE);
        const char32_t c = utf8::decode_unchecked(p).code_point;
        if (const char* escape = short_escape(c)) {
            out += escape;
        } else if (LITERAL_ESCAPE_SET.contains(c)) {
            append_code_point_escape(c, out);
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
        }
        p += length;
    }
    out += QUOTE;
    return out;
}

}  // namespace snippet
