// The one pass over the content: source tokens, kept words and query occurrences together.
//
// The straightforward call segments the content twice: a raw pass that keeps the ByteSpan of every
// word (the source tokens) and, once it is known that there are more words than a window holds, a
// search pass that lowercases, drops stop words and records where the query occurs. Both passes
// number the same segments, so one walk can do the work of both: ContentScan takes every word-like
// segment before the filters (for_each_word_segment in analyze/analyze.hpp), records the little
// the source-token pass was needed for, and applies the search pass's steps to it.
//
// What is kept, and why it is enough. The result needs the byte offsets of only two tokens, the
// first and the last of the best window; the scores need, per window, the number of kept words
// inside it. So instead of a span per token and a position per kept word, the scan keeps:
//
//   window_start_bytes  start offset of every token at a position 0, stride, 2 * stride, ...
//   window_end_bytes    end offset of every token at a position window_size - 1 + j * stride,
//                       i.e. the last token of each of those windows;
//   recent_starts       a ring of the start offsets of the last window_size tokens, which holds
//                       the first token of the final window (n - window_size, unknown until the
//                       end) once the scan is over;
//   kept                one bit per source token, set for a kept (non-stop) word; a window's length
//                       is a difference of two prefix popcounts (kept_before);
//   postings            the positions of the query's unigrams and bigrams, as ContentPostings
//                       (its term_positions list stays empty: the bitmap replaces it).
//
// The query is not analysed when the content has no more words than window_size. Until the scan
// has seen window_size + 1 words it only holds them back (their spans and flags, in HeldWords);
// at the word that proves the general case it analyses the query, searches the held words in order
// as if they had just arrived and goes on in search mode. If the content ends first, nothing was
// analysed and the caller returns the whole content. A first batch of words (see below) that alone
// holds more than window_size words proves the general case before any word is held, so a window
// smaller than a batch (the default one included) holds nothing.
//
// Words arrive from for_each_word_segment in batches of BATCH_WORDS: the segmenter's loop only
// stores each word, and the scan's loop over a batch keeps its state in locals. Kept this way,
// neither loop's state spills for the other's, and the members need not be reloaded after every
// store into a vector of uint64_t (which the compiler must assume could overwrite them). Whether a
// short word is a stop word (about a third of running text, in no pattern a predictor could learn)
// is used as data -- the kept bit and the previous kept word are selected, not branched on.
//
// Short words. A word of at most SHORT_TERM_MAX_BYTES bytes -- most words of running text -- does
// not go through the pipeline's lowercasing and byte-wise lookups when its lowercase form is at
// hand: the scan loads an ASCII word as a ShortTerm key (analyze/short_term.hpp), lowercased on the
// way, and a word in another script from the buffer lowercase_same_length writes its form into
// (from the lowercasing shortcut tables, when each character has a form of the same length: the
// letters of the alphabets of two bytes, uncased three-byte characters); it asks the language's
// short stop-word table and the query index (which stores every short query term as its key) with
// that key. The answers are those of the pipeline: the key is the lowercase form, the short table
// holds every entry of the list of at most that many bytes, and a key equals a term's key exactly
// when the bytes are equal.
// Other words (longer ones, rarer characters) take the pipeline's steps, a word that lowercasing
// keeps as it is without the copy (lowercase_keeps).
//
// Query lookup. Most content words are not query terms, so each kept word first meets a filter:
// one bit per (length, 6-bit hash of the first eight bytes) of the query's terms, 64 x 64 bits. Only a
// word that passes is looked up in the query index, by its key or by its bytes. A bigram is tried
// only when the previous kept word is a query term that starts one and this one is a query term
// (the second term of a bigram is always a unigram as well). The answers are exactly those of the
// lookups alone. A position list is made for a query term when it first occurs, so a long query
// costs the content pass 4 bytes per term and pair, not a list each.
//
// Memory per source token: 1/8 byte for the bitmap, 16 / stride bytes of window offsets (plus
// vector growth), at most 8 bytes of ring (window_size < n), 32 bytes per held word only while the
// count is at most window_size, and 8 bytes per query unigram occurrence, 16 per bigram occurrence;
// the batch, BATCH_WORDS words of 32 bytes, is on the stack.
//
// Thread-safety: a value owned by one call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyze.hpp"
#include "analyze/short_term.hpp"
#include "base/ascii_words.hpp"
#include "base/small_vector.hpp"
#include "base/types.hpp"
#include "lib/query_index.hpp"

namespace snippet {

namespace detail {

// The words seen while it is not yet known that the content exceeds one window. A few live inline;
// the rest go into fixed-size chunks, so that holding many words never copies them.
class HeldWords {
public:
    // The inline words are left unwritten until held: most calls hold a few, and a call pays for
    // every byte it writes.
    HeldWords() {}
    void push_back(const WordSegment& word);
    uint64_t size() const { return size_; }
    // The held words in order, as the contiguous runs they are stored in.
    template <typename Visit>
    void for_each_run(Visit&& visit) const {
        uint64_t left = size_;
        const uint64_t inline_count = left < INLINE_WORDS ? left : INLINE_WORDS;
        if (inline_count != 0) visit(std::span<const WordSegment>(inline_.data(), size_t(inline_count)));
        left -= inline_count;
        for (const auto& chunk : chunks_) {
            const uint64_t count = left < CHUNK_WORDS ? left : CHUNK_WORDS;
            visit(std::span<const WordSegment>(chunk.get(), size_t(count)));
            left -= count;
        }
    }
    void release();

private:
    static constexpr uint64_t INLINE_WORDS = 64;
    static constexpr uint64_t CHUNK_WORDS = 4096;

    union {
        std::array<WordSegment, INLINE_WORDS> inline_;
    };
    std::vector<std::unique_ptr<WordSegment[]>> chunks_;
    uint64_t size_ = 0;
};

// Rejects, before any table lookup, the words that cannot be query terms: bit (6-bit hash of the
// first eight bytes) of row min(length, 63) is set for every query term.
class TermFilter {
public:
    static constexpr unsigned ROWS = 64;
    static constexpr unsigned BITS_PER_ROW = 64;

    void add(std::string_view term) { rows_[row(term)] |= bit(prefix_of(term)); }
    bool may_contain(std::string_view term) const { return (rows_[row(term)] & bit(prefix_of(term))) != 0; }
    // The same test on a key: a short term is shorter than ROWS bytes, and its first eight bytes,
    // zero past its end, are `low`.
    bool may_contain(const ShortTerm& term) const {
        static_assert(SHORT_TERM_MAX_BYTES < ROWS);
        return (rows_[term.size()] & bit(term.low)) != 0;
    }

private:
    // The bit is chosen by a multiplicative hash of the first eight bytes rather than by the first
    // byte: in the scripts of three-byte characters the first byte of a word takes a handful of
    // values (0xE4..0xE9 for all of common Han), and nearly every word passed the filter.
    static constexpr uint64_t PREFIX_MULTIPLIER = 0x9E3779B97F4A7C15;  // 2^64 / golden ratio, odd
    static constexpr unsigned BIT_INDEX_SHIFT = 64 - 6;
    static_assert(uint64_t(1) << (64 - BIT_INDEX_SHIFT) == BITS_PER_ROW);

    static unsigned row(std::string_view term) { return term.size() < ROWS ? unsigned(term.size()) : ROWS - 1; }
    static uint64_t prefix_of(std::string_view term) {
        std::array<char, sizeof(uint64_t)> bytes{};
        for (size_t i = 0; i < bytes.size() && i < term.size(); ++i) bytes[i] = term[i];
        return ascii_words::load(bytes.data());
    }
    static uint64_t bit(uint64_t prefix) { return uint64_t(1) << ((prefix * PREFIX_MULTIPLIER) >> BIT_INDEX_SHIFT); }

    std::array<uint64_t, ROWS> rows_{};
};

}  // namespace detail

class ContentScan {
public:
    // prepared_query, when given, is index_query(query, language) made beforehand and shared
    // read-only by many scans (a column with one query); it must outlive the scan. Without it the
    // scan analyses the query itself, and only when the content is longer than one window.
    ContentScan(std::string_view query, std::string_view content, uint64_t window_size, uint64_t stride,
                Language language, const QueryIndex* prepared_query = nullptr);
    ContentScan(const ContentScan&) = delete;
    ContentScan& operator=(const ContentScan&) = delete;

    // The consumer of the pipeline's steps, for the words the scan does not take through their
    // short-term keys: one call per kept word.
    void operator()(const AnalysedTerm& term);

    // Runs the pass over the content; afterwards the accessors below describe it.
    void run();

    // False when the content has no more words than window_size: nothing was analysed.
    bool searched() const { return searching_; }
    uint64_t token_count() const { return token_count_; }
    // The lists of the query terms that occur, in term order (ids in occurring_*_ids); the
    // scores need no list of a term that does not occur.
    const ContentPostings& postings() const { return postings_; }
    // The query's index, built when the search started (only then).
    const QueryIndex& query_index() const { return *index_; }
    std::span<const uint32_t> occurring_unigram_ids() const { return occurring_unigram_ids_; }
    std::span<const uint32_t> occurring_bigram_ids() const { return occurring_bigram_ids_; }
    std::span<const uint64_t> kept_bits() const { return kept_; }

    // Byte range from the first token of window w to the end of its last token, for the windows of
    // lay_out_windows(token_count(), window_size, stride), in that order.
    ByteSpan window_bytes(uint64_t w) const;

private:
    // Words reach the scan in batches, so that the segmenter's loop only stores them and the
    // scan's own loop keeps its state in registers.
    // 4 KiB on the stack: small enough for threads started with a small stack size.
    static constexpr size_t BATCH_WORDS = 128;
    // In-place room of the per-call arrays, enough for a small call (a few hundred words, a
    // window of at most 32 words, a query of up to 8 terms) to allocate none of them.
    static constexpr size_t SMALL_KEPT_WORDS = 8;
    static constexpr size_t SMALL_WINDOWS = 32;
    static constexpr size_t SMALL_QUERY_TERMS = 8;

    void take_batch(std::span<const WordSegment> words);
    void hold(const WordSegment& word);
    void start_search();
    void search_words(std::span<const WordSegment> words);
    void count_query_term(uint32_t unigram, uint64_t position);
    void finish_postings();

    std::string_view query_;
    std::string_view content_;
    uint64_t window_size_;
    uint64_t stride_;
    Language language_;
    AnalysisProfile profile_;

    bool searching_ = false;
    detail::HeldWords held_;
    std::string scratch_;  // the pipeline's buffer for the words of the general path

    QueryIndex own_index_;
    const QueryIndex* index_;  // own_index_ or the prepared one
    detail::TermFilter filter_;
    ShortTermSet short_stop_words_;
    // Per query term, the index of its list in occurring_* (NONE until it occurs).
    SmallVector<uint32_t, SMALL_QUERY_TERMS> unigram_lists_;
    SmallVector<uint32_t, SMALL_QUERY_TERMS> bigram_lists_;
    std::vector<std::pair<uint32_t, std::vector<uint64_t>>> occurring_unigrams_;
    std::vector<std::pair<uint32_t, std::vector<PositionPair>>> occurring_bigrams_;
    std::vector<uint32_t> occurring_unigram_ids_;
    std::vector<uint32_t> occurring_bigram_ids_;
    ContentPostings postings_;
    uint64_t previous_position_ = 0;
    uint32_t previous_first_ = QueryIndex::NONE;  // the last kept word's id when it starts a bigram

    uint64_t token_count_ = 0;
    SmallVector<uint64_t, SMALL_KEPT_WORDS> kept_;
    SmallVector<uint64_t, SMALL_WINDOWS> window_start_bytes_;
    SmallVector<uint64_t, SMALL_WINDOWS> window_end_bytes_;
    uint64_t next_window_start_ = 0;
    uint64_t next_window_end_ = 0;
    SmallVector<uint64_t, SMALL_WINDOWS> recent_starts_;
    uint64_t recent_slot_ = 0;
    uint64_t last_end_ = 0;
};

// An upper bound on the number of words of `text`, or some value above `limit` as soon as the
// bound exceeds it: the number of maximal runs of ASCII letters and digits plus the number of
// non-ASCII characters. Every word holds a word character, i.e. an ASCII letter or digit or a
// non-ASCII character; and a run of ASCII letters and digits never straddles two segments (after
// a letter or digit the segmenter is in a letter or number row, where the next letter or digit
// always joins). So distinct words hold distinct runs or non-ASCII characters. One table read per
// byte, no decoding; when the bound is at most window_size the content is one window.
uint64_t word_count_bound(std::string_view text, uint64_t limit);

// Number of set bits of `bits` at positions below `position` (bit p of word p / 64).
uint64_t kept_before(std::span<const uint64_t> bits, uint64_t position);

}  // namespace snippet
