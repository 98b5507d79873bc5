#include "analyze/plain_words.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyze.hpp"

namespace {

using snippet::for_each_plain_word_segment;
using snippet::for_each_word_segment;
using snippet::WordSegment;

struct Segment {
    uint64_t index;
    uint64_t start;
    uint64_t end;
    unsigned flags;

    friend bool operator==(const Segment&, const Segment&) = default;
};

void PrintTo(const Segment& s, std::ostream* out) {
    *out << "{" << s.index << ", (" << s.start << ", " << s.end << "), " << s.flags << "}";
}

Segment segment_of(const WordSegment& word) {
    return Segment{word.index, word.span.start, word.span.end, unsigned(word.flags)};
}

std::vector<Segment> segmenter_words(std::string_view text) {
    std::vector<Segment> out;
    for_each_word_segment(text, [&](const WordSegment& word) { out.push_back(segment_of(word)); });
    return out;
}

// The bytes of a plain text, written out rather than computed.
constexpr std::string_view PLAIN_BYTES = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

TEST(PlainWords, PlainBytesAreLettersDigitsAndTheSpace) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(snippet::is_plain_text_byte(uint8_t(byte)), PLAIN_BYTES.find(char(byte)) != std::string_view::npos)
            << byte;
    }
}

// Random texts of plain bytes (runs of letters, digits and spaces of random lengths, so that
// letters meet digits and spaces lead, trail and repeat), each also with one byte that is not
// plain put in somewhere: the bytes that sit next to letters and digits in the segmenter's rules
// (MidLetter, MidNum, ExtendNumLet, other spaces), controls, the ASCII neighbours of the letter
// and digit ranges, and a non-ASCII letter.
TEST(PlainWords, SameWordsAsTheSegmenterOrNoneAtAll) {
    constexpr std::string_view RUN_ALPHABETS[] = {"abcxyz", "ABCXYZ", "0189", "aZ09", " "};
    constexpr std::string_view NOT_PLAIN[] = {".", ",", "'", ":", ";", "_", "-", "\t", "\n", "\r", "\x0b",
                                              "\x7f", "@", "[", "`", "{", "/", std::string_view("\0", 1),
                                              "\xc3\xa9" /* e with acute accent */};
    std::mt19937_64 rng(1207);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t runs = rng() % 9;
        for (size_t r = 0; r < runs; ++r) {
            const std::string_view alphabet = RUN_ALPHABETS[rng() % std::size(RUN_ALPHABETS)];
            const size_t length = 1 + rng() % 5;
            for (size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
        }
        std::vector<Segment> plain;
        const bool taken = for_each_plain_word_segment(text, [&](const WordSegment& w) { plain.push_back(segment_of(w)); });
        ASSERT_TRUE(taken) << '"' << text << '"';
        ASSERT_EQ(plain, segmenter_words(text)) << '"' << text << '"';

        std::string mixed = text;
        const std::string_view odd = NOT_PLAIN[rng() % std::size(NOT_PLAIN)];
        mixed.insert(rng() % (mixed.size() + 1), odd);
        bool called = false;
        EXPECT_FALSE(for_each_plain_word_segment(mixed, [&](const WordSegment&) { called = true; })) << '"' << mixed << '"';
        EXPECT_FALSE(called) << '"' << mixed << '"';
    }
}

}  // namespace
