// Throughput and peak memory of select_best_window on large English documents, beside a plain byte
// scan of the same buffers (the memory-speed bound) measured in the same run.
//
// The documents are real prose assembled at run time by bench/corpus.py (distinct documents
// concatenated, not one text repeated); scripts/bench.sh writes them and passes their folder in
// SNIPPET_BENCH_CORPUS. Without it the benchmarks are skipped with an error.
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

void BM_SelectBestWindow(benchmark::State& state, const char* name) {
    with_document(state, name, [&](const std::string& text) {
        for (auto _ : state) {
            const snippet::CharSpan span =
                snippet::select_best_window(QUERY, text, WINDOW_SIZE, STRIDE, snippet::Language::English);
            benchmark::DoNotOptimize(span);
        }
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

BENCHMARK_CAPTURE(BM_SelectBestWindow, english_1mb, "english_1mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteScan, english_1mb, "english_1mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectBestWindow, english_10mb, "english_10mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteScan, english_10mb, "english_10mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectMemory, english_10mb, "english_10mb.txt")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
