// The one-pass scan against the list-based reference (reference/two_pass.hpp): its internals (the
// kept bits, every query term's positions and pairs, the window edges) and the final span.
//
// select_best_window must return exactly the reference's result for every input; the texts below
// mix scripts, joiners, stop words, punctuation and words around the longest short-term key, and
// the window sizes reach the held-words chunks and the final window that only the ring of recent
// starts can place. A short word is keyed straight from the content when the key's 16 bytes lie
// inside it and from a copy near its end, so texts are tried as they are and with trailing spaces
// (which add no word), to take both.
#include "lib/content_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyze/analyze.hpp"
#include "lib/query_index.hpp"
#include "lib/select_best_window.hpp"
#include "reference/two_pass.hpp"
#include "scan_internals.hpp"

namespace snippet {

void PrintTo(const CharSpan& span, std::ostream* out) { *out << "(" << span.start << ", " << span.end << ")"; }

}  // namespace snippet

namespace {

using snippet::ByteSpan;
using snippet::CharSpan;
using snippet::Language;
using snippet::ContentScan;
using snippet::reference::Pair;
using snippet::testing::scan_internals;
using snippet::WordSegment;

constexpr auto two_pass_select = snippet::reference::select;

// Enough trailing spaces for every word's key to lie inside the content (no word near the end).
const std::string PADDING(snippet::SHORT_TERM_LOAD_BYTES, ' ');

// Pieces that exercise the segmenter and the filters: words in three cases, stop words, joiners
// inside words, non-ASCII letters that lowercase to other lengths, ideographs, Katakana, Thai,
// emoji sequences, and separators of every kind. Escaped bytes carry the readable form beside.
const std::vector<std::string_view> PIECES = {
    "cat", "Cat", "CAT", "dog", "the", "The", "a", "of", "and", "red", "fox", "Fox",
    "don't", "3.14", "x_y", "e.g", "1,000",
    // Around the longest word the scan keys whole (15 bytes), in mixed case.
    "abcdefgh", "abcdefghi", "Abcdefghijklmno", "abcdefghiJKLMNO", "ABCDEFGHIJKLMNOP", "Internationalization", "le", "Les", "de",
    "\xC3\x89T\xC3\x89",              // ETE with acute accents
    "\xC3\xA9t\xC3\xA9",              // ete with acute accents
    "\xC4\xB0stanbul",                // Istanbul with dotted capital I
    "\xD0\xBA\xD0\xBE\xD1\x82", "\xD0\x9A\xD0\xBE\xD1\x82",  // kot, Kot (Cyrillic)
    "\xD0\xB8", "\xD0\x98",         // i, I (Cyrillic): a Russian stop word and its capital
    "\xD1\x81\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xBC\xD0\xB8",  // sobakami: longer than a key
    "\xE2\x84\xAA" "elvin",           // Kelvin sign, then elvin
    "\xE6\x97\xA5\xE6\x9C\xAC",       // two ideographs
    "\xE3\x82\xAB\xE3\x82\xBF",       // two Katakana
    "\xE0\xB8\x81\xE0\xB8\xB2",       // Thai ka, sara aa
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",  // man, ZWJ, woman
    "\xC2\xA9",                       // copyright sign
    " ", " ", " ", "  ", ", ", ". ", "\n", "\r\n", " - ", "!", "\"", "'", "_", "\xE2\x86\x92",  // arrow
    "\xE2\x80\x8D",                   // a lone ZWJ
    "\xCC\x81",                       // combining acute
};

std::string random_text(std::mt19937_64& rng, size_t pieces) {
    std::string text;
    for (size_t i = 0; i < pieces; ++i) text += PIECES[rng() % PIECES.size()];
    return text;
}

const std::vector<std::string_view> QUERIES = {
    "", "the", "cat", "Cat dog", "red fox", "fox red fox", "cat the dog", "\xC3\xA9t\xC3\xA9 cat",
    "kelvin istanbul", "i\xCC\x87stanbul", "\xE6\x97\xA5 \xE6\x9C\xAC", "don't 3.14 x_y", "a of and",
    "\xD0\x9A\xD0\xBE\xD1\x82 cat", "\xD1\x81\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xBC\xD0\xB8 \xD0\xBA\xD0\xBE\xD1\x82",
    "abcdefghijklmno cat", "abcdefghijklmno", "abcdefghijklmnop ABCDEFGH", "internationalization abcdefghi", "le de cat",
};

const std::vector<Language> LANGUAGES = {Language::English, Language::Generic, Language::French, Language::Russian};

TEST(ContentScan, MatchesTwoPassOnRandomTexts) {
    std::mt19937_64 rng(20240611);
    const std::vector<uint64_t> window_sizes = {1, 2, 3, 5, 8, 50, 63, 64, 65, 130};
    const std::vector<uint64_t> strides = {1, 2, 3, 7, 10, 64, 1000, uint64_t(1) << 62};
    for (int round = 0; round < 3000; ++round) {
        const std::string content = random_text(rng, rng() % 400);
        const std::string_view query = QUERIES[rng() % QUERIES.size()];
        const uint64_t window_size = window_sizes[rng() % window_sizes.size()];
        const uint64_t stride = strides[rng() % strides.size()];
        const Language language = LANGUAGES[rng() % LANGUAGES.size()];
        ASSERT_EQ(snippet::select_best_window(query, content, window_size, stride, language),
                  two_pass_select(query, content, window_size, stride, language))
            << "round " << round << ", window " << window_size << ", stride " << stride;
    }
}

std::string read_corpus(const char* name) {
    const std::string path = std::string(SNIPPET_SOURCE_DIR) + "/bench/texts/" + name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Real prose with its own vocabulary, and window sizes beyond the inline and first chunk of held
// words (64 and 64 + 4096).
TEST(ContentScan, MatchesTwoPassOnRealText) {
    struct Case {
        const char* file;
        const char* query;
        Language language;
    };
    const std::vector<Case> cases = {
        {"english.txt", "free software license", Language::English},
        {"english.txt", "the program", Language::English},
        {"german.txt", "der Text", Language::German},
        {"russian.txt", "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82", Language::Russian},  // tekst
        {"japanese.txt", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", Language::Generic},  // tekisuto
    };
    const std::vector<std::pair<uint64_t, uint64_t>> layouts = {
        {50, 10}, {10, 3}, {1, 1}, {64, 7}, {65, 65}, {1000, 333}, {4200, 1}, {4161, 100000}};
    for (const Case& c : cases) {
        const std::string content = read_corpus(c.file);
        ASSERT_FALSE(content.empty()) << c.file;
        for (const auto& [window_size, stride] : layouts) {
            EXPECT_EQ(snippet::select_best_window(c.query, content, window_size, stride, c.language),
                      two_pass_select(c.query, content, window_size, stride, c.language))
                << c.file << ", window " << window_size << ", stride " << stride;
        }
    }
}

// A window of exactly all words but one: two windows, the second placed by the ring.
TEST(ContentScan, FinalWindowFromTheRing) {
    const std::string content = "alpha beta, gamma. delta epsilon zeta!";
    for (uint64_t window_size = 1; window_size <= 6; ++window_size) {
        for (uint64_t stride : {uint64_t(1), uint64_t(2), uint64_t(4), uint64_t(100)}) {
            for (std::string_view query : {"alpha", "zeta", "gamma delta", ""}) {
                EXPECT_EQ(snippet::select_best_window(query, content, window_size, stride, Language::English),
                          two_pass_select(query, content, window_size, stride, Language::English))
                    << query << ", window " << window_size << ", stride " << stride;
            }
        }
    }
}

// The scan's internals, word for word, against the reference's search pass, and every window's
// bytes against the reference's source tokens.
TEST(ContentScan, InternalsMatchTheReferenceOnRandomTexts) {
    std::mt19937_64 rng(31);
    const std::vector<uint64_t> window_sizes = {1, 2, 3, 7, 64, 65};
    const std::vector<uint64_t> strides = {1, 2, 5, 64, 1000};
    for (int round = 0; round < 3000; ++round) {
        std::string content = random_text(rng, rng() % 300);
        if (round % 2 == 0) content += PADDING;
        const std::string_view query = QUERIES[rng() % QUERIES.size()];
        const uint64_t window_size = window_sizes[rng() % window_sizes.size()];
        const uint64_t stride = strides[rng() % strides.size()];
        const Language language = LANGUAGES[rng() % LANGUAGES.size()];
        ContentScan scan(query, content, window_size, stride, language);
        scan.run();
        const std::vector<snippet::ByteSpan> tokens = snippet::reference::source_tokens(content);
        ASSERT_EQ(scan.searched(), tokens.size() > window_size) << "round " << round;
        if (!scan.searched()) continue;
        ASSERT_EQ(scan.token_count(), tokens.size()) << "round " << round;
        ASSERT_EQ(scan_internals(scan), snippet::reference::content_postings(query, content, language))
            << "round " << round << ", query " << query;
        const snippet::WindowLayout layout = scan.layout();
        const std::vector<uint64_t> starts = snippet::reference::window_starts(tokens.size(), window_size, stride);
        ASSERT_EQ(layout.size(), starts.size()) << "round " << round;
        for (uint64_t w = 0; w < layout.size(); ++w) {
            const snippet::ByteSpan expected{tokens[size_t(starts[w])].start, tokens[size_t(starts[w] + window_size - 1)].end};
            ASSERT_EQ(scan.window_bytes(layout, w), expected) << "round " << round << ", window " << w;
        }
    }
}

// The postings rule case by case: what is kept, where each query term occurs, which pairs form
// (the previous kept word is remembered across dropped words, and a kept word that is no query
// term breaks a pair). Positions count every word, dropped ones included.
struct InternalsCase {
    const char* name;
    std::string_view query;
    std::string_view content;
    Language language;
    std::vector<uint64_t> kept;
    std::vector<std::vector<uint64_t>> unigrams;
    std::vector<std::vector<Pair>> bigrams;
};

TEST(ContentScan, InternalsTable) {
    const std::vector<InternalsCase> cases = {
        {"any case matches", "cat", "Cat cat CAT", Language::English, {0, 1, 2}, {{0, 1, 2}}, {}},
        {"pair order matters", "new york", "york new", Language::English, {0, 1}, {{1}, {0}}, {{}}},
        {"pair across a dropped word", "x y", "x the y", Language::English, {0, 2}, {{0}, {2}}, {{{0, 2}}}},
        {"pair across several dropped words and punctuation",
         "x y",
         "x, the of; AND y.",
         Language::English,
         {0, 4},
         {{0}, {4}},
         {{{0, 4}}}},
        {"a kept non-query word breaks the pair", "x y", "x z y", Language::English, {0, 1, 2}, {{0}, {2}}, {{}}},
        {"a dropped word after a broken pair", "x y", "x z the y", Language::English, {0, 1, 3}, {{0}, {3}}, {{}}},
        {"overlapping pairs of a repeated term",
         "a a",
         "a a a b a a",
         Language::Generic,
         {0, 1, 2, 3, 4, 5},
         {{0, 1, 2, 4, 5}},
         {{{0, 1}, {1, 2}, {4, 5}}}},
        {"second pair shares the first's second word",
         "a b c",
         "a b c",
         Language::Generic,
         {0, 1, 2},
         {{0}, {1}, {2}},
         {{{0, 1}}, {{1, 2}}}},
        {"a long word between the words of a pair", "x internationalization y", "x Internationalization y",
         Language::English, {0, 1, 2}, {{0}, {1}, {2}}, {{{0, 1}}, {{1, 2}}}},
        {"a pair across a dropped word in another script",
         "\xD0\xBA\xD0\xBE\xD1\x82 cat",
         "\xD0\x9A\xD0\xBE\xD1\x82 \xD0\x98 cat",  // Kot I cat: the Russian stop word i between
         Language::Russian,
         {0, 2},
         {{0}, {2}},
         {{{0, 2}}}},
        {"empty query still records kept positions", "", "the cat sat", Language::English, {1, 2}, {}, {}},
        {"stop-word query", "the", "the cat", Language::English, {1}, {}, {}},
        {"generic keeps stop words", "the", "The cat", Language::Generic, {0, 1}, {{0}}, {}},
        {"underscore joins letters", "x_y z", "x_y z", Language::English, {0, 1}, {{0}, {1}}, {{{0, 1}}}},
        // Words that lowercasing keeps, keyed as they are: each ideograph is a word, a Hangul run is
        // one; the last word sits where its key's load would pass the end of the content.
        {"ideographs and Hangul as they are",
         "\xE6\x97\xA5 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",  // ri, hangugeo
         "\xE6\x97\xA5\xE6\x9C\xAC \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE6\x97\xA5 "
         "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",  // ri ben hangugeo ri hangugeo
         Language::Generic,
         {0, 1, 2, 3, 4},
         {{0, 3}, {2, 4}},
         {{{3, 4}}}},
        {"two-byte alphabets: kept forms as they are, capitals lowercased",
         "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 \xD0\xBA\xD0\xBE\xD1\x82",  // logos kot
         "\xCE\x9B\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 \xD0\xBA\xD0\xBE\xD1\x82 \xD0\xB8 "
         "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 \xD0\x9A\xD0\x9E\xD0\xA2",  // Logos kot i logos KOT
         Language::Russian,
         {0, 1, 3, 4},
         {{0, 3}, {1, 4}},
         {{{0, 1}, {3, 4}}}},
    };
    for (const InternalsCase& c : cases) {
        for (const std::string& content : {std::string(c.content), std::string(c.content) + PADDING}) {
            ContentScan scan(c.query, content, 1, 1, c.language);
            scan.run();
            ASSERT_TRUE(scan.searched()) << c.name;
            const snippet::reference::Postings internals = scan_internals(scan);
            EXPECT_EQ(internals.kept, c.kept) << c.name << ", " << content.size() << " bytes";
            EXPECT_EQ(internals.unigrams, c.unigrams) << c.name << ", " << content.size() << " bytes";
            EXPECT_EQ(internals.bigrams, c.bigrams) << c.name << ", " << content.size() << " bytes";
        }
    }
}

// The scan's internals against the reference's search pass for one content, as it is and with
// trailing spaces (so that its last words are keyed both from a copy and in place).
void expect_internals_match(std::string_view query, const std::string& content, Language language,
                            const std::string& what, uint64_t window_size = 1) {
    for (const std::string& text : {content, content + PADDING}) {
        ContentScan scan(query, text, window_size, 1, language);
        scan.run();
        if (!scan.searched()) continue;  // a content of one word: nothing to compare
        ASSERT_EQ(scan_internals(scan), snippet::reference::content_postings(query, text, language))
            << what << ", " << text.size() << " bytes";
    }
}

std::string ascii_upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The stop-word lists by their file names in data/stopwords.
const std::vector<std::pair<Language, const char*>> STOP_WORD_LISTS = {
    {Language::Danish, "danish"},       {Language::Dutch, "dutch"},         {Language::English, "english"},
    {Language::Finnish, "finnish"},     {Language::French, "french"},       {Language::German, "german"},
    {Language::Hungarian, "hungarian"}, {Language::Italian, "italian"},     {Language::Norwegian, "norwegian"},
    {Language::Portuguese, "portuguese"}, {Language::Russian, "russian"}, {Language::Spanish, "spanish"},
    {Language::Swedish, "swedish"},
};

// The entries of one list, one a line; none when the file cannot be read.
std::vector<std::string> stop_word_entries(const char* name) {
    std::ifstream in(std::string(SNIPPET_SOURCE_DIR) + "/data/stopwords/" + name + ".txt", std::ios::binary);
    std::vector<std::string> entries;
    for (std::string line; std::getline(in, line);) entries.push_back(line);
    return entries;
}

// Every entry of every stop-word list, as it is, capitalised, in capitals and with a letter after
// it (no longer an entry), between separators of several kinds: each entry sits in its own slot
// of its bucket, so a comparison that missed one slot, or a key that took in a byte past the word
// or left a capital, would keep or drop a word the reference does not.
TEST(ContentScan, EveryStopWordInEveryCaseMatchesTheReference) {
    const std::vector<std::string_view> separators = {" ", ", ", ".\n", "\xE2\x80\x94", "(", "\t"};
    for (const auto& [language, name] : STOP_WORD_LISTS) {
        const std::vector<std::string> entries = stop_word_entries(name);
        ASSERT_FALSE(entries.empty()) << name;
        std::string content;
        size_t next_separator = 0;
        const auto add = [&](const std::string& word) {
            content += word;
            content += separators[next_separator++ % separators.size()];
        };
        for (const std::string& entry : entries) {
            std::string capitalised = entry;
            capitalised[0] = char(std::toupper(static_cast<unsigned char>(capitalised[0])));
            add(entry);
            add(capitalised);
            add(ascii_upper(entry));
            add(entry + "q");
        }
        // The query holds entries (dropped from it) and words that occur next to them.
        const std::string query = entries.front() + " " + entries.back() + "q " + entries[entries.size() / 2] + "q";
        expect_internals_match(query, content, language, name);
    }
}

// A pair whose words lie far apart, only dropped words between them, and a kept word that breaks
// the pair, at every distance around the bitmap's words (64 positions) and the scan's batches (128
// words): the scan finds the kept word before a query term by searching its bitmap back.
TEST(ContentScan, PairsAcrossLongRunsOfDroppedWords) {
    const std::vector<size_t> leads = {0, 1, 62, 63, 64, 65, 127, 128};
    const std::vector<size_t> gaps = {0, 1, 62, 63, 64, 65, 127, 128, 129, 200, 300};
    for (const size_t lead : leads) {
        for (const size_t gap : gaps) {
            std::string dropped;
            for (size_t i = 0; i < gap; ++i) dropped += (i % 2 == 0) ? "the " : "Of, ";
            std::string before;
            for (size_t i = 0; i < lead; ++i) before += "w ";
            const std::string what = "lead " + std::to_string(lead) + ", gap " + std::to_string(gap);
            expect_internals_match("x y", before + "x " + dropped + "y x " + dropped + "z " + dropped + "y",
                                   Language::English, what);
            expect_internals_match("x y", before + dropped + "y " + dropped + "x " + dropped + "x y",
                                   Language::English, what + ", dropped first");
        }
    }
}

// Windows of about a batch (128 words) and more: the scan holds the first window's words and then
// searches them in runs, so its batches start at every position modulo the bitmap's 64, the one
// right after a bitmap word among them.
TEST(ContentScan, HeldWordsSearchedFromEveryBitmapOffset) {
    std::mt19937_64 rng(7);
    const std::vector<uint64_t> window_sizes = {63, 64, 65, 127, 128, 129, 130, 191, 192, 193, 255, 256};
    for (const uint64_t window_size : window_sizes) {
        for (int round = 0; round < 4; ++round) {
            const std::string content = random_text(rng, 1200);
            const std::string_view query = QUERIES[rng() % QUERIES.size()];
            expect_internals_match(query, content, Language::English,
                                   "window " + std::to_string(window_size) + ", round " + std::to_string(round),
                                   window_size);
        }
    }
}

// The held words come back in order, whatever chunk they went to: counts around every place where
// the room is full and a chunk begins (the inline words, the chunks that double, the first chunks
// of the largest size), each word told by its index.
TEST(HeldWords, GiveBackEveryWordInOrderAroundEveryChunk) {
    using snippet::detail::HeldWords;
    std::vector<uint64_t> ends = {HeldWords::INLINE_WORDS};
    for (size_t k = 0; ends.back() < 3 * HeldWords::CHUNK_WORDS; ++k) ends.push_back(ends.back() + HeldWords::chunk_words(k));
    std::vector<uint64_t> counts = {0, 1};
    for (const uint64_t end : ends) counts.insert(counts.end(), {end - 1, end, end + 1});
    for (const uint64_t count : counts) {
        HeldWords held;
        for (uint64_t i = 0; i < count; ++i) held.push_back(WordSegment{i, ByteSpan{2 * i, 2 * i + 1}, 0});
        ASSERT_EQ(held.size(), count);
        std::vector<uint64_t> indices;
        uint64_t runs = 0;
        held.for_each_run([&](std::span<const WordSegment> run) {
            ++runs;
            EXPECT_FALSE(run.empty()) << count << " words";
            for (const WordSegment& word : run) {
                EXPECT_EQ(word.span, (ByteSpan{2 * word.index, 2 * word.index + 1})) << count << " words";
                indices.push_back(word.index);
            }
        });
        std::vector<uint64_t> expected(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) expected[size_t(i)] = i;
        EXPECT_EQ(indices, expected) << count << " words";
        // One run per part of the room the words reach: the inline words and each chunk.
        const uint64_t parts = uint64_t(std::count_if(ends.begin(), ends.end(), [&](uint64_t end) { return end < count; })) +
                               (count != 0 ? 1 : 0);
        EXPECT_EQ(runs, parts) << count << " words";
    }
}

// Windows larger than the inline held words, on contents of about as many words: the scan holds
// them in the chunks and searches them when the word past the window comes (or never, when none
// does). Word counts around the ends of the inline room and of the first chunks.
TEST(ContentScan, HeldWordsAroundEveryChunkMatchTheReference) {
    using snippet::detail::HeldWords;
    std::mt19937_64 rng(64);
    const std::vector<std::string_view> words = {"the", "cat", "Dog", "free", "software", "of", "fox", "red"};
    for (const uint64_t end : {uint64_t(64), uint64_t(128), uint64_t(256), uint64_t(512), uint64_t(4096),
                               uint64_t(8192), uint64_t(8192 + HeldWords::CHUNK_WORDS)}) {
        for (const uint64_t count : {end - 1, end, end + 1}) {
            std::string content;
            for (uint64_t i = 0; i < count; ++i) {
                content += words[rng() % words.size()];
                content += " ";
            }
            for (const uint64_t window_size : {count - 2, count - 1, count, uint64_t(1000000)}) {
                for (const std::string_view query : {"cat dog", "free software the"}) {
                    ASSERT_EQ(snippet::select_best_window(query, content, window_size, 3, Language::English),
                              two_pass_select(query, content, window_size, 3, Language::English))
                        << count << " words, window " << window_size << ", query " << query;
                }
            }
            expect_internals_match("cat dog red", content, Language::English,
                                   std::to_string(count) + " words held", count - 1);
        }
    }
}

// The words the scan reads off the block lane's masks, against the reference's pass: a word whose
// first letter is outside ASCII and whose ASCII rest runs into the lane (its flags come with the
// block's lowest boundary, and without them its capitals would not be lowercased as the pipeline
// does), words at every alignment to a block's 64 bytes, a word longer than a block (a block
// without a boundary), stop words in every case, and contents that end inside a block.
TEST(ContentScan, WordsReadOffTheBlockMasks) {
    struct Case {
        std::string name;
        std::string query;
        std::string content;
    };
    std::vector<Case> cases;
    const std::string capital_e_acute = "\xC3\x89";  // E with acute
    const std::string small_e_acute = "\xC3\xA9";    // e with acute
    for (const size_t rest : {14, 15, 16, 17, 40, 62, 63, 64, 65, 130}) {
        const std::string tail = " The cat and DOG of a fox, THE end";
        cases.push_back({"capital outside ASCII, then " + std::to_string(rest) + " ASCII capitals",
                         small_e_acute + std::string(rest, 't') + " cat",
                         "x " + capital_e_acute + std::string(rest, 'T') + tail});
        cases.push_back({"small letter outside ASCII, then " + std::to_string(rest) + " ASCII capitals",
                         small_e_acute + std::string(rest, 'q') + " dog",
                         small_e_acute + std::string(rest, 'Q') + tail + tail});
    }
    const std::string sentence = "The cat and DOG of a fox; tHe Cat, an end. ";
    for (size_t shift = 0; shift < 64; ++shift) {
        std::string content(shift, ' ');
        for (int i = 0; i < 6; ++i) content += sentence;
        cases.push_back({"sentences shifted by " + std::to_string(shift), "cat dog", content});
        cases.push_back({"sentences shifted by " + std::to_string(shift) + ", cut inside a block", "fox end",
                         content.substr(0, content.size() - 1 - shift % 29)});
    }
    cases.push_back({"words longer than a block", "cat " + std::string(70, 'z'),
                     std::string(200, 'q') + " cat " + std::string(70, 'Z') + " the dog " + std::string(129, 'y') +
                         " cat"});
    for (const Case& c : cases) {
        for (const uint64_t window_size : {1, 3}) {
            expect_internals_match(c.query, c.content, Language::English, c.name, window_size);
        }
    }
}

// A content of no more words than a window is not searched, and no query is analysed.
TEST(ContentScan, ShortContentIsNotSearched) {
    for (std::string_view content : {"", "  ,, ", "cat", "the cat"}) {
        ContentScan scan("cat", content, 2, 1, Language::English);
        scan.run();
        EXPECT_FALSE(scan.searched()) << content;
    }
}

// A window of one word is that word's bytes, whatever surrounds it.
TEST(ContentScan, WindowBytesOfEveryWord) {
    const std::vector<std::pair<std::string_view, std::vector<snippet::ByteSpan>>> cases = {
        {"x_y z", {{0, 3}, {4, 5}}},
        {"The of, AND!", {{0, 3}, {4, 6}, {8, 11}}},
    };
    for (const auto& [content, spans] : cases) {
        ContentScan scan("", content, 1, 1, Language::English);
        scan.run();
        const snippet::WindowLayout layout = scan.layout();
        std::vector<snippet::ByteSpan> windows;
        for (uint64_t w = 0; w < layout.size(); ++w) windows.push_back(scan.window_bytes(layout, w));
        EXPECT_EQ(windows, spans) << content;
    }
}

}  // namespace

namespace {

uint64_t word_count(std::string_view text) {
    uint64_t words = 0;
    snippet::analyse_text(text, snippet::RAW_PROFILE, [&](const snippet::AnalysedTerm&) { ++words; });
    return words;
}

// The bound lets a call skip segmentation, so it must never be below the true count.
// The recorder makes a term's list where the term first occurs and hands the lists over in term
// order, each beside its id: the scorer adds terms in that order. Contents of query terms only
// (t0 .. t11, every t_i t_i+1 a query pair), written as the ids in content order and met in every
// kind of order of first occurrence, against a model that collects each term's positions and
// pairs on its own.
struct RecorderCase {
    const char* name;
    std::vector<uint32_t> content;  // unigram ids in content order, one word a position, all kept
};

TEST(PostingsRecorder, HandsTheListsOverInTermOrder) {
    constexpr uint32_t TERMS = 12;
    std::vector<std::string> terms;
    for (uint32_t t = 0; t < TERMS; ++t) terms.push_back("t" + std::to_string(t));
    const snippet::QueryIndex index = snippet::build_query_index(terms);
    ASSERT_EQ(index.unigram_count(), TERMS);
    ASSERT_EQ(index.bigram_count, TERMS - 1);

    std::vector<RecorderCase> cases = {
        {"in term order", {0, 1, 2, 3, 0, 1}},
        {"reversed", {3, 2, 1, 0, 2, 3}},
        {"one cycle of three", {1, 2, 0, 1, 2}},
        {"two swaps", {1, 0, 3, 2, 0}},
        {"pairs met backwards", {10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1}},
        {"eight lists reversed", {7, 6, 5, 4, 3, 2, 1, 0, 7}},
        {"nine lists reversed", {8, 7, 6, 5, 4, 3, 2, 1, 0, 8}},
        {"twelve, two cycles", {5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 11, 10}},
    };
    std::mt19937_64 rng(31415);
    for (int round = 0; round < 40; ++round) {
        RecorderCase shuffled{"random", {}};
        const size_t length = 1 + rng() % 40;
        for (size_t i = 0; i < length; ++i) shuffled.content.push_back(uint32_t(rng() % TERMS));
        cases.push_back(shuffled);
    }
    for (const RecorderCase& c : cases) {
        std::vector<std::vector<uint64_t>> unigrams(TERMS);
        std::vector<std::vector<snippet::PositionPair>> bigrams(TERMS - 1);
        for (uint64_t p = 0; p < c.content.size(); ++p) {
            unigrams[c.content[p]].push_back(p);
            if (p > 0 && c.content[p] == c.content[p - 1] + 1) bigrams[c.content[p - 1]].push_back({p - 1, p});
        }
        std::vector<uint32_t> expected_unigram_ids;
        std::vector<std::vector<uint64_t>> expected_unigrams;
        for (uint32_t t = 0; t < TERMS; ++t) {
            if (unigrams[t].empty()) continue;
            expected_unigram_ids.push_back(t);
            expected_unigrams.push_back(unigrams[t]);
        }
        std::vector<uint32_t> expected_bigram_ids;
        std::vector<std::vector<snippet::PositionPair>> expected_bigrams;
        for (uint32_t g = 0; g + 1 < TERMS; ++g) {
            if (bigrams[g].empty()) continue;
            expected_bigram_ids.push_back(g);
            expected_bigrams.push_back(bigrams[g]);
        }

        snippet::PostingsRecorder recorder;
        recorder.start(index);
        uint64_t last_kept = 0;
        for (uint64_t p = 0; p < c.content.size(); ++p) last_kept = recorder.record(last_kept, true, c.content[p], p);
        recorder.finish();
        const auto unigram_ids = recorder.occurring_unigram_ids();
        const auto bigram_ids = recorder.occurring_bigram_ids();
        EXPECT_EQ(std::vector<uint32_t>(unigram_ids.begin(), unigram_ids.end()), expected_unigram_ids) << c.name;
        EXPECT_EQ(recorder.postings().unigram_positions, expected_unigrams) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(bigram_ids.begin(), bigram_ids.end()), expected_bigram_ids) << c.name;
        EXPECT_EQ(recorder.postings().bigram_occurrences, expected_bigrams) << c.name;
    }
}

TEST(WordCountBound, NeverBelowTheWordCount) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = random_text(rng, rng() % 60);
        const uint64_t words = word_count(text);
        ASSERT_GE(snippet::word_count_bound(text, UINT64_MAX), words) << text;
        // Stopping early still reports a value above the limit whenever the count is.
        const uint64_t limit = rng() % 40;
        if (words > limit) {
            ASSERT_GT(snippet::word_count_bound(text, limit), limit) << text;
        }
    }
    for (const char* name : {"english.txt", "german.txt", "russian.txt", "japanese.txt", "thai.txt"}) {
        const std::string text = read_corpus(name);
        EXPECT_GE(snippet::word_count_bound(text, UINT64_MAX), word_count(text)) << name;
    }
}

TEST(WordCountBound, CountsRunsAndNonAsciiCharacters) {
    const std::vector<std::pair<std::string_view, uint64_t>> cases = {
        {"", 0},
        {"  ,, $ ", 0},
        {"Hello, world!", 2},
        {"foo_bar 3.14 don't", 6},        // runs foo bar 3 14 don t: words are 3, the bound 6
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},  // two ideographs
        {"a\xC3\xA9" "b", 3},             // a, e acute, b: one word
    };
    for (const auto& [text, bound] : cases) EXPECT_EQ(snippet::word_count_bound(text, UINT64_MAX), bound) << text;
}

}  // namespace

namespace {

// The word-at-a-time count against a byte loop written from the definition, on random bytes of
// every value (the bound is defined on any bytes, valid UTF-8 or not) and every alignment.
TEST(WordCountBound, WordAtATimeMatchesByteLoop) {
    const auto plain = [](std::string_view text) {
        uint64_t bound = 0;
        bool previous = false;
        for (unsigned char b : text) {
            const bool alnum = std::isalnum(b) != 0 && b < 0x80;
            bound += (alnum && !previous) + (b >= 0xC0);
            previous = alnum;
        }
        return bound;
    };
    std::mt19937_64 rng(5);
    const std::string_view alphabet = "aZ09_ .,'@[`{/:\x7F\x80\xBF\xC0\xC3\xE2\xF0\xFF";
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 80, '\0');
        const bool any_byte = round % 2 == 0;
        for (char& c : text) c = any_byte ? char(rng()) : alphabet[rng() % alphabet.size()];
        ASSERT_EQ(snippet::word_count_bound(text, UINT64_MAX), plain(text)) << round;
    }
}

}  // namespace

namespace {

// Runs of short words outside ASCII take a loop of their own, entered at a word that opens with a
// three-byte character and left at the first word it does not take: a word of another kind, a
// word that lowercasing changes, a query term. Once entered it also takes the words of the
// alphabets that follow, stop words among them. The words below are of every kind it meets: the
// scripts without case in words of one character and of many, around the longest key; cased
// three-byte letters (which it must leave to lowercasing); two-byte words, stop words and their
// capitals; four-byte characters, kept and cased.
struct ScriptWord {
    std::string_view bytes;
    const char* what;
};

const std::vector<ScriptWord> SCRIPT_WORDS = {
    {"\xE6\x97\xA5", "ri (Han), a word of one character"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "nihongo (Han), three words"},
    {"\xE3\x81\xAE", "no (Hiragana)"},
    {"\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB", "fairu (Katakana, 12 bytes)"},
    {"\xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB",
     "opushonfairu (Katakana, 27 bytes, longer than a key)"},
    {"\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99", "fairu in half-width Katakana"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "hangugeo (Hangul, 9 bytes)"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\xEC\x9E\x85\xEB\x8B\x88",
     "hangugeoimni (Hangul, 15 bytes, the longest key)"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4", "hangugeoimnida (Hangul, 18 bytes)"},
    {"\xE0\xB8\x81\xE0\xB8\xB2", "Thai ka, sara aa"},
    {"\xEF\xBC\xA1", "fullwidth A, a cased three-byte letter of one character"},
    {"\xEF\xBD\x81", "fullwidth a"},
    {"\xEF\xBC\xA1\xEF\xBD\x82", "fullwidth Ab"},
    {"\xE1\xB8\x80", "A with ring below (U+1E00), cased"},
    {"\xE1\xB8\x81", "a with ring below (U+1E01)"},
    {"\xE2\x85\xAB", "Roman numeral twelve, which lowercases"},
    {"\xE1\xB2\x90", "Georgian Mtavruli capital an, which lowercases to three bytes"},
    {"\xE1\x83\x90", "Georgian an"},
    {"\xE2\x84\xAA", "Kelvin sign, which lowercases to one byte"},
    {"\xE1\x84\x80", "Hangul choseong kiyeok (U+1100), uncased under a lead of cased blocks"},
    {"\xED\x95\x9C" "a", "han and an ASCII letter, one word"},
    {"\xED\x95\x9C" "A", "han and an ASCII capital"},
    {"\xED\x95\x9C\xC3\x89", "han and E acute"},
    {"a\xED\x95\x9C", "an ASCII letter and han"},
    {"\xED\x95\x9C\xC3\xA9", "han and e acute"},
    {"\xED\x95\x9C\xD0\xBA", "han and Cyrillic ka"},
    {"\xED\x95\x9C\xEF\xBC\xA1", "han and fullwidth A"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\xEC\x9E\x85\xEF\xBD\x81", "hangugeoip and fullwidth a, 15 bytes"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\xEC\x9E\x85" "ab", "hangugeoip and ab, 14 bytes"},
    {"\xD0\xBA\xD0\xBE\xD1\x82", "kot (Cyrillic)"},
    {"\xD0\x9A\xD0\xBE\xD1\x82", "Kot"},
    {"\xD0\xB8", "i, a Russian stop word"},
    {"\xD0\x98", "I"},
    {"\xC3\xA9tait", "etait, a French stop word"},
    {"\xC3\x89TAIT", "ETAIT"},
    {"\xC3\xA0", "a grave, a French stop word"},
    {"\xC3\xBC" "ber", "ueber, a German stop word"},
    {"\xC3\x9C" "ber", "Ueber"},
    {"m\xC3\xA1s", "mas, a Spanish stop word"},
    {"\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", "logos (Greek)"},
    {"\xCE\x9B\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", "Logos"},
    {"\xF0\xA0\x80\x80", "U+20000, a four-byte ideograph"},
    {"\xF0\x90\x90\x80", "U+10400, a cased four-byte letter"},
    {"cat", "an ASCII word"},
    {"The", "an ASCII stop word"},
};

const std::vector<Language> SCRIPT_LANGUAGES = {Language::Generic, Language::Russian, Language::French,
                                                Language::German, Language::Spanish};

// Each word as the query, in a content where it follows every word of the table after an
// ideograph (so that the loop is running when it meets both), in every language.
TEST(ContentScanScriptRuns, EveryWordAsQueryAfterEveryOther) {
    for (const ScriptWord& query : SCRIPT_WORDS) {
        std::string content;
        for (const ScriptWord& other : SCRIPT_WORDS) {
            content += "\xE6\x97\xA5 ";  // ri
            content += other.bytes;
            content += " ";
            content += query.bytes;
            content += "\xE3\x80\x82";  // ideographic full stop
        }
        for (const Language language : SCRIPT_LANGUAGES) {
            expect_internals_match(query.bytes, content, language, query.what);
        }
    }
}

// Random runs of the table's words with and without separators between them, against the
// reference's internals and its final span, windows of several sizes.
TEST(ContentScanScriptRuns, RandomRunsMatchTheReference) {
    std::mt19937_64 rng(18);
    const std::vector<std::string_view> separators = {"", " ", " ", "\xE3\x80\x81", ", ", "\n"};  // ideographic comma
    const std::vector<uint64_t> window_sizes = {1, 2, 5, 50};
    for (int round = 0; round < 1500; ++round) {
        std::string content;
        for (size_t i = rng() % 80; i > 0; --i) {
            content += SCRIPT_WORDS[rng() % SCRIPT_WORDS.size()].bytes;
            content += separators[rng() % separators.size()];
        }
        std::string query;
        for (size_t i = 1 + rng() % 3; i > 0; --i) {
            query += SCRIPT_WORDS[rng() % SCRIPT_WORDS.size()].bytes;
            query += " ";
        }
        const Language language = SCRIPT_LANGUAGES[rng() % SCRIPT_LANGUAGES.size()];
        const uint64_t window_size = window_sizes[rng() % window_sizes.size()];
        const std::string what = "round " + std::to_string(round);
        expect_internals_match(query, content, language, what);
        ASSERT_EQ(snippet::select_best_window(query, content, window_size, 3, language),
                  two_pass_select(query, content, window_size, 3, language))
            << what;
    }
}

// The capital forms of the letters of the stop-word lists: ASCII, the Latin-1 letters with
// accents and the basic Cyrillic alphabet (a test's own table, from the code charts).
std::string upper_letters(std::string_view word, size_t characters) {
    std::string out;
    for (size_t i = 0; i < word.size();) {
        const auto lead = uint8_t(word[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string c(word.substr(i, length));
        if (characters > 0) {
            const auto second = length == 2 ? uint8_t(c[1]) : 0;
            if (length == 1) {
                c[0] = char(std::toupper(lead));
            } else if (lead == 0xC3 && second >= 0xA0 && second <= 0xBE && second != 0xB7) {
                c[1] = char(second - 0x20);  // a grave .. thorn, but the division sign
            } else if (lead == 0xD0 && second >= 0xB0) {
                c[1] = char(second - 0x20);  // a .. pe
            } else if (lead == 0xD1 && second < 0x90) {
                c = {char(0xD0), char(second + 0x20)};  // er .. ya
            } else if (lead == 0xD1) {
                c = {char(0xD0), char(second - 0x10)};  // io and the others of U+0450..U+045F
            }
            --characters;
        }
        out += c;
        i += length;
    }
    return out;
}

// Every entry of every stop-word list after an ideograph, as it is, capitalised, in capitals and
// with a letter after it: the loop, running when it meets the entry, must drop exactly what the
// reference drops.
TEST(ContentScanScriptRuns, EveryStopWordInEveryCaseAfterAnIdeograph) {
    for (const auto& [language, name] : STOP_WORD_LISTS) {
        const std::vector<std::string> entries = stop_word_entries(name);
        ASSERT_FALSE(entries.empty()) << name;
        std::string content;
        for (const std::string& entry : entries) {
            const std::string first_capital = upper_letters(entry, 1);
            const std::string capitals = upper_letters(entry, entry.size());
            for (const std::string& form : {entry, first_capital, capitals, entry + "q"}) {
                content += "\xE6\x97\xA5 ";  // ri
                content += form;
                content += " ";
            }
        }
        // Not the ideograph: a query term leaves the loop, and the entry after it would meet the
        // general step instead.
        const std::string query = entries.front() + " " + entries.back() + "q " + entries[entries.size() / 2];
        expect_internals_match(query, content, language, name);
    }
}

// A query of hundreds of ideographs, each a term: the loop's filter must pass every one of them
// (a term it rejected would never be found), in a content that holds them in another order.
TEST(ContentScanScriptRuns, EveryTermOfALongQueryPassesTheFilter) {
    std::string query;
    std::string content;
    constexpr char32_t FIRST = 0x4E00;  // the first CJK unified ideograph
    constexpr unsigned COUNT = 500;
    for (unsigned i = 0; i < COUNT; ++i) {
        const char32_t in_query = FIRST + i;
        const char32_t in_content = FIRST + (i * 7) % COUNT;
        for (const auto& [c, text] : {std::pair<char32_t, std::string*>{in_query, &query}, {in_content, &content}}) {
            *text += char(0xE0 | (c >> 12));
            *text += char(0x80 | ((c >> 6) & 0x3F));
            *text += char(0x80 | (c & 0x3F));
            *text += " ";
        }
    }
    expect_internals_match(query, content, Language::Generic, "ideographs");
}

}  // namespace
