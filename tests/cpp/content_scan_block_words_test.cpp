// The content scan's words read off the block lane's masks and searched in registers, against the
// list-based reference (reference/two_pass.hpp): the kept bits, every query term's positions and
// pairs, every window's bytes and the final span.
//
// Once the search has started, a block's words take the scan's in-register loop, words of the
// other lanes queue in the batch, and blocks after them join the queue until a full batch of
// block words alone hands them back. The texts below are ASCII prose with a word of another lane
// (a word with an accent) every `spacing` words, so that the loops change at every distance
// around the batch (128 words); with words longer than a key, query terms, terms that only the
// filter lets through, stop words in every case, and windows that start the search before, inside
// and after the first batch. Long texts take the kept bits' room past several growths and the
// window edges past several hand-overs; texts that end right before an unreadable page prove
// that no key is loaded past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "guarded_texts.hpp"
#include "lib/content_scan.hpp"
#include "lib/select_best_window.hpp"
#include "reference/two_pass.hpp"
#include "scan_internals.hpp"

namespace {

using snippet::ByteSpan;
using snippet::ContentScan;
using snippet::Language;

// Words of a block: stop words in three cases, kept words, query terms, words of 15 to 17 bytes
// around the longest key, and words joined by marks and "_".
const std::vector<std::string_view> ASCII_WORDS = {
    "the", "The", "THE", "of", "and", "a", "is", "free", "Free", "software", "SOFTWARE", "license",
    "cat", "dog", "Dog", "program", "file", "abcdefghijklmno", "Abcdefghijklmnop", "abcdefghijklmnopq",
    "Internationalization", "don't", "3.14", "x_y", "e.g", "1,000", "zz", "q",
};
const std::vector<std::string_view> SEPARATORS = {" ", " ", " ", ", ", ". ", "\n", " - ", "; "};
// Words that leave the block lane: an accent, a capital with an accent, an ideograph.
const std::vector<std::string_view> OTHER_LANE_WORDS = {
    "caf\xC3\xA9",           // cafe with an acute accent
    "\xC3\x89t\xC3\xA9",     // ETE with acute accents
    "\xE6\x97\xA5",          // an ideograph
};

std::string prose(std::mt19937_64& rng, size_t words, size_t spacing) {
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        if (spacing != 0 && i % spacing == spacing - 1) {
            text += OTHER_LANE_WORDS[rng() % OTHER_LANE_WORDS.size()];
        } else {
            text += ASCII_WORDS[rng() % ASCII_WORDS.size()];
        }
        text += SEPARATORS[rng() % SEPARATORS.size()];
    }
    return text;
}

void expect_scan_matches(std::string_view query, std::string_view content, Language language, uint64_t window_size,
                         uint64_t stride, const std::string& what) {
    ContentScan scan(query, content, window_size, stride, language);
    scan.run();
    const std::vector<ByteSpan> tokens = snippet::reference::source_tokens(content);
    ASSERT_EQ(scan.searched(), tokens.size() > window_size) << what;
    ASSERT_EQ(snippet::select_best_window(query, content, window_size, stride, language),
              snippet::reference::select(query, content, window_size, stride, language))
        << what;
    if (!scan.searched()) return;
    ASSERT_EQ(scan.token_count(), tokens.size()) << what;
    ASSERT_EQ(snippet::testing::scan_internals(scan), snippet::reference::content_postings(query, content, language))
        << what;
    const snippet::WindowLayout layout = scan.layout();
    const std::vector<uint64_t> starts = snippet::reference::window_starts(tokens.size(), window_size, stride);
    ASSERT_EQ(layout.size(), starts.size()) << what;
    for (uint64_t w = 0; w < layout.size(); ++w) {
        const ByteSpan expected{tokens[size_t(starts[w])].start, tokens[size_t(starts[w] + window_size - 1)].end};
        ASSERT_EQ(scan.window_bytes(layout, w), expected) << what << ", window " << w;
    }
}

struct Query {
    std::string_view text;
    Language language;
};

// Terms of the prose; terms of no word of it, which the filter mostly but not always rules out
// (a query of many terms of one length sets many of that length's bits); no term at all; a stop
// word alone; and a language without a stop-word list.
const std::vector<Query> QUERIES = {
    {"free software license", Language::English},
    {"cat dog abcdefghijklmno", Language::English},
    {"internationalization x_y don't 3.14", Language::English},
    {"aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp rrr sss uuu vvv www yyy", Language::English},
    {"bca cab abc acb bac cba dgo odg gdo ogd tac tca act atc cta", Language::English},
    {"", Language::English},
    {"the", Language::English},
    {"free software the cat", Language::Generic},
    {"caf\xC3\xA9 dog", Language::French},
};

struct Layout {
    uint64_t window_size;
    uint64_t stride;
};

TEST(ContentScanBlockWords, ProseWithOtherLanesAtEveryDistanceMatchesTheReference) {
    const std::vector<size_t> spacings = {0, 1, 2, 5, 31, 127, 128, 129, 200, 300};
    const std::vector<Layout> layouts = {{1, 1}, {3, 7}, {50, 10}, {127, 64}, {128, 1}, {129, 3}, {500, 1000}};
    std::mt19937_64 rng(1903);
    for (const size_t spacing : spacings) {
        for (const Query& query : QUERIES) {
            const Layout layout = layouts[rng() % layouts.size()];
            const std::string content = prose(rng, 1500, spacing);
            const std::string what = "spacing " + std::to_string(spacing) + ", query \"" + std::string(query.text) +
                                     "\", window " + std::to_string(layout.window_size) + ", stride " +
                                     std::to_string(layout.stride);
            expect_scan_matches(query.text, content, query.language, layout.window_size, layout.stride, what);
        }
    }
}

// Tens of thousands of words: the kept bits' room grows many times while the search is open, the
// spans go to the window edges many times, and the batch is cut inside blocks at every offset.
TEST(ContentScanBlockWords, LongProseMatchesTheReference) {
    std::mt19937_64 rng(77);
    for (const size_t spacing : {size_t(0), size_t(129), size_t(1000)}) {
        const std::string content = prose(rng, 40000, spacing);
        for (const Layout layout : {Layout{50, 10}, Layout{1, 1}, Layout{1000, 333}}) {
            expect_scan_matches("free software license", content, Language::English, layout.window_size,
                                layout.stride, "spacing " + std::to_string(spacing) + ", window " +
                                                   std::to_string(layout.window_size));
        }
    }
}

// A small call's text, whose words are mostly searched as batches (the first batch, or the held
// words of a window larger than it): the plain-word loop stops at a kept word that the filter lets
// through, which is then looked up on the spot. One word of the list below stands at every place
// of a text of plain words, so that it is the first word, the last, a word before and after a word
// of another lane, next to a query term (a pair), within and past the first batch, and among the
// last words, which are not loaded in place. The words: terms in three cases, a term the filter
// alone lets through (the query of many terms of one length), a stop word, a word longer than a
// key, a word of another lane.
TEST(ContentScanBlockWords, AWordAtEveryPlaceOfASmallTextMatchesTheReference) {
    const std::vector<std::string_view> placed = {"software", "SOFTWARE", "Free", "license", "bac", "abc",
                                                  "the", "abcdefghijklmnopq", "caf\xC3\xA9"};
    const std::vector<Query> queries = {
        {"free software license", Language::English},
        {"bca cab abc acb bac cba dgo odg gdo ogd tac tca act atc cta", Language::English},
        {"software free", Language::Generic},
    };
    const std::vector<Layout> layouts = {{1, 1}, {50, 10}, {128, 1}, {200, 7}};
    // Plain words around it: kept and stop words, a term and a word that starts a pair with it.
    const std::vector<std::string_view> around = {"the", "cat", "free", "of", "dog", "program", "a", "file"};
    constexpr size_t WORDS = 150;
    for (const std::string_view word : placed) {
        for (size_t at = 0; at < WORDS; ++at) {
            std::string content;
            for (size_t i = 0; i < WORDS; ++i) {
                content += i == at ? word : around[(i * 7 + at) % around.size()];
                if (i + 1 < WORDS) content += i % 11 == 10 ? ". " : " ";
            }
            for (const Query& query : queries) {
                for (const Layout layout : layouts) {
                    const std::string what = std::string(word) + " at " + std::to_string(at) + ", query \"" +
                                             std::string(query.text) + "\", window " +
                                             std::to_string(layout.window_size);
                    expect_scan_matches(query.text, content, query.language, layout.window_size, layout.stride,
                                        what);
                }
            }
        }
    }
}

// The word past the first window, which proves the general case, at every place of the first
// batch and past it: every window size up to past a batch, on texts of a few more words than the
// window and of a few batches, whose word past the window is a term, a word of another lane, a
// stop word or a word in the middle of a block; and windows that no word count passes.
TEST(ContentScanBlockWords, EveryWindowSizeUpToPastABatchMatchesTheReference) {
    const std::vector<std::string_view> vocabulary = {"the", "free", "Software", "cat", "license", "of", "dog",
                                                      "caf\xC3\xA9", "a", "program"};
    std::mt19937_64 rng(129);
    for (uint64_t window_size = 1; window_size <= 131; ++window_size) {
        for (const uint64_t extra : {uint64_t(1), uint64_t(2), uint64_t(7), uint64_t(300)}) {
            std::string content;
            for (uint64_t i = 0; i < window_size + extra; ++i) {
                content += vocabulary[rng() % vocabulary.size()];
                content += i % 5 == 4 ? ", " : " ";
            }
            const std::string what = "window " + std::to_string(window_size) + ", " +
                                     std::to_string(window_size + extra) + " words";
            expect_scan_matches("free software license", content, Language::English, window_size, 1 + window_size % 4,
                                what);
        }
    }
    // Windows of which no word count is past.
    const std::string content = prose(rng, 400, 0);
    for (const uint64_t window_size : {UINT64_MAX, UINT64_MAX - 1, uint64_t(1) << 63}) {
        expect_scan_matches("free software license", content, Language::English, window_size, 1,
                            "window " + std::to_string(window_size));
    }
}

#ifdef SNIPPET_HAVE_GUARD_PAGES
// The last words of a text, within a key's load of its end: the texts end right before an
// unreadable page, and a word of every length of the list starts at every distance up to a key's
// load and more from the end, after enough prose for the search to have started (more than a
// batch), so that a key loaded in place past the end would fault.
TEST(ContentScanBlockWords, WordsNearTheEndBeforeAnUnreadablePage) {
    snippet::GuardedTexts guarded;
    ASSERT_TRUE(guarded.ready());
    std::mt19937_64 rng(5);
    for (const size_t spacing : {size_t(0), size_t(40)}) {
        for (const std::string_view word : ASCII_WORDS) {
            for (size_t gap = 1; gap <= snippet::SHORT_TERM_LOAD_BYTES + 2; ++gap) {
                const std::string text = prose(rng, 200, spacing) + std::string(word) + std::string(gap, ' ') + "q";
                ASSERT_LE(text.size(), size_t(4096));
                const std::string_view content = guarded.place(text);
                expect_scan_matches("free software license", content, Language::English, 3, 2,
                                    std::string(word) + " then " + std::to_string(gap) + " spaces and a word, spacing " +
                                        std::to_string(spacing));
            }
        }
    }
}
#endif

}  // namespace
