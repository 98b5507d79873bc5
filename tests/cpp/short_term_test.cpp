// Short-term keys: equal keys exactly for equal terms, the loaded key of a word in running text
// equal to the key of its lowercase form whatever bytes follow it, and the per-call map.
#include "analyze/short_term.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using snippet::ShortTerm;
using snippet::short_term_of;

std::string ascii_lowercase(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// Terms that differ only in length, by zero bytes, in the byte where the length is kept, or across
// the boundary of the two words.
const std::vector<std::string> NEAR_TERMS = {
    "a", "b", "ab", std::string("a\0", 2), std::string("a\0\0", 3), std::string(15, 'x'), std::string(14, 'x'),
    std::string(7, 'x'), std::string(8, 'x'), std::string(9, 'x'), std::string("\x0F", 1), std::string(8, '\0'),
    "abcdefgh", "abcdefgi", "abcdefghi", "abcdefghj", "\xC3\xA9t\xC3\xA9", std::string("abcdefgh\0", 9),
};

TEST(ShortTerm, KeysAreEqualExactlyForEqualTerms) {
    for (const std::string& a : NEAR_TERMS) {
        for (const std::string& b : NEAR_TERMS) {
            ASSERT_TRUE(short_term_of(a) && short_term_of(b));
            EXPECT_EQ(*short_term_of(a) == *short_term_of(b), a == b) << a.size() << " / " << b.size();
        }
        std::array<char, snippet::SHORT_TERM_LOAD_BYTES> buffer;
        EXPECT_EQ(snippet::bytes_of(*short_term_of(a), buffer), a);
        EXPECT_EQ(short_term_of(a)->size(), a.size());
    }
    EXPECT_FALSE(short_term_of(""));
    EXPECT_FALSE(short_term_of(std::string(snippet::SHORT_TERM_MAX_BYTES + 1, 'x')));
}

// A word taken from the middle of a text, with any bytes after it (non-ASCII ones included).
TEST(ShortTerm, LoadedKeyIsTheKeyOfTheLowercaseForm) {
    std::mt19937_64 rng(77);
    for (int round = 0; round < 20000; ++round) {
        const size_t size = 1 + rng() % snippet::SHORT_TERM_MAX_BYTES;
        std::string text;
        for (size_t i = 0; i < size; ++i) text += char(rng() % 0x80);
        const std::string word = text;
        for (size_t i = 0; i < snippet::SHORT_TERM_LOAD_BYTES; ++i) text += char(rng() % 0x100);
        const ShortTerm loaded = snippet::load_lowercase_short_term(text.data(), size);
        ASSERT_EQ(loaded, *short_term_of(ascii_lowercase(word))) << "round " << round;
    }
}

TEST(ShortTerm, MapFindsWhatWasInsertedAndNothingElse) {
    std::vector<std::string> terms;
    for (int i = 0; i < 300; ++i) terms.push_back(std::to_string(i * 7919).insert(0, 1, 't'));
    snippet::ShortTermMap<int> map(terms.size() + 3);
    for (size_t i = 0; i < terms.size(); ++i) EXPECT_TRUE(map.insert(terms[i], int(i)));
    EXPECT_FALSE(map.insert(terms[0], -1)) << "a repeated term keeps its first value";
    EXPECT_FALSE(map.insert("", -1));
    EXPECT_FALSE(map.insert(std::string(snippet::SHORT_TERM_MAX_BYTES + 1, 'x'), -1));
    EXPECT_EQ(map.size(), terms.size());
    for (size_t i = 0; i < terms.size(); ++i) {
        const int* found = map.find(*short_term_of(terms[i]));
        ASSERT_NE(found, nullptr) << terms[i];
        EXPECT_EQ(*found, int(i));
        for (const char extra : {'x', '\0'}) {
            std::string longer = terms[i];
            longer.push_back(extra);
            EXPECT_EQ(map.find(*short_term_of(longer)), nullptr);
        }
    }
    const snippet::ShortTermMap<int> empty;
    EXPECT_EQ(empty.find(*short_term_of("t0")), nullptr);
}

}  // namespace
