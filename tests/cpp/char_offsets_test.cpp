#include "lib/char_offsets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using snippet::ByteSpan;
using snippet::CharSpan;
using snippet::count_characters;

// Characters of every UTF-8 length, as escaped bytes.
const char* const A = "a";
const char* const E_ACUTE = "\xC3\xA9";             // e with acute, U+00E9
const char* const EURO = "\xE2\x82\xAC";            // euro sign, U+20AC
const char* const GRINNING = "\xF0\x9F\x98\x80";    // grinning face, U+1F600

// A text of `count` characters, repeating `pattern` character by character, with the number of
// characters counted as they are appended: the tests' reference, which reads no byte.
struct Built {
    std::string text;
    uint64_t characters = 0;
};

Built repeat_characters(const std::vector<const char*>& pattern, uint64_t count) {
    Built b;
    for (uint64_t i = 0; i < count; ++i) {
        b.text += pattern[size_t(i % pattern.size())];
        ++b.characters;
    }
    return b;
}

// Texts whose byte lengths fall on, before and after the edges of a 16-byte step, and beyond the
// 255 steps after which a byte lane of the running count is summed out: a four-byte character
// makes three of every four lanes count at every step, so a lane that wrapped would lose 256.
TEST(CountCharacters, MatchesTheCharactersAppended) {
    const std::vector<std::vector<const char*>> patterns = {
        {A}, {E_ACUTE}, {EURO}, {GRINNING}, {A, E_ACUTE, EURO, GRINNING}, {GRINNING, A, A, EURO, E_ACUTE, A},
    };
    const std::vector<uint64_t> counts = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                          1019, 1020, 1021, 1023, 1024, 1025, 2040, 4079, 4080, 4081, 5000};
    for (size_t p = 0; p < patterns.size(); ++p) {
        for (uint64_t count : counts) {
            const Built b = repeat_characters(patterns[p], count);
            EXPECT_EQ(count_characters(b.text), b.characters) << "pattern " << p << ", " << count << " characters";
            EXPECT_EQ(snippet::whole_content_span(b.text), (CharSpan{0, b.characters}))
                << "pattern " << p << ", " << count << " characters";
        }
    }
}

// Every prefix and every later start of a text that mixes the lengths, across several steps:
// the offsets of byte_range_char_span, whose prefix ends at any byte of a step.
TEST(CountCharacters, EveryCharacterBoundaryOfAMixedText) {
    const std::vector<const char*> pattern = {GRINNING, A, EURO, E_ACUTE, A, A, GRINNING, E_ACUTE};
    std::string text;
    std::vector<uint64_t> boundaries = {0};  // byte offset of character i
    for (uint64_t i = 0; i < 300; ++i) {
        text += pattern[size_t(i % pattern.size())];
        boundaries.push_back(text.size());
    }
    for (uint64_t start = 0; start < boundaries.size(); start += 7) {
        for (uint64_t end = start; end < boundaries.size(); end += 5) {
            EXPECT_EQ(snippet::byte_range_char_span(text, ByteSpan{boundaries[size_t(start)], boundaries[size_t(end)]}),
                      (CharSpan{start, end}))
                << "characters " << start << " to " << end;
        }
    }
}

}  // namespace
