/*
 * Checks passage selection and offset conversion on small texts whose offsets can be counted by
 * hand. A table of cases pins down ranking, overlap and fallback, and a sweep over window sizes
 * and strides compares the first passage with the separate best-window function. Selection yields
 * byte spans, which the conversion then rewrites in place in another unit, so a test that needs
 * both must keep a copy.
 */
#include "lib/passages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.hpp"
#include "base/types.hpp"
#include "lib/select_best_window.hpp"

namespace {

using snippet::ByteSpan;
using snippet::Language;
using snippet::OffsetUnit;
using snippet::Passage;

// Keeps the order of the passages, so comparing the result also checks their rank.
std::vector<ByteSpan> spans_of(const std::vector<Passage>& passages) {
    std::vector<ByteSpan> spans;
    for (const Passage& passage : passages) spans.push_back(passage.span);
    return spans;
}

struct SelectionCase {
    const char* name;
    std::string_view query;
    std::string_view content;
    // Window size and stride count words, while the expected spans count bytes: 3 words from the
    // first "a" of "x a y a z" cover bytes 2 to 7, end excluded.
    uint64_t window_size;
    uint64_t stride;
    // An upper limit: with 3 asked for, the case of windows sharing a word expects just one span.
    uint64_t top_k;
    bool overlap;
    std::vector<ByteSpan> expected;
};

// Byte offsets into the content; each case shows one rule of the selection.
const SelectionCase SELECTION_CASES[] = {
    {"ties go to the earlier window", "a", "a b a b a", 1, 1, 3, false, {{0, 1}, {4, 5}, {8, 9}}},
    {"a window sharing a word is skipped", "a", "x a y a z", 3, 1, 3, false, {{2, 7}}},
    {"unless overlap is asked for", "a", "x a y a z", 3, 1, 3, true, {{2, 7}, {0, 5}, {4, 9}}},
    {"score 0 only when nothing matched", "q", "x y z w", 2, 1, 3, false, {{0, 3}}},
    {"a short content is the whole content", "b", " (a b) ", 5, 1, 3, false, {{0, 7}}},
    {"higher score first", "a b", "a x x b x a b", 2, 1, 2, false, {{10, 13}, {0, 3}}},
    {"a window ending right before a taken one is taken", "a b", "b y a b", 2, 1, 3, false, {{4, 7}, {0, 3}}},
    {"and one starting right after it", "a b", "a b y a", 2, 1, 3, false, {{0, 3}, {4, 7}}},
};

TEST(SelectPassages, SelectionRules) {
    for (const SelectionCase& c : SELECTION_CASES) {
        const auto passages =
            snippet::select_passages(c.query, c.content, c.window_size, c.stride, Language::Generic, c.top_k, c.overlap);
        EXPECT_EQ(spans_of(passages), c.expected) << c.name;
    }
}

TEST(SelectPassages, FirstPassageIsTheBestWindowAndMatchesLieInside) {
    const std::string content = "The quick brown fox. A quick brown dog! The lazy fox sleeps; quick fox.";
    // The ranges include strides longer than the window, where some words fall in no regular
    // window.
    for (uint64_t window_size = 1; window_size < 6; ++window_size) {
        for (uint64_t stride = 1; stride < 4; ++stride) {
            const auto passages =
                snippet::select_passages("quick fox", content, window_size, stride, Language::English, 4, false);
            // Converted on a copy, because the loop below still cuts words out of the content by
            // byte offset.
            std::vector<Passage> in_characters = passages;
            snippet::convert_passage_offsets(content, OffsetUnit::CodePoint, in_characters);
            const snippet::CharSpan best =
                snippet::select_best_window("quick fox", content, window_size, stride, Language::English);
            EXPECT_EQ((snippet::CharSpan{in_characters[0].span.start, in_characters[0].span.end}), best);
            for (const Passage& passage : passages) {
                for (const ByteSpan& match : passage.matches) {
                    EXPECT_TRUE(passage.span.start <= match.start && match.end <= passage.span.end);
                    const std::string word = content.substr(match.start, match.end - match.start);
                    EXPECT_TRUE(word == "quick" || word == "fox") << word;
                }
            }
        }
    }
}

// Passages come in rank order, not document order, and may overlap: the conversion must not
// depend on the order of the list.
TEST(ConvertPassageOffsets, AnyOrderOfPassages) {
    // The characters take 1, 2 and 4 bytes but 1 or 2 UTF-16 units, so the two kinds of offset
    // drift apart along the text.
    const std::string content = "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 caf\xc3\xa9 na\xc3\xafve";  // ete, U+1F600, cafe, naive
    std::vector<Passage> passages = {
        {ByteSpan{17, 23}, 1.0, {ByteSpan{17, 23}}},
        {ByteSpan{0, 16}, 0.5, {ByteSpan{0, 5}, ByteSpan{11, 16}}},
        {ByteSpan{11, 23}, 0.5, {}},
    };
    snippet::convert_passage_offsets(content, OffsetUnit::Utf16, passages);
    // Six bytes shrink to five units: 17 bytes precede the last word but only 12 units, and its
    // two-byte letter counts once.
    EXPECT_EQ(passages[0].span, (ByteSpan{12, 17}));
    EXPECT_EQ(passages[0].matches, (std::vector<ByteSpan>{{12, 17}}));
    EXPECT_EQ(passages[1].span, (ByteSpan{0, 11}));
    EXPECT_EQ(passages[1].matches, (std::vector<ByteSpan>{{0, 3}, {7, 11}}));
    EXPECT_EQ(passages[2].span, (ByteSpan{7, 17}));
}

TEST(SelectPassages, NoPassageAskedForIsABrokenInvariant) {
    // The 0 is top_k.
    EXPECT_THROW(snippet::select_passages("a", "a b c", 1, 1, Language::English, 0, false), snippet::InternalError);
}

}  // namespace
