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
// The two halves of the pipeline are also available on their own: for_each_word_segment walks the
// segmenter and numbers the word-like segments, before any filter; analyse_word applies the
// profile's steps to one of them, and consume_term the steps after lowercasing, for a caller that
// already has the lowercase form. A consumer that must see every word, dropped ones included (the
// content scan, which is the raw pass and the search pass at once), drives them itself.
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

// The steps after lowercasing for `term`, the word's form under the profile: the stop-word test,
// then the consumer. A caller that knows lowercasing would leave the word as it is may start here.
template <typename Consumer>
[[gnu::always_inline]] inline void consume_term(const AnalysisProfile& profile, const WordSegment& word,
                                                std::string_view term, Consumer& consumer) {
    if (profile.stop_words && is_stop_word(*profile.stop_words, term)) return;
    consumer(AnalysedTerm{word.index, word.span, term});
}

// Steps 4 to 7 of the pipeline for one word-like segment of `text`: the lowercasing and the
// stop-word test of the profile, then the consumer. `scratch` is the pass's one buffer.
template <typename Consumer>
[[gnu::always_inline]] inline void analyse_word(std::string_view text, const AnalysisProfile& profile,
                                                const WordSegment& word, std::string& scratch,
                                                Consumer& consumer) {
    scratch.clear();
    std::string_view term(text.data() + word.span.start, word.span.end - word.span.start);
    if (!profile.keep_case) lowercase_term(term, scratch, (word.flags & HAS_NON_ASCII) == 0);
    consume_term(profile, word, term, consumer);
}

// Every word-like segment of `text`, numbered from 0, in order. The segmenter's first report is
// (0, no flags), so it never closes a word and needs no case of its own.
template <typename OnWord>
void for_each_word_segment(std::string_view text, OnWord&& on_word) {
    uint64_t previous = 0;
    uint64_t word_counter = 0;
    for_each_word_boundary(text, [&](uint64_t boundary, SegmentFlags flags) {
        const uint64_t start = std::exchange(previous, boundary);
        if ((flags & WORD_LIKE) == 0) return;
        on_word(WordSegment{word_counter++, ByteSpan{start, boundary}, flags});
    });
}

namespace detail {

// The segmenter's callback of for_each_word_segment_by_blocks: every boundary closes the segment
// that began at the one before it; a block of the block lane comes as masks, whose words alone it
// visits (for_each_block_word), with its counter in a register meanwhile.
template <typename OnWord>
struct WordSegmentReports {
    OnWord& on_word;
    uint64_t previous = 0;
    uint64_t word_counter = 0;

    void operator()(uint64_t boundary, SegmentFlags flags) {
        const uint64_t start = std::exchange(previous, boundary);
        if ((flags & WORD_LIKE) == 0) return;
        on_word(WordSegment{word_counter++, ByteSpan{start, boundary}, flags});
    }
    void block_boundaries(uint64_t base, uint64_t boundaries, uint64_t word_flags, unsigned first_flags) {
        uint64_t counter = word_counter;
        previous = for_each_block_word(base, boundaries, word_flags, first_flags, previous,
                                       [&](uint64_t start, uint64_t end, SegmentFlags flags) {
                                           on_word(WordSegment{counter++, ByteSpan{start, end}, flags});
                                       });
        word_counter = counter;
    }
};

}  // namespace detail

// The same words as for_each_word_segment, with those of the segmenter's block lane read off its
// masks: one step per word there instead of one call per boundary. The query pass takes this one;
// for_each_word_segment (and so analyse_text) stays on the reports boundary by boundary, so that
// the tests' references, built on analyse_text, share none of the mask reading with the passes
// they check.
template <typename OnWord>
void for_each_word_segment_by_blocks(std::string_view text, OnWord&& on_word) {
    detail::WordSegmentReports<std::remove_reference_t<OnWord>> reports{on_word};
    for_each_word_boundary(text, reports);
}

template <typename Consumer>
void analyse_text(std::string_view text, const AnalysisProfile& profile, Consumer&& consumer) {
    std::string scratch;
    for_each_word_segment(text, [&](const WordSegment& word) { analyse_word(text, profile, word, scratch, consumer); });
}

}  // namespace snippet
