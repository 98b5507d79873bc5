// Throughput and peak memory of select_best_window on large documents, beside two figures measured
// in the same run on the same buffers: a plain byte scan (the memory-speed bound) and the word
// segmenter alone (what the call would cost if everything after segmentation were free); and, per
// language, the UTF-8 check that each row of an Arrow column gets before the call.
//
// The documents are real text assembled at run time (distinct documents concatenated, not one text
// repeated): English prose by bench/corpus.py, one megabyte in each of seven other languages by
// bench/language_corpus.py from Debian's translated manual pages and catalogues. scripts/bench.sh
// writes them and passes their folder in SNIPPET_BENCH_CORPUS. Without it the benchmarks are
// skipped with an error.
//
// Memory: this executable replaces the global allocation functions with counting ones, so that
// BM_SelectMemory can report the peak of bytes held during one call above what was held before it,
// divided by the number of source tokens of the document (the figure the memory bound is stated
// in). The counters are atomics with relaxed order: the benchmarks run on one thread, and the
// allocator must stay usable by any thread the library starts.
//
// Run: SNIPPET_BENCH_CORPUS=build/bench/corpus build/<dir>/select_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "analyze/analyze.hpp"
#include "boundary_count.hpp"
#include "columns/utf8_check.hpp"
#include "lib/select_best_window.hpp"

namespace {

std::atomic<uint64_t> held_bytes{0};
std::atomic<uint64_t> peak_bytes{0};

void* counted_allocate(std::size_t size) {
    // The size is stored in front of the block so that the deallocation knows what it releases.
    constexpr std::size_t HEADER = alignof(std::max_align_t);
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const uint64_t now = held_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    uint64_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void counted_release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    constexpr std::size_t HEADER = alignof(std::max_align_t);
    void* block = static_cast<char*>(pointer) - HEADER;
    held_bytes.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }

namespace {

// Three words of the documentation's own vocabulary, none of them a stop word.
constexpr const char* QUERY = "free software license";
constexpr uint64_t WINDOW_SIZE = 50;
constexpr uint64_t STRIDE = 10;

const std::string& document(const std::string& name) {
    static std::map<std::string, std::string> texts;
    auto found = texts.find(name);
    if (found != texts.end()) return found->second;
    const char* folder = std::getenv("SNIPPET_BENCH_CORPUS");
    if (folder == nullptr) throw std::runtime_error("SNIPPET_BENCH_CORPUS is not set (run scripts/bench.sh)");
    const std::string path = std::string(folder) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream contents;
    contents << in.rdbuf();
    return texts.emplace(name, contents.str()).first->second;
}

// Runs `body` unless the corpus is missing, in which case the benchmark is marked as failed.
template <typename Body>
void with_document(benchmark::State& state, const char* name, Body&& body) {
    try {
        body(document(name));
    } catch (const std::runtime_error& error) {
        state.SkipWithError(error.what());
    }
}

void BM_SelectBestWindow(benchmark::State& state, const char* name, const char* query, snippet::Language language) {
    with_document(state, name, [&](const std::string& text) {
        for (auto _ : state) {
            const snippet::CharSpan span = snippet::select_best_window(query, text, WINDOW_SIZE, STRIDE, language);
            benchmark::DoNotOptimize(span);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    });
}

// The segmenter alone over the same document, measured as segmenter_bench measures it.
void BM_Segmenter(benchmark::State& state, const char* name) {
    with_document(state, name, [&](const std::string& text) {
        for (auto _ : state) count_boundaries(text);
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    });
}

void BM_ByteScan(benchmark::State& state, const char* name) {
    with_document(state, name, [&](const std::string& text) {
        for (auto _ : state) {
            uint64_t spaces = 0;
            for (char c : text) spaces += c == ' ';
            benchmark::DoNotOptimize(spaces);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    });
}

// The check every row of an Arrow column gets before the core sees it (the core trusts its input).
void BM_Utf8Check(benchmark::State& state, const char* name) {
    with_document(state, name, [&](const std::string& text) {
        for (auto _ : state) benchmark::DoNotOptimize(snippet::columns::first_invalid_utf8(text));
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    });
}

uint64_t source_token_count(const std::string& text) {
    uint64_t tokens = 0;
    snippet::analyse_text(text, snippet::RAW_PROFILE, [&](const snippet::AnalysedTerm&) { ++tokens; });
    return tokens;
}

// Peak bytes allocated during one call above those held before it, per source token.
void BM_SelectMemory(benchmark::State& state, const char* name) {
    with_document(state, name, [&](const std::string& text) {
        const uint64_t tokens = source_token_count(text);
        uint64_t extra = 0;
        for (auto _ : state) {
            const uint64_t before = held_bytes.load(std::memory_order_relaxed);
            peak_bytes.store(before, std::memory_order_relaxed);
            const snippet::CharSpan span =
                snippet::select_best_window(QUERY, text, WINDOW_SIZE, STRIDE, snippet::Language::English);
            benchmark::DoNotOptimize(span);
            extra = peak_bytes.load(std::memory_order_relaxed) - before;
        }
        state.counters["source_tokens"] = double(tokens);
        state.counters["peak_extra_bytes"] = double(extra);
        state.counters["bytes_per_token"] = double(extra) / double(tokens);
    });
}

using snippet::Language;

BENCHMARK_CAPTURE(BM_ByteScan, english_1mb, "english_1mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectBestWindow, english_10mb, "english_10mb.txt", QUERY, Language::English)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteScan, english_10mb, "english_10mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectMemory, english_10mb, "english_10mb.txt")->Unit(benchmark::kMillisecond)->Iterations(3);

// One megabyte per language with three words of the manual pages' own vocabulary, none a stop
// word; the languages without a stop-word list are searched as Generic.
#define SNIPPET_LANGUAGE_DOCUMENT(language, query, analysis)                                             \
    BENCHMARK_CAPTURE(BM_SelectBestWindow, language##_1mb, #language "_1mb.txt", query, analysis)        \
        ->Unit(benchmark::kMillisecond);                                                                 \
    BENCHMARK_CAPTURE(BM_Segmenter, language##_1mb, #language "_1mb.txt")->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Utf8Check, language##_1mb, #language "_1mb.txt")->Unit(benchmark::kMillisecond);

SNIPPET_LANGUAGE_DOCUMENT(english, QUERY, Language::English)
SNIPPET_LANGUAGE_DOCUMENT(german, "Datei Option Befehl", Language::German)
SNIPPET_LANGUAGE_DOCUMENT(french, "fichier option commande", Language::French)
SNIPPET_LANGUAGE_DOCUMENT(spanish, "archivo opci\xC3\xB3n orden", Language::Spanish)  // opcion, U+00F3
// fajl parametr komanda
SNIPPET_LANGUAGE_DOCUMENT(russian,
                          "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBF\xD0\xB0\xD1\x80\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD1\x80 "
                          "\xD0\xBA\xD0\xBE\xD0\xBC\xD0\xB0\xD0\xBD\xD0\xB4\xD0\xB0",
                          Language::Russian)
// fairu opushon komando (Katakana)
SNIPPET_LANGUAGE_DOCUMENT(japanese,
                          "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB \xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3 "
                          "\xE3\x82\xB3\xE3\x83\x9E\xE3\x83\xB3\xE3\x83\x89",
                          Language::Generic)
// wenjian xuanxiang mingling
SNIPPET_LANGUAGE_DOCUMENT(chinese, "\xE6\x96\x87\xE4\xBB\xB6 \xE9\x80\x89\xE9\xA1\xB9 \xE5\x91\xBD\xE4\xBB\xA4",
                          Language::Generic)
// pail obsyeon myeongryeong (Hangul)
SNIPPET_LANGUAGE_DOCUMENT(korean, "\xED\x8C\x8C\xEC\x9D\xBC \xEC\x98\xB5\xEC\x85\x98 \xEB\xAA\x85\xEB\xA0\xB9",
                          Language::Generic)

}  // namespace

BENCHMARK_MAIN();
