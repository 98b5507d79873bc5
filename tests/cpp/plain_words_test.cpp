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

// The word-like segments by their definition, from the plain per-character automaton's boundaries.
std::vector<Segment> reference_word_segments(std::string_view text) {
    std::vector<Segment> out;
    uint64_t previous = 0;
    snippet::detail::run_word_boundaries<false>(text, [&](uint64_t boundary, snippet::SegmentFlags flags) {
        if ((flags & snippet::WORD_LIKE) != 0) out.push_back({out.size(), previous, boundary, unsigned(flags)});
        previous = boundary;
    });
    return out;
}

std::vector<Segment> words_by_blocks(std::string_view text) {
    std::vector<Segment> out;
    snippet::for_each_word_segment_by_blocks(text, [&](const WordSegment& word) { out.push_back(segment_of(word)); });
    return out;
}

// The segments of both ways of numbering them, the second reading the block lane's words off its
// masks (for_each_word_segment_by_blocks), against the automaton's boundaries: words at every
// alignment to a block's 64 bytes, words that begin before the lane in a letter outside ASCII
// (their HAS_NON_ASCII comes with the block's first boundary), words longer than a block, runs of
// punctuation and spaces between words, and texts that end inside a block.
TEST(WordSegments, MatchTheReferenceAcrossBlocks) {
    std::vector<std::string> texts;
    const std::string sentence = "The cat, and DOG: of a fox; x_y 3.14 tHe  --  end. ";
    for (size_t shift = 0; shift < 64; ++shift) {
        std::string text(shift, ' ');
        for (int i = 0; i < 5; ++i) text += sentence;
        texts.push_back(text);
        texts.push_back(text.substr(0, text.size() - 1 - shift % 23));
    }
    for (const size_t rest : {14, 15, 16, 17, 63, 64, 65, 130}) {
        texts.push_back("\xC3\x89" + std::string(rest, 'T') + " " + sentence + sentence);  // E with acute
        texts.push_back("x \xC3\xA9" + std::string(rest, 'q') + sentence);                   // e with acute
    }
    texts.push_back(std::string(200, 'q') + " cat " + std::string(70, 'Z') + " the " + std::string(129, 'y'));
    for (const std::string& text : texts) {
        const std::vector<Segment> reference = reference_word_segments(text);
        ASSERT_EQ(segmenter_words(text), reference) << text;
        ASSERT_EQ(words_by_blocks(text), reference) << "by blocks: " << text;
    }
}

}  // namespace
