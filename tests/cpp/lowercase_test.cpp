#include "analyze/lowercase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ucd_file.hpp"

namespace {

using snippet::testing::append_utf8;

using snippet::lowercase_mapping;
using snippet::lowercase_term;

constexpr char32_t DOTTED_CAPITAL_I = 0x0130;
constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;

bool is_surrogate(char32_t c) { return c >= SURROGATE_FIRST && c <= SURROGATE_LAST; }

std::string utf8(const std::vector<char32_t>& code_points) {
    std::string out;
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

std::vector<char32_t> parse_code_points(const std::string& field) {
    std::vector<char32_t> out;
    size_t from = 0;
    while (from < field.size()) {
        size_t used = 0;
        out.push_back(char32_t(std::stoul(field.substr(from), &used, 16)));
        from += used;
        while (from < field.size() && field[from] == ' ') ++from;
    }
    return out;
}

// The expected lowercase form of every code point, read from the Unicode files by this test: the
// simple lowercase field of UnicodeData.txt, and SpecialCasing.txt's unconditional form of U+0130.
class ExpectedLowercase {
public:
    ExpectedLowercase() : forms_(snippet::testing::UCD_CODE_POINT_COUNT) {
        for (char32_t c = 0; c < snippet::testing::UCD_CODE_POINT_COUNT; ++c) forms_[c] = {c};
        constexpr size_t SIMPLE_LOWERCASE_FIELD = 12;  // counted after the code point field
        for (const auto& entry : snippet::testing::read_ucd_entries("UnicodeData.txt")) {
            const std::string& lower = entry.fields.at(SIMPLE_LOWERCASE_FIELD);
            if (lower.empty()) continue;
            for (char32_t c = entry.first; c <= entry.last; ++c) forms_[c] = parse_code_points(lower);
        }
        bool special_seen = false;
        for (const auto& entry : snippet::testing::read_ucd_entries("SpecialCasing.txt")) {
            // Fields: lower, title, upper, then a condition list on conditional lines.
            const bool conditional = entry.fields.size() > 3 && !entry.fields[3].empty();
            if (entry.first != DOTTED_CAPITAL_I || conditional) continue;
            forms_[DOTTED_CAPITAL_I] = parse_code_points(entry.fields.at(0));
            special_seen = true;
        }
        if (!special_seen) throw std::runtime_error("SpecialCasing.txt has no unconditional U+0130");
    }

    const std::vector<char32_t>& operator[](char32_t c) const { return forms_.at(c); }

private:
    std::vector<std::vector<char32_t>> forms_;
};

const ExpectedLowercase& expected_lowercase() {
    static const ExpectedLowercase expected;
    return expected;
}

bool in_scratch(std::string_view term, const std::string& scratch) {
    return term.data() == scratch.data() && term.size() == scratch.size();
}

std::string lowercased(std::string_view input, bool ascii_only) {
    std::string scratch;
    std::string_view term = input;
    lowercase_term(term, scratch, ascii_only);
    return std::string(term);
}

TEST(LowercaseTable, VersionOfTheUnicodeFiles) {
    EXPECT_NE(snippet::testing::ucd_first_line("SpecialCasing.txt").find(snippet::testing::UCD_VERSION), std::string::npos);
}

// Every scalar value alone: the one-character term and the table lookup both give the form the
// Unicode files state. ASCII characters go through both paths.
TEST(LowercaseTable, EveryCodePointMatchesUnicodeData) {
    const ExpectedLowercase& expected = expected_lowercase();
    int failures = 0;
    std::string input;
    for (char32_t c = 0; c < snippet::testing::UCD_CODE_POINT_COUNT && failures < 20; ++c) {
        if (is_surrogate(c)) continue;
        const std::vector<char32_t>& form = expected[c];
        input.clear();
        append_utf8(input, c);
        const std::string want = utf8(form);

        const snippet::LowercaseMapping mapping = lowercase_mapping(c);
        const std::vector<char32_t> got(mapping.code_points, mapping.code_points + std::min<size_t>(mapping.length, 3));
        if (got != form) {
            ADD_FAILURE() << "lowercase_mapping(U+" << std::hex << uint32_t(c) << ") differs";
            ++failures;
        }
        if (lowercased(input, false) != want) {
            ADD_FAILURE() << "lowercase_term(U+" << std::hex << uint32_t(c) << ", Unicode path) differs";
            ++failures;
        }
        if (c < 0x80 && lowercased(input, true) != want) {
            ADD_FAILURE() << "lowercase_term(U+" << std::hex << uint32_t(c) << ", ASCII path) differs";
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
}

// The two shortcut answers against the Unicode files for every scalar value: lowercase_keeps may
// say "may change" of a character that keeps its form, never the reverse, and lowercase_same_length
// gives exactly the stated form wherever it answers. Neither may be too cautious for the
// characters of running text (small letters of every two-byte alphabet, the uncased three-byte
// scripts; for same_length also the two-byte capitals). Over terms, each answers exactly when
// every character would.
TEST(LowercaseTable, ShortcutAnswersMatchUnicodeData) {
    const ExpectedLowercase& expected = expected_lowercase();
    int failures = 0;
    size_t kept = 0;
    size_t same_length = 0;
    size_t unchanged_below_four_bytes = 0;
    std::string input;
    char out[4];
    for (char32_t c = 0; c < snippet::testing::UCD_CODE_POINT_COUNT && failures < 20; ++c) {
        if (is_surrogate(c)) continue;
        input.clear();
        append_utf8(input, c);
        const bool unchanged = expected[c] == std::vector<char32_t>{c};
        if (unchanged && c < 0x10000) ++unchanged_below_four_bytes;
        if (snippet::lowercase_keeps(input)) {
            ++kept;
            if (!unchanged) {
                ADD_FAILURE() << "U+" << std::hex << uint32_t(c) << " changes but is said to keep its form";
                ++failures;
            }
        }
        if (snippet::lowercase_same_length(input, out)) {
            ++same_length;
            if (std::string_view(out, input.size()) != utf8(expected[c])) {
                ADD_FAILURE() << "U+" << std::hex << uint32_t(c) << ": wrong same-length form";
                ++failures;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    // Only the cased three-byte blocks are left to the general path: a few thousand characters.
    EXPECT_GT(kept + 8000, unchanged_below_four_bytes);
    // The capitals of the two-byte alphabets with a two-byte form: a few hundred.
    EXPECT_GT(same_length, kept + 400);

    struct Term {
        std::string_view input;
        bool keeps;
        std::string_view same_length_form;  // empty: no same-length answer
    };
    const Term terms[] = {
        {"abc", true, "abc"},
        {"abC", false, "abc"},
        {"\xD0\xBA\xD0\xBE\xD1\x82", true, "\xD0\xBA\xD0\xBE\xD1\x82"},    // kot (Cyrillic)
        {"\xD0\x9A\xD0\xBE\xD1\x82", false, "\xD0\xBA\xD0\xBE\xD1\x82"},   // Kot
        {"stra\xC3\x9F" "e", true, "stra\xC3\x9F" "e"},                     // strasse with U+00DF
        {"Stra\xC3\x9F" "e", false, "stra\xC3\x9F" "e"},
        {"\xC3\x89" "COLE", false, "\xC3\xA9" "cole"},                       // ECOLE with U+00C9
        {"\xE6\x97\xA5\xE6\x9C\xAC", true, "\xE6\x97\xA5\xE6\x9C\xAC"},  // two ideographs
        {"\xC4\xB0", false, ""},                                             // U+0130: two characters
        {"\xC8\xBA" "a", false, ""},                                         // U+023A grows to three bytes
        {"ab\xE2\x84\xAA", false, ""},                                       // ab + Kelvin sign: a cased block
        {"ok\xF0\x9F\x98\x80", false, ""},                                  // four bytes: the general path
    };
    EXPECT_TRUE(snippet::lowercase_keeps(""));
    for (const Term& t : terms) {
        SCOPED_TRACE(t.input);
        EXPECT_EQ(snippet::lowercase_keeps(t.input), t.keeps);
        std::string written(t.input.size(), '\0');
        const bool answers = snippet::lowercase_same_length(t.input, written.data());
        EXPECT_EQ(answers, !t.same_length_form.empty());
        if (answers) {
            EXPECT_EQ(written, t.same_length_form);
        }
    }
}

struct Case {
    const char* name;
    std::string_view input;
    bool ascii_only;
    std::string_view expected;
};

// Non-ASCII text is written as escaped bytes; the comment gives the readable form.
const Case CASES[] = {
    {"capital on the ASCII path", "Hello", true, "hello"},
    {"all capitals, ASCII path", "HELLO WORLD", true, "hello world"},
    {"ASCII through the Unicode path", "MiXeD", false, "mixed"},
    {"bytes around A..Z are kept", "@AZ[`az{", true, "@az[`az{"},
    {"empty term, Unicode path", "", false, ""},
    // ECOLE with U+00C9 -> ecole with U+00E9: 5 characters, 20 bytes reserved
    {"ECOLE", "\xC3\x89" "COLE", false, "\xC3\xA9" "cole"},
    // U+0130 + STANBUL -> U+0069 U+0307 + stanbul: 10 bytes from 9
    {"ISTANBUL with dotted capital I", "\xC4\xB0STANBUL", false, "i\xCC\x87stanbul"},
    // SIGMA OMICRON PHI OMICRON SIGMA: both sigmas become U+03C3, never final U+03C2
    {"Greek sigma without context", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", false,
     "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x83"},
    // U+1E9E CAPITAL SHARP S -> U+00DF
    {"capital sharp s", "\xE1\xBA\x9E", false, "\xC3\x9F"},
    // Strasse with U+00DF
    {"Strasse keeps its sharp s", "Stra\xC3\x9F" "e", false, "stra\xC3\x9F" "e"},
    // U+212A KELVIN SIGN -> k: 3 bytes shrink to 1
    {"Kelvin sign", "\xE2\x84\xAA", false, "k"},
    // U+2126 OHM SIGN -> U+03C9
    {"Ohm sign", "\xE2\x84\xA6", false, "\xCF\x89"},
    // U+212B ANGSTROM SIGN -> U+00E5
    {"Angstrom sign", "\xE2\x84\xAB", false, "\xC3\xA5"},
    // U+01C5 titlecase DZ with caron -> U+01C6
    {"titlecase digraph", "\xC7\x85", false, "\xC7\x86"},
    // U+0178 Y with diaeresis -> U+00FF
    {"capital Y with diaeresis", "\xC5\xB8", false, "\xC3\xBF"},
    // U+13A0 Cherokee A -> U+AB70
    {"Cherokee", "\xE1\x8E\xA0", false, "\xEA\xAD\xB0"},
    // U+1C90 Georgian Mtavruli AN -> U+10D0
    {"Georgian Mtavruli", "\xE1\xB2\x90", false, "\xE1\x83\x90"},
    // U+1F88 Greek capital alpha with psili and prosgegrammeni -> U+1F80
    {"Greek with prosgegrammeni", "\xE1\xBE\x88", false, "\xE1\xBE\x80"},
    // U+10400 Deseret long I -> U+10428 (plane 1)
    {"Deseret", "\xF0\x90\x90\x80", false, "\xF0\x90\x90\xA8"},
    // U+16EA0 (new in 17.0) -> U+16EBB (plane 1)
    {"new in 17.0, plane 1", "\xF0\x96\xBA\xA0", false, "\xF0\x96\xBA\xBB"},
    // U+A7CE (new in 17.0) -> U+A7CF
    {"new in 17.0, plane 0", "\xEA\x9F\x8E", false, "\xEA\x9F\x8F"},
    // U+20000, a CJK ideograph above U+1FFFF
    {"above plane 1", "\xF0\xA0\x80\x80", false, "\xF0\xA0\x80\x80"},
    // Han characters zhong wen: no case, copied and unchanged
    {"Han", "\xE4\xB8\xAD\xE6\x96\x87", false, "\xE4\xB8\xAD\xE6\x96\x87"},
    // U+023A A with stroke -> U+2C65: 2 bytes grow to 3
    {"growth", "\xC8\xBA", false, "\xE2\xB1\xA5"},
    // U+00BF and U+00B5 lie below the table and do not map; U+00C0 is its first entry
    {"around the ASCII rule's end", "\xC2\xBF\xC2\xB5\xC3\x80", false, "\xC2\xBF\xC2\xB5\xC3\xA0"},
    // ABC + U+00C9 + def + U+212A + XYZ
    {"mixed ASCII and non-ASCII", "ABC\xC3\x89" "def\xE2\x84\xAA" "XYZ", false, "abc\xC3\xA9" "defkxyz"},
    // ten U+023A: 20 bytes become 30, all written in the reserved tail
    {"repeated growth", "\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA", false,
     "\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5"
     "\xE2\xB1\xA5"},
    // four U+0130: one character becomes two
    {"repeated expansion", "\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0", false,
     "i\xCC\x87i\xCC\x87i\xCC\x87i\xCC\x87"},
    // five Kelvin signs: 15 bytes become 5
    {"repeated shrinkage", "\xE2\x84\xAA\xE2\x84\xAA\xE2\x84\xAA\xE2\x84\xAA\xE2\x84\xAA", false, "kkkkk"},
    // U+0100 maps (even offset in its alternating run), U+0101 is already small
    {"alternating run", "\xC4\x80\xC4\x81\xC4\x82", false, "\xC4\x81\xC4\x81\xC4\x83"},
    // M + U+0130 + R in Cyrillic -> m + U+0069 U+0307 + r: the dotted I leaves the two-byte table
    {"dotted capital I inside a Cyrillic word", "\xD0\x9C\xC4\xB0\xD0\xA0", false, "\xD0\xBCi\xCC\x87\xD1\x80"},
    // U+0401 U+0416 -> U+0451 U+0436: the form of U+0401 has another lead byte
    {"Cyrillic form with another lead byte", "\xD0\x81\xD0\x96", false, "\xD1\x91\xD0\xB6"},
    // Armenian capital ayb -> small ayb; Hebrew alef and Arabic alef have no case
    {"Armenian, Hebrew, Arabic", "\xD4\xB1\xD7\x90\xD8\xA7", false, "\xD5\xA1\xD7\x90\xD8\xA7"},
    // A + U+0416 + U+4E2D + U+10400 + U+1E9E + Z: every width, each changing or not, in one term
    {"one character of every width", "A\xD0\x96\xE4\xB8\xAD\xF0\x90\x90\x80\xE1\xBA\x9E" "Z", false,
     "a\xD0\xB6\xE4\xB8\xAD\xF0\x90\x90\xA8\xC3\x9F" "z"},
    // U+4E2D then U+1EA0 -> U+1EA1: a Han character, then a capital from a block that has mappings
    {"Han then Vietnamese capital", "\xE4\xB8\xAD\xE1\xBA\xA0", false, "\xE4\xB8\xAD\xE1\xBA\xA1"},
    // U+2C65 small a with stroke: no form of its own, though its block holds capitals
    {"unchanged character in a cased block", "\xE2\xB1\xA5", false, "\xE2\xB1\xA5"},
    // OK + U+1F600, an emoji above plane 1
    {"ASCII capitals before an emoji", "OK\xF0\x9F\x98\x80", false, "ok\xF0\x9F\x98\x80"},
};

// Every case from both starting forms, a view of the text and the scratch buffer's contents; a
// changed or non-ASCII term always ends in the buffer.
TEST(LowercaseTerm, Cases) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        {
            std::string scratch;
            std::string_view term = c.input;
            lowercase_term(term, scratch, c.ascii_only);
            EXPECT_EQ(term, c.expected);
            EXPECT_TRUE(in_scratch(term, scratch));
        }
        {
            std::string scratch(c.input);
            std::string_view term = scratch;
            lowercase_term(term, scratch, c.ascii_only);
            EXPECT_EQ(term, c.expected);
            EXPECT_TRUE(in_scratch(term, scratch));
        }
    }
}

TEST(LowercaseTerm, AsciiWithoutCapitalsStaysAView) {
    for (std::string_view word : {"hello", "", "123-abc", "a_b"}) {
        SCOPED_TRACE(word);
        std::string scratch;
        std::string_view term = word;
        lowercase_term(term, scratch, true);
        EXPECT_EQ(term.data(), word.data());
        EXPECT_EQ(term.size(), word.size());
        EXPECT_TRUE(scratch.empty());
    }
    // Already in the buffer and nothing to change: it stays there, untouched.
    std::string scratch = "hello";
    std::string_view term = scratch;
    lowercase_term(term, scratch, true);
    EXPECT_TRUE(in_scratch(term, scratch));
    EXPECT_EQ(term, "hello");
}

// One buffer serves a whole pass: emptied before each word, its storage is reused and never
// swapped for a second buffer, and no word leaks into the next.
TEST(LowercaseTerm, ScratchBufferReusedAcrossWords) {
    struct Word {
        std::string_view input;
        bool ascii_only;
        std::string_view expected;
    };
    const Word words[] = {
        {"\xC3\x89" "COLE", false, "\xC3\xA9" "cole"},  // ECOLE with U+00C9
        {"Hi", true, "hi"},
        {"\xE2\x84\xAA", false, "k"},  // Kelvin sign
        {"\xC8\xBA\xC8\xBA\xC8\xBA", false, "\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5"},  // U+023A x 3
        {"LONGER ASCII WORD", true, "longer ascii word"},
        {"x", false, "x"},
    };
    std::string scratch;
    scratch.reserve(256);
    const char* storage = scratch.data();
    for (const Word& w : words) {
        SCOPED_TRACE(w.input);
        scratch.clear();
        std::string_view term = w.input;
        lowercase_term(term, scratch, w.ascii_only);
        EXPECT_EQ(term, w.expected);
        EXPECT_EQ(term.data(), storage);
        EXPECT_EQ(scratch.data(), storage);
    }
    // Left-over contents from an earlier word are replaced, not appended to.
    std::string_view term = "\xC3\x89t\xC3\xA9";  // Ete with U+00C9 and U+00E9
    lowercase_term(term, scratch, false);
    EXPECT_EQ(term, "\xC3\xA9t\xC3\xA9");
}

// The blocked ASCII path (32-byte blocks, then 8-byte words, then bytes) against a per-byte
// reference, for every length through three blocks, so that 7/8/9, 31/32/33 and 63/64/65 and
// every tail length are crossed: all 128 ASCII bytes cycling at every phase, and a single capital
// at every position of an otherwise lowercase term (the capital scan must see it wherever it is).
TEST(LowercaseTerm, AsciiBlocksMatchPerByteReference) {
    auto reference = [](std::string s) {
        for (char& ch : s) {
            if (ch >= 'A' && ch <= 'Z') ch = char(ch + ('a' - 'A'));
        }
        return s;
    };
    constexpr size_t MAX_LENGTH = 3 * 32 + 8 + 1;
    for (size_t length = 0; length <= MAX_LENGTH; ++length) {
        for (unsigned phase = 0; phase < 128; phase += 13) {
            std::string input(length, '\0');
            for (size_t i = 0; i < length; ++i) input[i] = char((phase + i * 7) % 128);
            SCOPED_TRACE("length " + std::to_string(length) + ", phase " + std::to_string(phase));
            EXPECT_EQ(lowercased(input, true), reference(input));
        }
        for (size_t at = 0; at < length; ++at) {
            std::string input(length, 'q');
            input[at] = 'Q';
            std::string want(length, 'q');
            SCOPED_TRACE("length " + std::to_string(length) + ", capital at " + std::to_string(at));
            EXPECT_EQ(lowercased(input, true), want);
        }
    }
}

// Terms of every length up to well past 32 bytes, in and out, from both starting forms: the copy
// into the buffer and the final move over the original prefix work in size classes (bytes, half
// words, words, four words, library call), and the move's ranges overlap when the term grows.
TEST(LowercaseTerm, EveryLengthFromBothStartingForms) {
    const ExpectedLowercase& expected = expected_lowercase();
    // Growing, shrinking, unchanged and same-width characters of every UTF-8 length:
    // U+0130, U+023A (2 -> 3 bytes), U+212A (3 -> 1), U+0416, U+4E2D, U+10400, A, z, U+00E9
    const char32_t cycle[] = {0x0130, 0x023A, 0x212A, 0x0416, 0x4E2D, 0x10400, 'A', 'z', 0x00E9};
    constexpr size_t MAX_CHARACTERS = 40;
    for (size_t phase = 0; phase < std::size(cycle); ++phase) {
        for (size_t characters = 0; characters <= MAX_CHARACTERS; ++characters) {
            std::string input;
            std::string want;
            for (size_t i = 0; i < characters; ++i) {
                const char32_t c = cycle[(phase + i * (1 + phase % 2)) % std::size(cycle)];
                append_utf8(input, c);
                want += utf8(expected[c]);
            }
            SCOPED_TRACE("phase " + std::to_string(phase) + ", " + std::to_string(characters) + " characters");
            EXPECT_EQ(lowercased(input, false), want);
            std::string scratch = input;
            std::string_view term = scratch;
            lowercase_term(term, scratch, false);
            EXPECT_EQ(term, want);
            EXPECT_TRUE(in_scratch(term, scratch));
        }
    }
    // One character repeated: a pure run of each kind at every length.
    for (char32_t c : cycle) {
        std::string input;
        std::string want;
        for (size_t characters = 1; characters <= MAX_CHARACTERS; ++characters) {
            append_utf8(input, c);
            want += utf8(expected[c]);
            SCOPED_TRACE("U+" + std::to_string(uint32_t(c)) + " x " + std::to_string(characters));
            std::string scratch = input;
            std::string_view term = scratch;
            lowercase_term(term, scratch, false);
            EXPECT_EQ(term, want);
            EXPECT_EQ(lowercased(input, false), want);
        }
    }
}

// Longer terms of random characters, biased towards cased scripts, against the concatenation of
// the per-character forms: the Unicode path over mixed widths, growth and shrinkage in one term.
TEST(LowercaseTerm, RandomTermsMatchPerCharacterForms) {
    const ExpectedLowercase& expected = expected_lowercase();
    std::mt19937 random(20250917);
    const char32_t pools[][2] = {
        {0x0041, 0x007A}, {0x00C0, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x10A0, 0x10FF},
        {0x1E00, 0x1FFF}, {0x2100, 0x2183}, {0x2C00, 0x2C7F}, {0xA640, 0xA7FF}, {0xFF00, 0xFF5F},
        {0x10400, 0x1044F}, {0x16E40, 0x16EBF}, {0x1E900, 0x1E95F}, {0x20000, 0x2000F}, {0x0130, 0x0130},
    };
    for (int round = 0; round < 3000; ++round) {
        const size_t characters = 1 + random() % 40;
        std::string input;
        std::string want;
        for (size_t i = 0; i < characters; ++i) {
            const auto& pool = pools[random() % std::size(pools)];
            const char32_t c = pool[0] + char32_t(random() % (pool[1] - pool[0] + 1));
            append_utf8(input, c);
            want += utf8(expected[c]);
        }
        ASSERT_EQ(lowercased(input, false), want) << "round " << round;
    }
}

// The shortcut answers over terms of several characters, against the Unicode files: a term said to
// keep its form has it, a same-length form is the per-character forms joined, and each answer is
// given exactly when every character alone gets it (so a character's width never desynchronises
// the walk). Terms made only of characters that never change (small letters, digits, Han, Kana,
// Hangul) must be said to keep: the content scan keys those words straight from the text.
TEST(LowercaseShortcuts, RandomTermsAnswerAsTheirCharacters) {
    const ExpectedLowercase& expected = expected_lowercase();
    std::mt19937 random(20261219);
    struct Pool {
        char32_t first;
        char32_t last;
        bool always_keeps;
    };
    const Pool pools[] = {
        {0x0061, 0x007A, true},   {0x0030, 0x0039, true},   {0x0041, 0x005A, false}, {0x00C0, 0x00FF, false},
        {0x0100, 0x024F, false},  {0x0370, 0x03FF, false},  {0x03B1, 0x03C9, true},  {0x0400, 0x042F, false},
        {0x0430, 0x044F, true},   {0x0530, 0x058F, false},  {0x05D0, 0x05EA, true},  {0x0627, 0x064A, true},
        {0x0900, 0x097F, false},  {0x2100, 0x2183, false},  {0x3041, 0x3096, true},  {0x30A1, 0x30FA, true},
        {0x4E00, 0x9FFF, true},   {0xAC00, 0xD7A3, true},   {0xFF21, 0xFF5A, false}, {0x0130, 0x0130, false},
        {0x1F600, 0x1F64F, false},
    };
    int failures = 0;
    for (int round = 0; round < 20000 && failures < 20; ++round) {
        const size_t characters = 1 + random() % 6;
        std::string input;
        std::string want;
        bool every_keeps = true;
        bool every_same_length = true;
        bool from_unchanging = true;
        char one[4];
        for (size_t i = 0; i < characters; ++i) {
            const Pool& pool = pools[random() % std::size(pools)];
            const char32_t c = pool.first + char32_t(random() % (pool.last - pool.first + 1));
            std::string character;
            append_utf8(character, c);
            every_keeps = every_keeps && snippet::lowercase_keeps(character);
            every_same_length = every_same_length && snippet::lowercase_same_length(character, one);
            from_unchanging = from_unchanging && pool.always_keeps;
            input += character;
            want += utf8(expected[c]);
        }
        const bool keeps = snippet::lowercase_keeps(input);
        std::string written(input.size(), '\0');
        const bool same_length = snippet::lowercase_same_length(input, written.data());
        const bool wrong = keeps != every_keeps || (keeps && want != input) || (from_unchanging && !keeps) ||
                           same_length != every_same_length || (same_length && written != want);
        if (wrong) {
            ADD_FAILURE() << "round " << round << ": keeps " << keeps << ", same length " << same_length;
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
