#include "bindings/quoted_literal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "ucd_file.hpp"

namespace {

struct Case {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

// Non-ASCII inputs are escaped bytes; the comment gives the readable form.
const Case CASES[] = {
    {"plain", "English", "\"English\""},
    {"empty", "", "\"\""},
    {"double quote", "a\"b", "\"a\\\"b\""},
    {"backslash", "a\\b", "\"a\\\\b\""},
    {"tab, newline, return", "\t\n\r", "\"\\t\\n\\r\""},
    {"nul", std::string_view("en\0", 3), "\"en\\0\""},
    {"other control", "\x1b", "\"\\u{1b}\""},
    {"delete", "\x7f", "\"\\u{7f}\""},
    {"leading space kept", " english", "\" english\""},
    {"single quote unescaped", "it's", "\"it's\""},
    // e + U+0301 COMBINING ACUTE ACCENT
    {"combining mark", "e\xcc\x81", "\"e\\u{301}\""},
    // U+0301 first: it would otherwise attach to the opening quotation mark
    {"leading combining mark", "\xcc\x81", "\"\\u{301}\""},
    // U+200B ZERO WIDTH SPACE (Cf)
    {"format", "a\xe2\x80\x8b" "b", "\"a\\u{200b}b\""},
    // U+00A0 NO-BREAK SPACE (Zs other than U+0020)
    {"no-break space", "\xc2\xa0", "\"\\u{a0}\""},
    // U+2028 LINE SEPARATOR
    {"line separator", "\xe2\x80\xa8", "\"\\u{2028}\""},
    // U+E000, first private-use character
    {"private use", "\xee\x80\x80", "\"\\u{e000}\""},
    // U+10FFFF, a noncharacter (Cn) with the longest escape
    {"last code point", "\xf4\x8f\xbf\xbf", "\"\\u{10ffff}\""},
    // U+1F600 GRINNING FACE is printable and stays as its four bytes
    {"printable emoji", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    // "s\u00fcd": U+00FC LATIN SMALL LETTER U WITH DIAERESIS, precomposed, is printable
    {"precomposed letter", "s\xc3\xbc" "d", "\"s\xc3\xbc" "d\""},
    // U+09BE BENGALI VOWEL SIGN AA: Mc, but Other_Grapheme_Extend
    {"other grapheme extend", "\xe0\xa6\xbe", "\"\\u{9be}\""},
    // U+0903 DEVANAGARI SIGN VISARGA: Mc and not grapheme-extending
    {"spacing mark", "\xe0\xa4\x83", "\"\xe0\xa4\x83\""},
};

TEST(QuotedLiteral, Cases) {
    for (const Case& c : CASES) {
        EXPECT_EQ(snippet::quoted_literal(c.input), c.expected) << c.name;
    }
}

// Per-code-point properties read from the Unicode files by this test, independently of the
// generator: general category and Other_Grapheme_Extend.
struct UnicodeFiles {
    std::vector<std::string> category = std::vector<std::string>(snippet::utf8::MAX_CODE_POINT + 1, "Cn");
    std::vector<bool> other_grapheme_extend = std::vector<bool>(snippet::utf8::MAX_CODE_POINT + 1, false);
};

// Calls on_line(first, last, value) for every data line "XXXX[..YYYY] ; value # comment".
template <typename OnLine>
void read_property_file(const std::string& relative, OnLine on_line) {
    const std::string path = snippet::testing::ucd_path(relative).string();
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        const auto semicolon = line.find(';');
        if (semicolon == std::string::npos) continue;
        const std::string range = line.substr(0, semicolon);
        std::istringstream value_stream(line.substr(semicolon + 1));
        std::string value;
        value_stream >> value;
        const auto dots = range.find("..");
        const auto first = char32_t(std::stoul(range.substr(0, dots), nullptr, 16));
        const auto last = dots == std::string::npos ? first : char32_t(std::stoul(range.substr(dots + 2), nullptr, 16));
        on_line(first, last, value);
    }
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(QuotedLiteral, EscapeSetMatchesUnicodeFiles) {
    UnicodeFiles files;
    read_property_file("extracted/DerivedGeneralCategory.txt", [&](char32_t first, char32_t last, const std::string& v) {
        for (char32_t c = first; c <= last; ++c) files.category[c] = v;
    });
    read_property_file("PropList.txt", [&](char32_t first, char32_t last, const std::string& v) {
        if (v != "Other_Grapheme_Extend") return;
        for (char32_t c = first; c <= last; ++c) files.other_grapheme_extend[c] = true;
    });
    ASSERT_EQ(files.category[U'A'], "Lu");
    ASSERT_TRUE(files.other_grapheme_extend[0x09BE]);

    const std::vector<std::string> non_printable = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"};
    const std::u32string_view short_escaped = U"\"\\\t\n\r";
    uint64_t escaped_count = 0;
    uint64_t mismatches = 0;
    for (char32_t c = 1; c <= snippet::utf8::MAX_CODE_POINT; ++c) {
        if (is_surrogate(c) || short_escaped.find(c) != std::u32string_view::npos) continue;
        const std::string& gc = files.category[c];
        const bool grapheme_extend = gc == "Mn" || gc == "Me" || files.other_grapheme_extend[c];
        bool hidden = false;
        for (const std::string& category : non_printable) hidden = hidden || gc == category;
        const bool escaped = c != U' ' && (hidden || grapheme_extend);

        uint8_t bytes[4];
        const uint32_t length = snippet::utf8::encode(c, bytes);
        const std::string as_is(reinterpret_cast<const char*>(bytes), length);
        std::ostringstream hex;
        hex << std::hex << uint32_t(c);
        const std::string expected = escaped ? "\"\\u{" + hex.str() + "}\"" : "\"" + as_is + "\"";
        if (snippet::quoted_literal(as_is) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "U+" << hex.str() << " (" << gc << "): got " << snippet::quoted_literal(as_is);
        }
        escaped_count += escaped ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0u);
    // Most of the code space is unassigned or private use, and so escaped.
    EXPECT_GT(escaped_count, 0x110000u / 2);
}

}  // namespace
