// Per-term costs of the two term filters: lowercase_term over words of four scripts, and
// is_stop_word for every language over its own entries mixed with as many near misses.
//
// Each benchmark walks a fixed word list once per iteration, the way an analysis pass would (the
// scratch buffer emptied before every word); the time_per_term counter is the figure to read.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analyze/lowercase.hpp"
#include "analyze/stop_words.hpp"

namespace {

using snippet::Language;

// Non-ASCII words are escaped bytes; the comment gives the readable form.
const std::vector<std::string_view> ASCII_WORDS = {
    "The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "Paris",
    "International", "Business", "Machines", "reported", "its", "results", "for", "Q3", "NASA",
};
const std::vector<std::string_view> LATIN1_WORDS = {
    "\xC3\x89" "cole",             // Ecole, U+00C9
    "\xC3\xBC" "ber",              // uber, U+00FC
    "Stra\xC3\x9F" "e",            // Strasse, U+00DF
    "fran\xC3\xA7" "ais",          // francais, U+00E7
    "Z\xC3\xBCrich",               // Zurich, U+00FC
    "na\xC3\xAFve",                // naive, U+00EF
    "\xC3\x85ngstr\xC3\xB6m",      // Angstrom, U+00C5 U+00F6
    "se\xC3\xB1or",                // senor, U+00F1
    "M\xC3\x9CNCHEN",              // MUNCHEN, U+00DC
    "caf\xC3\xA9",                 // cafe, U+00E9
};
const std::vector<std::string_view> CYRILLIC_WORDS = {
    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",                          // Moskva
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",                          // privet
    "\xD0\xA0\xD0\x9E\xD0\xA1\xD0\xA1\xD0\x98\xD0\xAF",                          // ROSSIYA
    "\xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4",                                  // gorod
    "\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD",                          // Pushkin
    "\xD0\xB8",                                                                  // i
    "\xD1\x87\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB5\xD0\xBA",                  // chelovek
    "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0",                                          // Yolka, U+0401
};
const std::vector<std::string_view> CJK_WORDS = {
    "\xE4\xB8\xAD\xE6\x96\x87",                          // zhongwen
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",              // nihongo
    "\xE5\x8C\x97\xE4\xBA\xAC",                          // Beijing
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD",              // Tokyo-to
    "\xE4\xBA\xBA",                                      // ren
    "\xE5\xA4\xA7\xE5\xAD\xA6\xE7\x94\x9F",              // daxuesheng
};

// The inverted rate of terms per second: the time per term (printed with an SI prefix, ns).
void set_per_term(benchmark::State& state, size_t terms) {
    state.counters["time_per_term"] = benchmark::Counter(
        double(terms), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void lowercase_words(benchmark::State& state, const std::vector<std::string_view>& words, bool ascii_only) {
    std::string scratch;
    for (auto _ : state) {
        for (std::string_view word : words) {
            scratch.clear();
            std::string_view term = word;
            snippet::lowercase_term(term, scratch, ascii_only);
            benchmark::DoNotOptimize(term);
        }
    }
    set_per_term(state, words.size());
}

void BM_lowercase_ascii(benchmark::State& state) { lowercase_words(state, ASCII_WORDS, true); }
void BM_lowercase_latin1(benchmark::State& state) { lowercase_words(state, LATIN1_WORDS, false); }
void BM_lowercase_cyrillic(benchmark::State& state) { lowercase_words(state, CYRILLIC_WORDS, false); }
void BM_lowercase_cjk(benchmark::State& state) { lowercase_words(state, CJK_WORDS, false); }
BENCHMARK(BM_lowercase_ascii);
BENCHMARK(BM_lowercase_latin1);
BENCHMARK(BM_lowercase_cyrillic);
BENCHMARK(BM_lowercase_cjk);

// ---- Stop words --------------------------------------------------------------------------------

std::vector<std::string> read_list(const char* name) {
    const auto path = std::filesystem::path(SNIPPET_SOURCE_DIR) / "data" / "stopwords" / (std::string(name) + ".txt");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) entries.push_back(line);
    return entries;
}

// The list's entries, each followed by a near miss of the same start, so that half the lookups hit.
std::vector<std::string> probe_terms(const char* name) {
    std::vector<std::string> terms;
    for (const std::string& entry : read_list(name)) {
        terms.push_back(entry);
        terms.push_back(entry + "x");
    }
    return terms;
}

void BM_is_stop_word(benchmark::State& state, Language language, const char* name) {
    const std::vector<std::string> terms = probe_terms(name);
    size_t hits = 0;
    for (auto _ : state) {
        for (const std::string& term : terms) hits += snippet::is_stop_word(language, term) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
    set_per_term(state, terms.size());
}

BENCHMARK_CAPTURE(BM_is_stop_word, danish, Language::Danish, "danish");
BENCHMARK_CAPTURE(BM_is_stop_word, dutch, Language::Dutch, "dutch");
BENCHMARK_CAPTURE(BM_is_stop_word, english, Language::English, "english");
BENCHMARK_CAPTURE(BM_is_stop_word, finnish, Language::Finnish, "finnish");
BENCHMARK_CAPTURE(BM_is_stop_word, french, Language::French, "french");
BENCHMARK_CAPTURE(BM_is_stop_word, german, Language::German, "german");
BENCHMARK_CAPTURE(BM_is_stop_word, hungarian, Language::Hungarian, "hungarian");
BENCHMARK_CAPTURE(BM_is_stop_word, italian, Language::Italian, "italian");
BENCHMARK_CAPTURE(BM_is_stop_word, norwegian, Language::Norwegian, "norwegian");
BENCHMARK_CAPTURE(BM_is_stop_word, portuguese, Language::Portuguese, "portuguese");
BENCHMARK_CAPTURE(BM_is_stop_word, russian, Language::Russian, "russian");
BENCHMARK_CAPTURE(BM_is_stop_word, spanish, Language::Spanish, "spanish");
BENCHMARK_CAPTURE(BM_is_stop_word, swedish, Language::Swedish, "swedish");

// A general-purpose hash set over the same probes, for scale.
void BM_unordered_set_baseline(benchmark::State& state, const char* name) {
    const std::vector<std::string> entries = read_list(name);
    const std::unordered_set<std::string_view> set(entries.begin(), entries.end());
    const std::vector<std::string> terms = probe_terms(name);
    size_t hits = 0;
    for (auto _ : state) {
        for (const std::string& term : terms) hits += set.count(term);
    }
    benchmark::DoNotOptimize(hits);
    set_per_term(state, terms.size());
}
BENCHMARK_CAPTURE(BM_unordered_set_baseline, spanish, "spanish");

}  // namespace

BENCHMARK_MAIN();
