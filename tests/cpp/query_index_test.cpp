#include "lib/query_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analyze/analyze.hpp"
#include "lib/content_scan.hpp"
#include "scan_internals.hpp"

namespace snippet {

// Readable failure messages for the pair lists.
void PrintTo(const PositionPair& pair, std::ostream* out) { *out << "(" << pair.first << ", " << pair.second << ")"; }

}  // namespace snippet

namespace {

using snippet::ByteSpan;
using snippet::index_query;
using snippet::Language;
using snippet::PositionPair;
using snippet::QueryIndex;

using Bigram = std::tuple<std::string, std::string, uint64_t>;

std::vector<std::string> unigrams_by_id(const QueryIndex& index) {
    std::vector<std::string> terms;
    std::array<char, snippet::SHORT_TERM_LOAD_BYTES> buffer;
    for (uint32_t id = 0; id < index.unigram_count(); ++id) {
        terms.emplace_back(index.term(id, buffer));
        EXPECT_EQ(index.find(terms.back()), id) << terms.back();
    }
    return terms;
}

std::vector<Bigram> bigrams_by_id(const QueryIndex& index) {
    const std::vector<std::string> terms = unigrams_by_id(index);
    std::vector<Bigram> bigrams;
    index.for_each_bigram([&](uint32_t first, uint32_t second, uint32_t id) {
        EXPECT_EQ(index.find_bigram(first, second), id);
        bigrams.emplace_back(terms.at(first), terms.at(second), id);
    });
    std::sort(bigrams.begin(), bigrams.end(),
              [](const Bigram& a, const Bigram& b) { return std::get<2>(a) < std::get<2>(b); });
    return bigrams;
}

struct QueryCase {
    const char* name;
    std::string_view query;
    Language language;
    std::vector<std::string> unigrams;  // in id order
    std::vector<Bigram> bigrams;        // in id order
};

TEST(QueryIndex, TableOfQueries) {
    const std::vector<QueryCase> cases = {
        {"stop word dropped", "the cat", Language::English, {"cat"}, {}},
        {"repeated pair indexed once",
         "new york new york",
         Language::English,
         {"new", "york"},
         {{"new", "york", 0}, {"york", "new", 1}}},
        {"case folded into one term", "Cat CAT cat", Language::English, {"cat"}, {{"cat", "cat", 0}}},
        {"only stop words", "The AND of", Language::English, {}, {}},
        {"empty query", "", Language::English, {}, {}},
        {"symbols only", "$ + -- !", Language::English, {}, {}},
        {"generic keeps stop words", "the cat", Language::Generic, {"the", "cat"}, {{"the", "cat", 0}}},
        {"pair across a dropped word", "big the dog", Language::English, {"big", "dog"}, {{"big", "dog", 0}}},
        {"one first term, several seconds",
         "a b a c a b",
         Language::Generic,
         {"a", "b", "c"},
         {{"a", "b", 0}, {"b", "a", 1}, {"a", "c", 2}, {"c", "a", 3}}},
        {"single term", "Zebra", Language::English, {"zebra"}, {}},
    };
    for (const QueryCase& c : cases) {
        const QueryIndex index = index_query(c.query, c.language);
        EXPECT_EQ(unigrams_by_id(index), c.unigrams) << c.name;
        EXPECT_EQ(bigrams_by_id(index), c.bigrams) << c.name;
        EXPECT_EQ(index.bigram_count, c.bigrams.size()) << c.name;
        EXPECT_EQ(index.unigram_count(), c.unigrams.size()) << c.name;
    }
}

// The content pass tries a word pair only after a word that starts a bigram, so that flag must be
// set for every first term and for no other term.
TEST(QueryIndex, AnEmptyViewWithoutAPointerIsAnEmptyQuery) {
    // std::string_view{} has a null data pointer; the sanitized run would flag copying from it.
    EXPECT_EQ(index_query(std::string_view{}, Language::English).unigram_count(), 0u);
}

TEST(QueryIndex, UnigramsKnowWhetherTheyStartABigram) {
    const QueryIndex index = index_query("a b a c d", Language::Generic);
    const std::map<std::string, bool> starts = {{"a", true}, {"b", true}, {"c", true}, {"d", false}};
    for (const auto& [term, expected] : starts) {
        const uint32_t id = index.find(term);
        ASSERT_NE(id, QueryIndex::NONE) << term;
        EXPECT_EQ(index.starts_bigram(id), expected) << term;
    }
    EXPECT_EQ(index.find("e"), QueryIndex::NONE);
    EXPECT_EQ(index.find_bigram(index.find("a"), index.find("d")), QueryIndex::NONE);
}

TEST(QueryIndex, SurvivesAMove) {
    QueryIndex built = index_query("red fox red", Language::English);
    const QueryIndex moved = std::move(built);
    const uint32_t red = moved.find("red");
    ASSERT_NE(red, QueryIndex::NONE);
    EXPECT_TRUE(moved.starts_bigram(red));
    snippet::ContentScan scan("", "Red fox", 1, 1, Language::English, &moved);
    scan.run();
    EXPECT_EQ(snippet::testing::scan_internals(scan).bigrams,
              (std::vector<std::vector<snippet::reference::Pair>>{{{0, 1}}, {}}));
}

// Terms longer than a short key live in the arena and are found by their bytes, beside short ones
// that share their first bytes.
TEST(QueryIndex, LongAndShortTermsSideBySide) {
    const std::string long_term(40, 'x');
    const std::string other_long = long_term + "y";
    const QueryIndex index = snippet::build_query_index({long_term, "xxxx", other_long, long_term, "xxxxxxxxxxxxxxx"});
    EXPECT_EQ(unigrams_by_id(index), (std::vector<std::string>{long_term, "xxxx", other_long, "xxxxxxxxxxxxxxx"}));
    EXPECT_EQ(index.find(std::string(39, 'x')), QueryIndex::NONE);
    EXPECT_EQ(index.find(std::string(16, 'x')), QueryIndex::NONE);
    EXPECT_EQ(index.bigram_count, 4u);
}

// An independent model of the whole query and content side: texts made of ASCII words separated by
// spaces and punctuation are split, lowercased and filtered here directly, and the postings are
// derived from their definitions (every kept position; every consecutive pair of kept words that
// forms a query pair).
struct Model {
    std::vector<std::string> unigrams;
    std::vector<std::pair<std::string, std::string>> bigrams;
    std::vector<uint64_t> term_positions;
    std::vector<std::vector<uint64_t>> unigram_positions;
    std::vector<std::vector<PositionPair>> bigram_occurrences;
};

const std::set<std::string> MODEL_STOP_WORDS = {"the", "and", "of", "a"};

std::vector<std::pair<uint64_t, std::string>> kept_words(std::string_view text) {
    std::vector<std::pair<uint64_t, std::string>> kept;
    uint64_t position = 0;
    std::string word;
    const auto flush = [&] {
        if (word.empty()) return;
        if (!MODEL_STOP_WORDS.count(word)) kept.emplace_back(position, word);
        ++position;
        word.clear();
    };
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        } else {
            flush();
        }
    }
    flush();
    return kept;
}

Model model(std::string_view query, std::string_view content) {
    Model m;
    const auto query_words = kept_words(query);
    for (const auto& [position, word] : query_words) {
        if (std::find(m.unigrams.begin(), m.unigrams.end(), word) == m.unigrams.end()) m.unigrams.push_back(word);
    }
    for (size_t i = 0; i + 1 < query_words.size(); ++i) {
        const std::pair<std::string, std::string> pair{query_words[i].second, query_words[i + 1].second};
        if (std::find(m.bigrams.begin(), m.bigrams.end(), pair) == m.bigrams.end()) m.bigrams.push_back(pair);
    }
    m.unigram_positions.resize(m.unigrams.size());
    m.bigram_occurrences.resize(m.bigrams.size());
    const auto content_words = kept_words(content);
    for (size_t i = 0; i < content_words.size(); ++i) {
        const auto& [position, word] = content_words[i];
        m.term_positions.push_back(position);
        for (size_t u = 0; u < m.unigrams.size(); ++u) {
            if (m.unigrams[u] == word) m.unigram_positions[u].push_back(position);
        }
        if (i == 0) continue;
        for (size_t g = 0; g < m.bigrams.size(); ++g) {
            if (m.bigrams[g].first == content_words[i - 1].second && m.bigrams[g].second == word) {
                m.bigram_occurrences[g].push_back({content_words[i - 1].first, position});
            }
        }
    }
    return m;
}

std::string random_text(std::mt19937_64& rng, size_t max_words) {
    static const std::vector<std::string> WORDS = {"the", "The", "and", "of", "A", "cat", "Cat", "dog",
                                                   "DOG", "bird", "fox", "x", "y"};
    static const std::vector<std::string> SEPARATORS = {" ", "  ", ", ", ". ", " - ", "; "};
    std::uniform_int_distribution<size_t> length(0, max_words);
    std::uniform_int_distribution<size_t> word(0, WORDS.size() - 1);
    std::uniform_int_distribution<size_t> separator(0, SEPARATORS.size() - 1);
    std::string text;
    const size_t count = length(rng);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += SEPARATORS[separator(rng)];
        text += WORDS[word(rng)];
    }
    return text;
}

TEST(ContentPostings, MatchesAnIndependentModelOnRandomTexts) {
    std::mt19937_64 rng(20240917);
    for (int round = 0; round < 2000; ++round) {
        const std::string query = random_text(rng, 6);
        const std::string content = random_text(rng, 30);
        const Model expected = model(query, content);

        const QueryIndex index = index_query(query, Language::English);
        ASSERT_EQ(unigrams_by_id(index), expected.unigrams) << query;
        std::vector<Bigram> expected_bigrams;
        for (size_t g = 0; g < expected.bigrams.size(); ++g) {
            expected_bigrams.emplace_back(expected.bigrams[g].first, expected.bigrams[g].second, g);
        }
        ASSERT_EQ(bigrams_by_id(index), expected_bigrams) << query;

        // The content scan's postings for the same query; a window of one word, so that any
        // content of two words or more is searched. Trailing spaces put every word's key inside
        // the content, so that no word is keyed from the copy made near the end.
        const std::string scanned = round % 2 == 0 ? content : content + std::string(snippet::SHORT_TERM_LOAD_BYTES, ' ');
        snippet::ContentScan scan("", scanned, 1, 1, Language::English, &index);
        scan.run();
        if (!scan.searched()) continue;
        const snippet::reference::Postings internals = snippet::testing::scan_internals(scan);
        std::vector<std::vector<snippet::reference::Pair>> expected_pairs;
        for (const auto& pairs : expected.bigram_occurrences) {
            expected_pairs.emplace_back();
            for (const PositionPair& pair : pairs) expected_pairs.back().emplace_back(pair.first, pair.second);
        }
        ASSERT_EQ(internals.kept, expected.term_positions) << query << " | " << content;
        ASSERT_EQ(internals.unigrams, expected.unigram_positions) << query << " | " << content;
        ASSERT_EQ(internals.bigrams, expected_pairs) << query << " | " << content;
    }
}

// Queries of hundreds of words: the index takes short terms in batches, and pairs that straddle
// two batches, words near the end of the query and long words between short ones must come out
// as the model says.
TEST(QueryIndex, LongQueriesMatchTheModel) {
    std::mt19937_64 rng(77);
    for (int round = 0; round < 50; ++round) {
        std::string query = random_text(rng, 300);
        if (round % 2 == 1) {
            query += " Extraordinarilylongcompoundword " + random_text(rng, 40) +
                     " Supercalifragilisticexpialidocious remain " + random_text(rng, 100) + " ordinary";
        }
        const Model expected = model(query, "");
        const QueryIndex index = index_query(query, Language::English);
        ASSERT_EQ(unigrams_by_id(index), expected.unigrams) << query;
        std::vector<Bigram> expected_bigrams;
        for (size_t g = 0; g < expected.bigrams.size(); ++g) {
            expected_bigrams.emplace_back(expected.bigrams[g].first, expected.bigrams[g].second, g);
        }
        ASSERT_EQ(bigrams_by_id(index), expected_bigrams) << query;
    }
}

// A query that repeats its words as prose does: ranks drawn log-uniformly from a vocabulary of
// invented words (so a few words take most of the places and new ones keep coming, ever more
// rarely), with the model's stop words between them. `distinct` instead gives every word once.
std::string repetitive_query(size_t words, size_t vocabulary, bool distinct, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    static const std::vector<std::string> STOP = {"the", "of", "and", "a"};
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        size_t rank = distinct ? i : size_t(std::pow(double(vocabulary), unit(rng)));
        std::string word = "zq";
        for (; rank > 0; rank /= 26) word += char('a' + rank % 26);
        text += word;
        text += (rng() % 3 == 0) ? " " + STOP[rng() % STOP.size()] + " " : " ";
    }
    return text;
}

// The same first-occurrence numbering as Model, by maps: the long queries below have thousands of
// distinct terms and pairs, too many for the model's linear searches.
std::pair<std::vector<std::string>, std::vector<Bigram>> mapped_model(std::string_view query) {
    std::map<std::string, uint64_t> unigram_ids;
    std::map<std::pair<std::string, std::string>, uint64_t> bigram_ids;
    std::vector<std::string> unigrams;
    std::vector<Bigram> bigrams;
    const auto words = kept_words(query);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i].second;
        if (unigram_ids.emplace(word, unigrams.size()).second) unigrams.push_back(word);
        if (i == 0) continue;
        const std::pair<std::string, std::string> pair{words[i - 1].second, word};
        if (bigram_ids.emplace(pair, bigrams.size()).second) bigrams.emplace_back(pair.first, pair.second, bigrams.size());
    }
    return {unigrams, bigrams};
}

// Queries of tens of thousands of words, past the sample from which the tables are sized: a word
// seen before and a pair seen before (most of them, in prose) must find their ids, a new one must
// get the next, across the jump of the tables' sizes and across batches.
// A text given `times` times over has only pairs seen before after its first time; with 300,000
// distinct words the pair table is one taken as larger than the caches, where a pair whose first
// term starts no pair yet is inserted without comparing.
TEST(QueryIndex, LongRepetitiveQueriesMatchTheModel) {
    const struct {
        size_t words;
        size_t vocabulary;
        bool distinct;
        size_t times;
        bool far;  // the pair table ends at least QueryIndex::FAR_SLOTS large
    } cases[] = {{40000, 20000, false, 1, false},
                 {40000, 300, false, 1, false},
                 {20000, 0, true, 1, false},
                 {20000, 0, true, 3, false},
                 {300000, 0, true, 2, true},
                 {300000, 3000000, false, 2, true}};
    for (const auto& c : cases) {
        const std::string text = repetitive_query(c.words, c.vocabulary, c.distinct, 5);
        std::string query;
        for (size_t t = 0; t < c.times; ++t) query += text;
        const auto [unigrams, bigrams] = mapped_model(query);
        const QueryIndex index = index_query(query, Language::English);
        ASSERT_EQ(index.bigram_slot_count() >= QueryIndex::FAR_SLOTS, c.far) << c.words << " " << c.vocabulary;
        ASSERT_EQ(unigrams_by_id(index), unigrams) << c.words << " " << c.vocabulary;
        ASSERT_EQ(bigrams_by_id(index), bigrams) << c.words << " " << c.vocabulary;
        std::set<std::string> firsts;
        for (const Bigram& b : bigrams) firsts.insert(std::get<0>(b));
        for (uint32_t id = 0; id < unigrams.size(); ++id) {
            ASSERT_EQ(index.starts_bigram(id), firsts.count(unigrams[id]) == 1) << unigrams[id];
        }
    }
}

// The index reads batches of short terms a pipeline apart: the next batch's keys are hashed and
// their slots fetched before this batch's pairs are inserted. Queries whose kept terms end just
// before, at and just past a batch or a run of batches, with a long term (which cuts the run) at
// the edges too, and a vocabulary small enough for repeats within a batch and across two: every
// id must be the model's, across the tables' growth on the way.
TEST(QueryIndex, QueriesEndingAtEveryBatchEdgeMatchTheModel) {
    const size_t batch = QueryIndex::BATCH_TERMS;
    const size_t run = snippet::QueryTermConsumer::CHUNK_TERMS;
    const std::vector<size_t> counts = {batch - 1, batch, batch + 1, 2 * batch - 1, 2 * batch + 1,
                                        run - 1, run, run + 1, run + batch, 2 * run + batch - 1, 3 * run + 1};
    const std::vector<size_t> long_at = {SIZE_MAX, 0, batch - 1, batch, run - 1, run};
    const std::vector<size_t> vocabularies = {0, 5, 40};  // 0: every word distinct
    for (const size_t count : counts) {
        for (const size_t at : long_at) {
            for (const size_t vocabulary : vocabularies) {
                std::mt19937_64 rng(count * 131 + at + vocabulary);
                std::string query;
                for (size_t i = 0; i < count; ++i) {
                    if (i == at) query += "Extraordinarilylongcompoundword ";
                    size_t rank = vocabulary == 0 ? i : size_t(rng() % vocabulary);
                    std::string word = "zq";
                    for (; rank > 0; rank /= 26) word += char('a' + rank % 26);
                    query += word + (rng() % 4 == 0 ? " the " : " ");
                }
                const auto [unigrams, bigrams] = mapped_model(query);
                const QueryIndex index = index_query(query, Language::English);
                ASSERT_EQ(unigrams_by_id(index), unigrams) << count << " " << at << " " << vocabulary;
                ASSERT_EQ(bigrams_by_id(index), bigrams) << count << " " << at << " " << vocabulary;
            }
        }
    }
}

// The tables are sized from a sample of the query's first terms. A query whose vocabulary keeps
// growing, as prose does, has an ever smaller share of new terms, and a size read from its early
// share would be several times too large for the caches: each table must end at most twice the
// size that doubling from empty gives (the smallest power of two it fits in at most half full).
// A closed vocabulary, spent early, is allowed four times.
TEST(QueryIndex, TablesOfALongQueryAreSizedNearWhatTheyHold) {
    const auto doubling_slots = [](uint64_t count) {
        uint64_t slots = 8;
        while (slots < 2 * (count + 1)) slots *= 2;
        return slots;
    };
    const struct {
        size_t words;
        size_t vocabulary;
        bool distinct;
        uint64_t most;  // times what doubling gives
    } cases[] = {{160000, 1000000, false, 2}, {160000, 60000, false, 2}, {160000, 5000, false, 4}, {100000, 0, true, 2}};
    for (const auto& c : cases) {
        const QueryIndex index = index_query(repetitive_query(c.words, c.vocabulary, c.distinct, 9), Language::English);
        EXPECT_LE(index.unigram_slot_count(), c.most * doubling_slots(index.unigram_count())) << c.vocabulary;
        EXPECT_LE(index.bigram_slot_count(), c.most * doubling_slots(index.bigram_count)) << c.vocabulary;
        EXPECT_GE(index.unigram_slot_count(), doubling_slots(index.unigram_count())) << c.vocabulary;
        EXPECT_GE(index.bigram_slot_count(), doubling_slots(index.bigram_count)) << c.vocabulary;
    }
}

}  // namespace
