// Crafted collisions against the query index. With the hash key fixed (the constructor's test
// hook), words and word pairs are searched whose hashes share their top bits, so that they all
// have one home slot: a table under that key piles them into one run and every insert and lookup
// walks it. The same words in a table under the process's own key must stay within a small
// constant factor of a table of random words: the displacement (extra probes over all keys) is
// counted, not timed.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyze/short_term.hpp"
#include "base/keyed_hash.hpp"
#include "lib/query_index.hpp"

namespace snippet {
namespace {

constexpr HashKey KNOWN_KEY = {{0x0123456789ABCDEF, 0x0FEDCBA987654321, 0x1111111111111111, 0x2222222222222222}};
// Above the bits of every table these tests build, so that colliding words share a home slot.
constexpr unsigned COLLIDING_TOP_BITS = 14;
constexpr size_t CRAFTED_WORDS = 384;
constexpr unsigned HASH_BITS = 64;
// Extra probes per key allowed under the process's key: a table at most half full averages below
// one, so a crafted pile (hundreds per key) is far outside it.
constexpr uint64_t ALLOWED_DISPLACEMENT_PER_KEY = 4;

bool collides(uint64_t hash) { return (hash >> (HASH_BITS - COLLIDING_TOP_BITS)) == 0; }

std::string random_word(std::mt19937_64& rng, size_t size) {
    std::string word(size, 'a');
    for (char& c : word) c = char('a' + rng() % 26);
    return word;
}

// Words of `size` letters whose hash under KNOWN_KEY collides: a brute-force search, about 2^14
// candidates per word. Short words are hashed by their key, long ones by their bytes, as the
// index does.
std::vector<std::string> crafted_words(size_t size, size_t count) {
    std::mt19937_64 rng(size);
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string word = random_word(rng, size);
        const std::optional<ShortTerm> key = short_term_of(word);
        const uint64_t hash = key ? hash_words(KNOWN_KEY, key->low, key->high) : hash_bytes(KNOWN_KEY, word);
        if (collides(hash)) words.push_back(std::move(word));
    }
    return words;
}

QueryIndex index_of(const std::vector<std::string>& terms, std::optional<HashKey> key) {
    QueryIndex index = key ? QueryIndex(*key) : QueryIndex();
    for (const std::string& term : terms) index.add_term(term);
    return index;
}

TEST(QueryIndexFlooding, CraftedWordsStayScatteredUnderTheProcessKey) {
    for (const size_t size : {size_t(8), size_t(24)}) {
        const std::vector<std::string> words = crafted_words(size, CRAFTED_WORDS);
        const QueryIndex fixed = index_of(words, KNOWN_KEY);
        const QueryIndex real = index_of(words, std::nullopt);
        ASSERT_EQ(real.unigram_count(), words.size());
        const uint64_t keys = real.unigram_count() + real.bigram_count;
        // The crafted words do pile up under the key they were crafted for: the attack is real.
        EXPECT_GT(fixed.displacement(), 50 * CRAFTED_WORDS) << size << "-letter words";
        EXPECT_LE(real.displacement(), ALLOWED_DISPLACEMENT_PER_KEY * keys) << size << "-letter words";
        for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(real.find(words[i]), i);
    }
}

TEST(QueryIndexFlooding, CraftedPairsStayScatteredUnderTheProcessKey) {
    // Distinct words first (their ids are their positions), then pairs of them whose hash under
    // KNOWN_KEY collides, each pair written as two consecutive words.
    constexpr uint32_t WORDS = 2048;
    std::mt19937_64 rng(7);
    std::vector<std::string> terms;
    for (uint32_t i = 0; i < WORDS; ++i) terms.push_back(random_word(rng, 10) + std::to_string(i));
    size_t crafted = 0;
    for (uint32_t first = 0; first < WORDS && crafted < CRAFTED_WORDS; ++first) {
        for (uint32_t second = 0; second < WORDS && crafted < CRAFTED_WORDS; ++second) {
            if (!collides(hash_words(KNOWN_KEY, first, second))) continue;
            terms.push_back(terms[first]);
            terms.push_back(terms[second]);
            ++crafted;
        }
    }
    ASSERT_EQ(crafted, CRAFTED_WORDS);
    const QueryIndex fixed = index_of(terms, KNOWN_KEY);
    const QueryIndex real = index_of(terms, std::nullopt);
    ASSERT_EQ(real.bigram_count, fixed.bigram_count);
    const uint64_t keys = real.unigram_count() + real.bigram_count;
    EXPECT_GT(fixed.displacement(), 50 * CRAFTED_WORDS);
    EXPECT_LE(real.displacement(), ALLOWED_DISPLACEMENT_PER_KEY * keys);
}

// Only speed may depend on the key: two keys give the same ids.
TEST(QueryIndexFlooding, IdsDoNotDependOnTheKey) {
    const std::vector<std::string> words = crafted_words(8, 64);
    std::vector<std::string> terms = words;
    terms.insert(terms.end(), words.rbegin(), words.rend());
    const QueryIndex fixed = index_of(terms, KNOWN_KEY);
    const QueryIndex real = index_of(terms, std::nullopt);
    ASSERT_EQ(fixed.bigram_count, real.bigram_count);
    for (const std::string& word : words) EXPECT_EQ(fixed.find(word), real.find(word)) << word;
    fixed.for_each_bigram([&](uint32_t first, uint32_t second, uint32_t id) {
        EXPECT_EQ(real.find_bigram(first, second), id);
    });
}

TEST(ProcessHashKey, SameKeyOnEveryCallAndAcrossThreads) {
    const HashKey key = process_hash_key();
    HashKey other{};
    std::thread([&] { other = process_hash_key(); }).join();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(key.words[i], process_hash_key().words[i]);
        EXPECT_EQ(key.words[i], other.words[i]);
    }
}

}  // namespace
}  // namespace snippet
