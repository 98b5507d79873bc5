// The whole core on arbitrary queries, contents and parameters: the span lies inside the content,
// is the whole content exactly when there are no more words than window_size, otherwise runs from
// the first character of a laid-out window's first word to the last of its last word, and is
// always exactly the span of the list-based reference (tests/cpp/reference/two_pass.hpp).
//
// Input layout: byte 0 picks window_size, byte 1 stride, byte 2 the language, byte 3 the number of
// bytes that form the query; the query's bytes follow and the rest is the content.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "base/types.hpp"
#include "base/utf8.hpp"
#include "lib/select_best_window.hpp"
#include "uax29/word/segmenter.hpp"
#include "reference/two_pass.hpp"
#include "utf8_input.hpp"

namespace {

// Sizes the host can pass (1 ..= 2^63 - 1) that overflow a careless sum of start and size.
constexpr uint64_t LARGEST_HOST_SIZE = (uint64_t(1) << 63) - 1;
constexpr std::array<uint64_t, 6> HUGE_SIZES = {
    LARGEST_HOST_SIZE, uint64_t(1) << 62, uint64_t(1) << 32, (uint64_t(1) << 32) + 1, uint64_t(1) << 31, 1000,
};
// Most inputs hold a few hundred words, so small sizes get most of the byte's range.
constexpr unsigned SMALL_SIZE_SELECTORS = 200;
constexpr unsigned SMALL_SIZE_LIMIT = 20;
constexpr unsigned MEDIUM_SIZE_STEP = 7;
constexpr unsigned HUGE_SIZE_SELECTORS = unsigned(HUGE_SIZES.size());
constexpr unsigned BYTE_VALUES = 256;
constexpr unsigned MEDIUM_SIZE_SELECTORS = BYTE_VALUES - SMALL_SIZE_SELECTORS - HUGE_SIZE_SELECTORS;

uint64_t size_from_byte(uint8_t b) {
    if (b < SMALL_SIZE_SELECTORS) return b % SMALL_SIZE_LIMIT + 1;
    if (b < SMALL_SIZE_SELECTORS + MEDIUM_SIZE_SELECTORS) {
        return SMALL_SIZE_LIMIT + uint64_t(b - SMALL_SIZE_SELECTORS) * MEDIUM_SIZE_STEP + 1;
    }
    return HUGE_SIZES[b - SMALL_SIZE_SELECTORS - MEDIUM_SIZE_SELECTORS];
}

snippet::CharSpan run(std::string_view query, std::string_view content, uint64_t window_size, uint64_t stride,
                      snippet::Language language) {
    try {
        return snippet::select_best_window(query, content, window_size, stride, language);
    } catch (const snippet::InternalError& error) {
        snippet::fuzz::invariant_broken("select_best_window raised an internal error on valid input", error.what());
    }
}

std::vector<snippet::ByteSpan> words_of(std::string_view text) {
    std::vector<snippet::ByteSpan> words;
    uint64_t previous = 0;
    snippet::for_each_word_boundary(text, [&](uint64_t offset, snippet::SegmentFlags flags) {
        if ((flags & snippet::WORD_LIKE) != 0) words.push_back({previous, offset});
        previous = offset;
    });
    return words;
}

// characters_before[b]: the number of characters in the first b bytes, counted independently of
// the core's word-at-a-time count.
std::vector<uint64_t> character_offsets(std::string_view text) {
    std::vector<uint64_t> before(text.size() + 1, 0);
    for (size_t b = 0; b < text.size(); ++b) {
        before[b + 1] = before[b] + (snippet::utf8::is_continuation(uint8_t(text[b])) ? 0 : 1);
    }
    return before;
}

// The window starts of the layout, from first principles: every stride-th token while the window
// fits, then the window that ends at the last token.
std::vector<uint64_t> window_starts(uint64_t tokens, uint64_t window_size, uint64_t stride) {
    const uint64_t last = tokens - window_size;
    std::vector<uint64_t> starts;
    for (uint64_t s = 0;; s += stride) {
        starts.push_back(s);
        if (last - s < stride) break;
    }
    if (starts.back() != last) starts.push_back(last);
    return starts;
}

std::string describe(snippet::CharSpan span) {
    return "(" + std::to_string(span.start) + ", " + std::to_string(span.end) + ")";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    snippet::fuzz::ParameterReader reader(data, size);
    const uint64_t window_size = size_from_byte(reader.byte());
    const uint64_t stride = size_from_byte(reader.byte());
    const auto language = snippet::Language(reader.byte() % snippet::LANGUAGE_COUNT);
    const auto [query_bytes, query_size] = reader.take(reader.byte());
    const auto [content_bytes, content_size] = reader.take(size);
    const snippet::fuzz::ExactText query(snippet::fuzz::to_valid_utf8(query_bytes, query_size));
    const snippet::fuzz::ExactText content(snippet::fuzz::to_valid_utf8(content_bytes, content_size));

    const snippet::CharSpan result = run(query.view(), content.view(), window_size, stride, language);
    const std::vector<uint64_t> characters_before = character_offsets(content.view());
    const uint64_t characters = characters_before.back();
    SNIPPET_FUZZ_CHECK(result.start <= result.end && result.end <= characters, describe(result));

    SNIPPET_FUZZ_CHECK(result == snippet::reference::select(query.view(), content.view(), window_size, stride,
                                                                   language),
                       "the one-pass scan agrees with the two-pass composition");

    const std::vector<snippet::ByteSpan> words = words_of(content.view());
    if (words.size() <= window_size) {
        SNIPPET_FUZZ_CHECK(result == (snippet::CharSpan{0, characters}), "few words give the whole content");
        return 0;
    }

    // The span must be exactly one of the laid-out windows, and with a query of no words the
    // first of them (every score is 0).
    const bool query_has_words = !words_of(query.view()).empty();
    bool matched = false;
    for (uint64_t s : window_starts(words.size(), window_size, stride)) {
        const uint64_t start = characters_before[words[s].start];
        const uint64_t end = characters_before[words[s + window_size - 1].end];
        if (result == snippet::CharSpan{start, end}) {
            matched = true;
            break;
        }
        SNIPPET_FUZZ_CHECK(query_has_words, "a query without words selects the first window");
    }
    SNIPPET_FUZZ_CHECK(matched, describe(result));

    // The hash maps are keyed per process and the texts can sit anywhere: neither may change the answer.
    const snippet::fuzz::ExactText query_again(query.view());
    const snippet::fuzz::ExactText content_again(content.view());
    SNIPPET_FUZZ_CHECK(run(query_again.view(), content_again.view(), window_size, stride, language) == result,
                       "the same input gives the same span");
    return 0;
}
