// Throughput of the word segmenter on real text in eleven languages, beside two reference figures
// measured in the same run on the same buffer: a plain byte scan (what merely touching every byte
// costs) and, when ICU is available, its word-break iterator reading the same UTF-8 through a
// UText (the peer).
//
// Every benchmark reports bytes/second of UTF-8 input. The segmenter's callback and ICU's loop do
// comparable work: each boundary is visited once and its word/non-word verdict (our flags, ICU's
// rule status) is folded into a sum, so that neither side can skip it.
//
// Run: build/<dir>/segmenter_bench --benchmark_min_time=0.2 --benchmark_repetitions=7
//          --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "boundary_count.hpp"

#ifdef SNIPPET_HAVE_ICU
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#endif

namespace {

// Each corpus file is repeated in memory up to this size, so that a run is long enough to time
// and large enough not to sit in the first-level caches.
constexpr size_t TARGET_BYTES = size_t(4) << 20;

const std::string& corpus(const std::string& language) {
    static std::map<std::string, std::string> texts;
    auto found = texts.find(language);
    if (found != texts.end()) return found->second;
    const std::string path = std::string(SNIPPET_SOURCE_DIR) + "/bench/texts/" + language + ".txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string once = contents.str();
    if (once.empty()) throw std::runtime_error("empty corpus file " + path);
    std::string text;
    text.reserve(TARGET_BYTES + once.size());
    // Whole copies only, so that the buffer stays valid UTF-8.
    while (text.size() < TARGET_BYTES) text += once;
    return texts.emplace(language, std::move(text)).first->second;
}

void BM_Segmenter(benchmark::State& state, const char* language) {
    const std::string& text = corpus(language);
    BoundaryCount count;
    for (auto _ : state) count = count_boundaries(text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["segments"] = double(count.segments);
    state.counters["words"] = double(count.words);
}

void BM_ByteScan(benchmark::State& state, const char* language) {
    const std::string& text = corpus(language);
    for (auto _ : state) {
        uint64_t spaces = 0;
        for (char c : text) spaces += c == ' ';
        benchmark::DoNotOptimize(spaces);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

#ifdef SNIPPET_HAVE_ICU
void BM_IcuWordBreak(benchmark::State& state, const char* language, const char* locale) {
    const std::string& text = corpus(language);
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    UBreakIterator* words = ubrk_open(UBRK_WORD, locale, nullptr, 0, &status);
    if (U_FAILURE(status)) {
        state.SkipWithError(u_errorName(status));
        ubrk_close(words);
        utext_close(utext);
        return;
    }
    uint64_t segments = 0;
    uint64_t word_count = 0;
    for (auto _ : state) {
        uint64_t boundaries = 0;
        uint64_t word_like = 0;
        ubrk_setUText(words, utext, &status);
        for (int32_t b = ubrk_first(words); b != UBRK_DONE; b = ubrk_next(words)) {
            boundaries += b != 0;
            word_like += ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT;
        }
        benchmark::DoNotOptimize(boundaries);
        benchmark::DoNotOptimize(word_like);
        segments = boundaries;
        word_count = word_like;
    }
    if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["segments"] = double(segments);
    state.counters["words"] = double(word_count);
    ubrk_close(words);
    utext_close(utext);
}
#endif

#define SNIPPET_LANGUAGE(language, locale)                   \
    BENCHMARK_CAPTURE(BM_Segmenter, language, #language);    \
    BENCHMARK_CAPTURE(BM_ByteScan, language, #language);     \
    SNIPPET_ICU_PEER(language, locale)

#ifdef SNIPPET_HAVE_ICU
#define SNIPPET_ICU_PEER(language, locale) BENCHMARK_CAPTURE(BM_IcuWordBreak, language, #language, locale);
#else
#define SNIPPET_ICU_PEER(language, locale)
#endif

SNIPPET_LANGUAGE(english, "en")
SNIPPET_LANGUAGE(german, "de")
SNIPPET_LANGUAGE(russian, "ru")
SNIPPET_LANGUAGE(japanese, "ja")
SNIPPET_LANGUAGE(thai, "th")
SNIPPET_LANGUAGE(greek, "el")
SNIPPET_LANGUAGE(arabic, "ar")
SNIPPET_LANGUAGE(hebrew, "he")
SNIPPET_LANGUAGE(hindi, "hi")
SNIPPET_LANGUAGE(korean, "ko")
SNIPPET_LANGUAGE(chinese, "zh")

}  // namespace

BENCHMARK_MAIN();
