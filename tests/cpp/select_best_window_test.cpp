#include "lib/select_best_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "bindings/language_names.hpp"
#include "lib/char_offsets.hpp"
#include "reference/bm25.hpp"

namespace snippet {

void PrintTo(const CharSpan& span, std::ostream* out) { *out << "(" << span.start << ", " << span.end << ")"; }

}  // namespace snippet

namespace {

using snippet::best_window_index;
using snippet::CharSpan;
using snippet::Language;
using snippet::select_best_window;

struct SelectCase {
    const char* name;
    std::string_view query;
    std::string_view content;
    uint64_t window_size;
    uint64_t stride;
    Language language;
    CharSpan expected;
};

TEST(SelectBestWindow, TableOfCases) {
    const std::vector<SelectCase> cases = {
        {"short content is returned whole", "zebra", "  Hello, world!  ", 50, 10, Language::English, {0, 17}},
        {"short content, empty query", "", "  Hello, world!  ", 50, 10, Language::English, {0, 17}},
        {"empty content", "cat", "", 1, 1, Language::English, {0, 0}},
        {"content without words", "cat", "  ,, $ ", 1, 1, Language::English, {0, 7}},
        // "h\u00E9llo world": whole content counted in characters
        {"whole content in characters", "x", "h\xC3\xA9llo world", 50, 10, Language::English, {0, 11}},
        {"exactly window_size words", "four", "one two three", 3, 10, Language::English, {0, 13}},
        {"one word more than window_size", "four", "one two three four", 3, 10, Language::English, {4, 18}},
        {"no match: first window, stride 1", "zzz", " alpha beta gamma.", 2, 1, Language::English, {1, 11}},
        {"no match: first window, stride 2", "zzz", " alpha beta gamma.", 2, 2, Language::English, {1, 11}},
        {"no match: first window, stride 100", "zzz", " alpha beta gamma.", 2, 100, Language::English, {1, 11}},
        {"empty query: first window", "", " alpha beta gamma.", 2, 1, Language::English, {1, 11}},
        {"stop-word query: first window", "the of", " alpha beta gamma.", 2, 1, Language::English, {1, 11}},
        // "\u00E9 b c d": the first word is one character in two bytes
        {"two-byte first character", "d", "\xC3\xA9 b c d", 1, 1, Language::Generic, {6, 7}},
        {"two-byte first character, wider window", "c", "\xC3\xA9 b c d", 2, 2, Language::Generic, {4, 7}},
        {"tie goes to the earlier window", "a", "a x a y", 1, 1, Language::Generic, {0, 1}},
        {"strictly better later window wins", "a", "x a y a", 1, 1, Language::Generic, {2, 3}},
        {"trailing punctuation excluded", "delta", "alpha beta. gamma delta!", 2, 1, Language::Generic, {12, 23}},
        {"leading quote and space excluded", "beta gamma", "alpha, \"beta gamma\" delta", 2, 1, Language::Generic, {8, 18}},
        {"stop words inside the window are included", "dog", "cat the of dog", 3, 1, Language::English, {4, 14}},
        {"case-insensitive match", "DOG", "cat bird Dog", 1, 1, Language::English, {9, 12}},
        {"bigram decides between equal unigram windows",
         "red fox",
         "fox red bird red fox",
         2, 1, Language::English, {13, 20}},
        {"window with fewer kept words wins", "x", "the x y the the z the the x", 3, 2, Language::English, {18, 27}},
    };
    for (const SelectCase& c : cases) {
        EXPECT_EQ(select_best_window(c.query, c.content, c.window_size, c.stride, c.language), c.expected) << c.name;
    }
}

// Contents longer than 32 bytes, where the characters are counted eight bytes at a time, with
// four-byte characters before the window, inside it and around it, at several alignments. The
// expected offsets are counted by hand: each four-byte character is one character.
TEST(SelectBestWindow, FourByteCharactersInLongContents) {
#define EMOJI "\xF0\x9F\x98\x80"   // U+1F600, a word of its own
#define LETTER "\xF0\x9D\x94\xB8"  // U+1D538, a letter
    const std::vector<SelectCase> cases = {
        // 12 emoji (48 bytes), then alpha 13-18, beta 19-23, gamma 24-29
        {"before the window", "gamma", EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI
         " alpha beta gamma", 2, 1, Language::English, {19, 29}},
        // nine words of three four-byte letters (117 bytes), then alpha 36-41, beta 42-46, gamma 47-52
        {"words of four-byte letters before the window", "gamma",
         LETTER LETTER LETTER " " LETTER LETTER LETTER " " LETTER LETTER LETTER " " LETTER LETTER LETTER " "
         LETTER LETTER LETTER " " LETTER LETTER LETTER " " LETTER LETTER LETTER " " LETTER LETTER LETTER " "
         LETTER LETTER LETTER " alpha beta gamma", 2, 1, Language::English, {42, 52}},
        // alpha 0-5, beta 6-10, a word of eight four-byte letters 11-19, gamma 20-25: the earlier of
        // the two windows with gamma
        {"inside the window", "gamma", "alpha beta " LETTER LETTER LETTER LETTER LETTER LETTER LETTER LETTER
         " gamma delta epsilon zeta eta", 2, 1, Language::English, {11, 25}},
        // two letters, then eight emoji starting one byte past an eight-byte edge: y at 14
        {"odd alignment", "y", LETTER LETTER " " EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI " x y", 1, 1,
         Language::English, {14, 15}},
        // no more words than the window: the whole content, ten letters, a space and six emoji
        {"whole content", "x", LETTER LETTER LETTER LETTER LETTER LETTER LETTER LETTER LETTER LETTER " "
         EMOJI EMOJI EMOJI EMOJI EMOJI EMOJI, 50, 10, Language::English, {0, 17}},
    };
#undef EMOJI
#undef LETTER
    for (const SelectCase& c : cases) {
        ASSERT_GT(c.content.size(), 32u) << c.name;
        EXPECT_EQ(select_best_window(c.query, c.content, c.window_size, c.stride, c.language), c.expected) << c.name;
    }
}

TEST(BestWindow, FirstStrictlyGreatestScore) {
    const std::vector<std::pair<std::vector<double>, uint64_t>> cases = {
        {{0.0, 0.0, 0.0}, 0}, {{1.0, 2.0, 2.0}, 1}, {{3.0, 1.0, 3.0}, 0},
        {{0.0, 0.5}, 1},      {{0.25}, 0},          {{0.1, 0.2, 0.30000000000000004, 0.3}, 2},
    };
    for (const auto& [scores, best] : cases) EXPECT_EQ(best_window_index(scores), best);
}

// An independent model of a call on texts assembled from known words: the test records every
// word's bytes and analysed form while it builds the text, so no segmenter is involved, and each
// window is scored straight from the definitions by looking at every word in it.
struct Word {
    std::string_view surface;
    std::string_view lowered;
    bool stop;  // in the English list
};

const std::vector<Word> VOCABULARY = {
    {"cat", "cat", false},       {"Cat", "cat", false},
    {"CAT", "cat", false},       {"dog", "dog", false},
    {"Dog", "dog", false},       {"bird", "bird", false},
    {"the", "the", true},        {"The", "the", true},
    {"and", "and", true},        {"of", "of", true},
    {"A", "a", true},            {"x_y", "x_y", false},
    {"don't", "don't", false},   {"3.14", "3.14", false},
    // "\u00E9t\u00E9" and "\u00C9T\u00C9"
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false},
};

// "\u2192" appears as an arrow separator.
const std::vector<std::string_view> SEPARATORS = {" ", "  ", ", ", ". ", " - ", " (", ") ", " \xE2\x86\x92 ", "! "};
const std::vector<std::string_view> EDGES = {"", "", " ", "\"", "  ", "."};

struct Text {
    std::string bytes;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    std::vector<const Word*> words;
};

Text random_text(std::mt19937_64& rng, size_t max_words) {
    Text text;
    const size_t count = rng() % (max_words + 1);
    text.bytes += EDGES[rng() % EDGES.size()];
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text.bytes += SEPARATORS[rng() % SEPARATORS.size()];
        const Word& word = VOCABULARY[rng() % VOCABULARY.size()];
        text.spans.emplace_back(text.bytes.size(), text.bytes.size() + word.surface.size());
        text.bytes += word.surface;
        text.words.push_back(&word);
    }
    text.bytes += EDGES[rng() % EDGES.size()];
    return text;
}

uint64_t characters(std::string_view bytes) {
    uint64_t count = 0;
    for (unsigned char b : bytes) count += (b & 0xC0) != 0x80;
    return count;
}

CharSpan reference_select(const Text& query, const Text& content, uint64_t size, uint64_t stride, bool english) {
    const uint64_t n = content.words.size();
    if (n <= size) return CharSpan{0, characters(content.bytes)};

    std::vector<std::string_view> query_terms;
    for (const Word* word : query.words) {
        if (!(english && word->stop)) query_terms.push_back(word->lowered);
    }
    std::vector<std::string_view> unigrams;
    for (std::string_view term : query_terms) {
        if (std::find(unigrams.begin(), unigrams.end(), term) == unigrams.end()) unigrams.push_back(term);
    }
    std::vector<std::pair<std::string_view, std::string_view>> bigrams;
    for (size_t i = 0; i + 1 < query_terms.size(); ++i) {
        const std::pair<std::string_view, std::string_view> pair{query_terms[i], query_terms[i + 1]};
        if (std::find(bigrams.begin(), bigrams.end(), pair) == bigrams.end()) bigrams.push_back(pair);
    }

    std::vector<uint64_t> kept;  // positions of kept content words
    for (uint64_t p = 0; p < n; ++p) {
        if (!(english && content.words[p]->stop)) kept.push_back(p);
    }

    std::vector<uint64_t> starts;
    const uint64_t last = n - size;
    for (uint64_t s = 0; s <= last; s += stride) starts.push_back(s);
    if (starts.back() != last) starts.push_back(last);
    const size_t w_count = starts.size();
    const auto inside = [&](size_t w, uint64_t p) { return p >= starts[w] && p < starts[w] + size; };

    std::vector<uint64_t> dl(w_count, 0);
    for (size_t w = 0; w < w_count; ++w) {
        for (uint64_t p : kept) dl[w] += inside(w, p);
    }
    snippet::reference::Scorer scorer(std::move(dl));
    for (std::string_view term : unigrams) {
        std::vector<uint64_t> tf(w_count, 0);
        for (size_t w = 0; w < w_count; ++w) {
            for (uint64_t p : kept) tf[w] += inside(w, p) && content.words[p]->lowered == term;
        }
        scorer.add_unigram(tf);
    }
    for (const auto& [first, second] : bigrams) {
        std::vector<uint64_t> tf(w_count, 0);
        for (size_t w = 0; w < w_count; ++w) {
            for (size_t i = 0; i + 1 < kept.size(); ++i) {
                tf[w] += inside(w, kept[i]) && inside(w, kept[i + 1]) && content.words[kept[i]]->lowered == first &&
                         content.words[kept[i + 1]]->lowered == second;
            }
        }
        scorer.add_bigram(tf);
    }
    const std::vector<double>& scores = scorer.scores();

    size_t best = 0;
    for (size_t w = 1; w < w_count; ++w) {
        if (scores[w] > scores[best]) best = w;
    }
    const uint64_t byte_start = content.spans[starts[best]].first;
    const uint64_t byte_end = content.spans[starts[best] + size - 1].second;
    const uint64_t start = characters(std::string_view(content.bytes).substr(0, byte_start));
    return CharSpan{start, start + characters(std::string_view(content.bytes).substr(byte_start, byte_end - byte_start))};
}

TEST(SelectBestWindow, MatchesABruteForceReferenceOnRandomTexts) {
    std::mt19937_64 rng(1234567);
    for (int round = 0; round < 4000; ++round) {
        const Text query = random_text(rng, 5);
        const Text content = random_text(rng, 40);
        const uint64_t size = 1 + rng() % 12;
        const uint64_t stride = 1 + rng() % 15;
        const bool english = rng() % 4 != 0;
        const Language language = english ? Language::English : Language::Generic;
        ASSERT_EQ(select_best_window(query.bytes, content.bytes, size, stride, language),
                  reference_select(query, content, size, stride, english))
            << "query \"" << query.bytes << "\" content \"" << content.bytes << "\" size " << size << " stride "
            << stride << (english ? " english" : " generic");
    }
}

// The words given, one space apart, then spaces up to `size` bytes.
Text text_of(const std::vector<std::string_view>& surfaces, size_t size = 0) {
    Text text;
    for (std::string_view surface : surfaces) {
        const auto word = std::find_if(VOCABULARY.begin(), VOCABULARY.end(),
                                       [&](const Word& w) { return w.surface == surface; });
        if (!text.bytes.empty()) text.bytes += ' ';
        text.spans.emplace_back(text.bytes.size(), text.bytes.size() + word->surface.size());
        text.bytes += word->surface;
        text.words.push_back(&*word);
    }
    if (text.bytes.size() < size) text.bytes.append(size - text.bytes.size(), ' ');
    return text;
}

// A thread keeps the index of its last short query for the next call with the same one: calls
// that repeat a query, or change it to one of the same terms in other bytes, to a prefix or an
// extension of it, to the same bytes in a language with other stop words, or to one too long to
// be kept, each against the reference; contents of one window come between them too.
TEST(SelectBestWindow, CallsThatRepeatOrChangeTheQueryMatchTheReference) {
    std::vector<std::string_view> long_words;
    while (long_words.size() < 64) long_words.push_back(long_words.size() % 2 == 0 ? "cat" : "bird");
    const std::vector<Text> queries = {
        text_of({"cat", "dog"}),
        text_of({"CAT", "Dog"}),
        text_of({"cat"}),
        text_of({"cat", "dog", "bird"}),
        text_of({"the", "cat", "of"}),
        text_of({}),
        text_of({"dog", "cat"}, 256),      // the longest kept query
        text_of({"dog", "cat"}, 257),      // one byte too long
        text_of(long_words),               // long, of other terms
    };
    ASSERT_EQ(queries[6].bytes.size(), 256u);
    ASSERT_GT(queries[8].bytes.size(), 256u);
    std::mt19937_64 rng(24681357);
    size_t query = 0;
    bool english = true;
    for (int round = 0; round < 3000; ++round) {
        // The same query half the time, and then now and again in the other language.
        if (rng() % 2 == 0) {
            query = rng() % queries.size();
            english = rng() % 4 != 0;
        } else if (rng() % 4 == 0) {
            english = !english;
        }
        const Text content = random_text(rng, rng() % 8 == 0 ? 4 : 40);
        const uint64_t size = 1 + rng() % 12;
        const uint64_t stride = 1 + rng() % 15;
        ASSERT_EQ(select_best_window(queries[query].bytes, content.bytes, size, stride,
                                     english ? Language::English : Language::Generic),
                  reference_select(queries[query], content, size, stride, english))
            << "round " << round << ": query \"" << queries[query].bytes << "\" content \"" << content.bytes
            << "\" size " << size << " stride " << stride << (english ? " english" : " generic");
    }
}

// Contents of about the words whose kept bits the scan holds in place (1,024, less the room it
// keeps ahead of its position), of the window and stride of most calls and of a few others,
// against the reference.
TEST(SelectBestWindow, ContentsAroundTheBitmapHeldInPlace) {
    std::mt19937_64 rng(97531);
    std::vector<std::string_view> surfaces;
    for (size_t words = 760; words <= 1100; words += 17) {
        surfaces.clear();
        for (size_t i = 0; i < words; ++i) surfaces.push_back(VOCABULARY[rng() % VOCABULARY.size()].surface);
        const Text content = text_of(surfaces);
        const Text query = random_text(rng, 4);
        for (const auto& [size, stride] : std::vector<std::pair<uint64_t, uint64_t>>{{50, 10}, {7, 3}, {130, 1}}) {
            const bool english = rng() % 4 != 0;
            ASSERT_EQ(select_best_window(query.bytes, content.bytes, size, stride,
                                         english ? Language::English : Language::Generic),
                      reference_select(query, content, size, stride, english))
                << words << " words, query \"" << query.bytes << "\" size " << size << " stride " << stride
                << (english ? " english" : " generic");
        }
    }
}

// Calls of up to a few hundred words, where the per-call storage starts in place or with a little
// room, against the reference: each row aims at one such threshold with its query length, content
// length, window sizes and strides.
struct StorageRow {
    const char* name;
    size_t query_words;    // at most
    size_t content_words;  // at most
    uint64_t first_size;   // window sizes first_size .. first_size + sizes - 1
    uint64_t sizes;
    uint64_t strides;  // strides 1 .. strides
};

TEST(SelectBestWindow, MatchesTheReferenceAroundTheInPlaceStorage) {
    const std::vector<StorageRow> rows = {
        // More occurring unigram and bigram lists than get room up front, and terms that occur
        // more often than a list's first room.
        {"long queries", 24, 120, 1, 12, 15},
        // Windows of about the in-place ring's size (64 words).
        {"ring of about 64", 8, 160, 60, 10, 15},
        // About as many window edges as are held in place (32).
        {"edges of about 32", 8, 160, 2, 60, 4},
        // About 64 edges, and terms that occur about sixteen times.
        {"edges of about 64", 8, 300, 2, 60, 4},
        {"terms past sixteen occurrences", 24, 400, 1, 12, 15},
    };
    std::mt19937_64 rng(7654321);
    for (const StorageRow& row : rows) {
        for (int round = 0; round < 200; ++round) {
            const Text query = random_text(rng, row.query_words);
            const Text content = random_text(rng, row.content_words);
            const uint64_t size = row.first_size + rng() % row.sizes;
            const uint64_t stride = 1 + rng() % row.strides;
            const bool english = rng() % 4 != 0;
            const CharSpan expected = reference_select(query, content, size, stride, english);
            ASSERT_EQ(select_best_window(query.bytes, content.bytes, size, stride,
                                         english ? Language::English : Language::Generic),
                      expected)
                << row.name << ": query \"" << query.bytes << "\" content \"" << content.bytes << "\" size " << size
                << " stride " << stride << (english ? " english" : " generic");
        }
    }
}

// When the content has no more words than a window, the whole text is the answer whatever the
// query; one window fewer switches to choosing among the words.
TEST(SelectBestWindow, ShortContentIgnoresTheQuery) {
    const std::string content = "  Hello, world!  ";
    std::string query;
    for (int i = 0; i < 1000; ++i) query += "hello world ";
    for (uint64_t size : {2u, 3u, 50u}) {
        EXPECT_EQ(select_best_window(query, content, size, 1, Language::English), (CharSpan{0, 17})) << size;
    }
    EXPECT_EQ(select_best_window("world", content, 1, 1, Language::English), (CharSpan{9, 14}));
}

// A content of `words` random words padded with spaces to exactly `bytes` bytes (when the words
// and one space between each pair fit), the padding spread over the gaps and both ends.
Text padded_text(std::mt19937_64& rng, size_t words, size_t bytes) {
    std::vector<const Word*> chosen;
    size_t used = 0;
    for (size_t i = 0; i < words; ++i) {
        chosen.push_back(&VOCABULARY[rng() % VOCABULARY.size()]);
        used += chosen.back()->surface.size() + (i > 0 ? 1 : 0);
    }
    std::vector<size_t> gaps(words + 1, 0);  // extra spaces before word i, and after the last
    for (size_t extra = bytes > used ? bytes - used : 0; extra > 0; --extra) ++gaps[rng() % gaps.size()];
    Text text;
    for (size_t i = 0; i < words; ++i) {
        text.bytes.append(gaps[i] + (i > 0 ? 1 : 0), ' ');
        text.spans.emplace_back(text.bytes.size(), text.bytes.size() + chosen[i]->surface.size());
        text.bytes += chosen[i]->surface;
        text.words.push_back(chosen[i]);
    }
    text.bytes.append(gaps[words], ' ');
    return text;
}

// The word-count bound is taken only for contents of fewer than 16 bytes per window word (plus
// one); at and past that length the scan alone decides whether the content is one window. Contents
// of one window and of one word more, one byte either side of that length, against the reference.
TEST(SelectBestWindow, ContentsAroundTheLengthThatSkipsTheWordCountBound) {
    constexpr uint64_t BYTES_PER_WORD = 16;
    std::mt19937_64 rng(24680);
    for (const uint64_t size : {1u, 2u, 7u, 50u, 64u}) {
        const uint64_t threshold = BYTES_PER_WORD * (size + 1);
        for (const uint64_t words : {uint64_t(0), size - 1, size, size + 1, 2 * size + 3}) {
            for (const uint64_t bytes : {threshold - 1, threshold, threshold + 1}) {
                for (int round = 0; round < 8; ++round) {
                    const Text query = random_text(rng, 5);
                    const Text content = padded_text(rng, size_t(words), size_t(bytes));
                    ASSERT_EQ(content.bytes.size(), bytes);
                    const uint64_t stride = 1 + rng() % 4;
                    const bool english = rng() % 4 != 0;
                    ASSERT_EQ(select_best_window(query.bytes, content.bytes, size, stride,
                                                 english ? Language::English : Language::Generic),
                              reference_select(query, content, size, stride, english))
                        << "size " << size << " words " << words << " bytes " << bytes << " stride " << stride
                        << " query \"" << query.bytes << "\" content \"" << content.bytes << "\"";
                }
            }
        }
    }
}

// The scores of up to 64 windows are kept in place and more on the heap: contents whose layouts
// have about that many windows, in several shapes, against the reference.
TEST(SelectBestWindow, AboutAsManyWindowsAsAreScoredInPlace) {
    constexpr uint64_t IN_PLACE = 64;
    const auto window_count = [](uint64_t words, uint64_t size, uint64_t stride) {
        const uint64_t last = words - size;
        return last / stride + 1 + (last % stride != 0 ? 1 : 0);
    };
    std::mt19937_64 rng(97531);
    for (const uint64_t size : {1u, 4u, 50u}) {
        for (const uint64_t stride : {1u, 2u, 3u, 10u}) {
            for (uint64_t words = size + 1; words <= size + stride * (IN_PLACE + 2); ++words) {
                const uint64_t windows = window_count(words, size, stride);
                if (windows + 2 < IN_PLACE || windows > IN_PLACE + 2) continue;
                for (int round = 0; round < 3; ++round) {
                    const Text query = random_text(rng, 5);
                    const Text content = padded_text(rng, size_t(words), 0);
                    const bool english = rng() % 4 != 0;
                    ASSERT_EQ(select_best_window(query.bytes, content.bytes, size, stride,
                                                 english ? Language::English : Language::Generic),
                              reference_select(query, content, size, stride, english))
                        << windows << " windows, size " << size << " stride " << stride << " query \"" << query.bytes
                        << "\" content \"" << content.bytes << "\"";
                }
            }
        }
    }
}

// One word per list that is an entry of that list and of no other. Asked by its own language's name
// it leaves the query without a term, so every window scores 0 and the first one wins; asked by
// any other name it is a query term, and its own window wins. So a name that selects another
// list, or a list stored under another language's value, changes an answer here.
struct OwnStopWord {
    std::string_view language;
    std::string_view word;
};

const OwnStopWord OWN_STOP_WORDS[] = {
    {"danish", "anden"},      {"dutch", "altijd"},    {"english", "into"},     {"finnish", "heille"},
    {"french", "aurais"},     {"german", "allem"},    {"hungarian", "ahogy"},  {"italian", "abbiamo"},
    {"norwegian", "begge"},   {"portuguese", "aquilo"},
    {"russian", "\xD0\xB1\xD0\xBE\xD0\xBB\xD0\xB5\xD0\xB5"},  // bolee, Cyrillic
    {"spanish", "contra"},    {"swedish", "blivit"},
};

TEST(SelectBestWindow, EachLanguageNameSelectsItsOwnList) {
    ASSERT_EQ(std::size(OWN_STOP_WORDS) + 1, snippet::LANGUAGE_COUNT) << "one word per list";
    for (const OwnStopWord& own : OWN_STOP_WORDS) {
        SCOPED_TRACE(own.language);
        const std::string content = "filler filler filler " + std::string(own.word) + " end";
        const CharSpan first_word{0, 6};
        const CharSpan own_word{21, 21 + snippet::utf8::count_scalar_values(own.word)};
        for (const snippet::LanguageName& name : snippet::LANGUAGE_NAMES) {
            const std::optional<Language> language = snippet::find_language(name.name);
            ASSERT_TRUE(language.has_value()) << name.name;
            const CharSpan expected = name.name == own.language ? first_word : own_word;
            EXPECT_EQ(select_best_window(own.word, content, 1, 1, *language), expected) << "asked as " << name.name;
        }
    }
}

}  // namespace
