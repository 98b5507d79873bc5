// The analysis pipeline: from a text to the terms that one pass consumes.
//
// analyse_text(text, profile, consumer) drives the word segmenter over the text, keeps the
// word-like segments, gives each its ordinal among all word-like segments, applies the steps that
// the profile switches on (lowercasing, then the stop-word test) and hands every word that survives
// to the consumer as an AnalysedTerm. A dropped word still consumes its ordinal, so the ordinals a
// consumer sees may have gaps; because the raw profile drops nothing and every pass over the same
// text numbers the same segments, the ordinal of a word in any pass is its position in the list
// the raw pass builds.
//
// Exactly two profiles exist: RAW_PROFILE (case kept, nothing dropped), which defines the source
// tokens, and search_profile(language) (lowercased, the language's stop words dropped; Generic has
// no list), which defines the terms that are matched.
//
// A consumer that defines on_segment (SegmentWatcher) also sees every word-like segment before the
// filters, dropped words included, and decides whether the pipeline analyses it; with
// analyse_word it can analyse a word it held back later, in the same way. This lets one pass over
// the content serve as both the raw pass and the search pass.
//
// Costs: one segmenter walk; per word an ordinal, at most one lowercasing and at most one stop-word
// test. Nothing is allocated per word: a term stays a view of the input unless lowercasing changes
// it, and every changed term of a pass lives in the pass's one scratch buffer, whose capacity is
// kept from word to word. The term handed to the consumer is valid only during that call.
//
// Thread-safety: a pass owns all its mutable state (previous boundary, counter, scratch buffer);
// the tables behind the segmenter, the lowercasing and the stop words are constant, so passes on
// any number of threads are independent. The consumer runs synchronously on the calling thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "analyze/lowercase.hpp"
#include "analyze/stop_words.hpp"
#include "base/types.hpp"
#include "uax29/word/segmenter.hpp"

namespace snippet {

struct AnalysisProfile {
    bool keep_case = true;
    std::optional<Language> stop_words;
};

inline constexpr AnalysisProfile RAW_PROFILE{true, std::nullopt};

// The profile under which query and content terms are compared. Generic has no stop-word list, so
// it gets no stop-word step at all rather than a step that never drops anything.
constexpr AnalysisProfile search_profile(Language language) {
    if (language == Language::Generic) return AnalysisProfile{false, std::nullopt};
    return AnalysisProfile{false, language};
}

struct AnalysedTerm {
    uint64_t index = 0;      // ordinal among all word-like segments, dropped ones included
    ByteSpan span;           // the word's bytes in the analysed text, before any filter
    std::string_view text;   // the analysed term; valid only during the consumer call
};

// One word-like segment as the segmenter reported it, before any filter.
struct WordSegment {
    uint64_t index = 0;   // ordinal among all word-like segments
    ByteSpan span;        // its bytes in the text
    SegmentFlags flags = 0;
};

// A consumer that must see every word, dropped ones included, defines on_segment. It is called for
// each word-like segment before the filters, and the word is analysed (lowercased, tested,
// consumed) only when it returns true; a consumer that returns false takes the word over and may
// later hand it to analyse_word itself.
template <typename Consumer>
concept SegmentWatcher = requires(Consumer& consumer, const WordSegment& word) {
    { consumer.on_segment(word) } -> std::same_as<bool>;
};

// Steps 4 to 7 of the pipeline for one word-like segment of `text`: the lowercasing and the
// stop-word test of the profile, then the consumer. `scratch` is the pass's one buffer.
template <typename Consumer>
[[gnu::always_inline]] inline void analyse_word(std::string_view text, const AnalysisProfile& profile,
                                                const WordSegment& word, std::string& scratch,
                                                Consumer& consumer) {
    scratch.clear();
    std::string_view term(text.data() + word.span.start, word.span.end - word.span.start);
    if (!profile.keep_case) lowercase_term(term, scratch, (word.flags & HAS_NON_ASCII) == 0);
    if (profile.stop_words && is_stop_word(*profile.stop_words, term)) return;
    consumer(AnalysedTerm{word.index, word.span, term});
}

template <typename Consumer>
void analyse_text(std::string_view text, const AnalysisProfile& profile, Consumer&& consumer) {
    bool seen = false;
    uint64_t previous = 0;
    uint64_t word_counter = 0;
    std::string scratch;

    for_each_word_boundary(text, [&](uint64_t boundary, SegmentFlags flags) {
        const bool had_previous = std::exchange(seen, true);
        const uint64_t start = std::exchange(previous, boundary);
        if (!had_previous || (flags & WORD_LIKE) == 0) return;

        const WordSegment word{word_counter++, ByteSpan{start, boundary}, flags};
        if constexpr (SegmentWatcher<std::remove_reference_t<Consumer>>) {
            if (!consumer.on_segment(word)) return;
        }
        analyse_word(text, profile, word, scratch, consumer);
    });
}

}  // namespace snippet
