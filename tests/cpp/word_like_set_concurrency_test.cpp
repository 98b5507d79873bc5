// The word-like set read by many threads at once, each starting at a different code point: every
// thread must see the same answers and the same array as a single thread does afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <span>
#include <thread>
#include <vector>

#include "uax29/word/properties.hpp"

namespace snippet {
namespace {

constexpr unsigned THREADS = 16;

TEST(WordLikeSetConcurrency, FirstCallsRaceAndAgree) {
    // Samples on both sides of many range edges, the same for every thread.
    std::vector<char32_t> samples;
    for (char32_t c = 0x80; c <= 0x10FFFF; c += 997) samples.push_back(c);

    std::latch start(THREADS);
    std::vector<std::vector<bool>> answers(THREADS);
    std::vector<const WordLikeRange*> arrays(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Threads start from different samples so that their first calls differ.
            std::vector<bool>& mine = answers[t];
            mine.resize(samples.size());
            for (size_t k = 0; k < samples.size(); ++k) {
                const size_t i = (k + t * 131) % samples.size();
                mine[i] = WORD_LIKE_SET.contains(samples[i]);
            }
            arrays[t] = WORD_LIKE_SET.ranges().data();
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<bool> reference(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) reference[i] = WORD_LIKE_SET.contains(samples[i]);
    for (unsigned t = 0; t < THREADS; ++t) {
        EXPECT_EQ(answers[t], reference) << "thread " << t;
        EXPECT_EQ(arrays[t], WORD_LIKE_SET.ranges().data()) << "thread " << t;
    }
}

}  // namespace
}  // namespace snippet
