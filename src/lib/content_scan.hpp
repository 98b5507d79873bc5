// The one pass over the content: source tokens, kept words and query occurrences together.
//
// ContentScan takes every word-like segment before the filters, numbered as for_each_word_segment
// (analyze/analyze.hpp) numbers them, so that one walk of the segmenter does the work of a raw pass
// (the source tokens) and of the search pass (lowercasing, stop words, query lookups). It keeps:
//
//   edges     the bytes of the tokens that start and end windows (WindowEdges,
//             lib/window_layout.hpp), asked for by the layout once the token count is known;
//   kept      one bit per source token, set for a kept (non-stop) word (bit p of word p / 64);
//   postings  the positions of the query's unigrams and bigrams (PostingsRecorder).
//
// The query is not analysed when the content has no more words than window_size. Until the scan
// has seen window_size + 1 words it holds them back (HeldWords); at the word that proves the
// general case it analyses the query and searches the held words in order as if they had just
// arrived. If the content ends first, nothing was analysed and searched() is false. A first batch
// of more than window_size words proves the general case before any word is held.
//
// Every word is reduced to two facts, whether it is kept and its query unigram id (NONE when it is
// not a query term), by one of two routes that give the pipeline's answers: a word of at most
// SHORT_TERM_MAX_BYTES bytes whose lowercase form is at hand (ASCII, or characters the shortcut
// tables lowercase to the same length) is keyed as a ShortTerm and asked of the language's
// stop-word set and the query index; any other word takes the pipeline's steps. The two facts go
// to the one PostingsRecorder. A kept word meets a filter (TermFilter, one bit per length and
// 6-bit hash of its first eight bytes) before the index lookup, and a bigram is tried only when
// the last kept word starts one.
//
// Most words of running text are plain: ASCII, short, loadable in place, and a stop word or a
// kept word that the filter rules out. A run of them takes a loop of its own that calls nothing
// (keyed and compared in vector registers where SSE2 is at hand) and only sets kept bits; the
// first word that is anything else goes back to the general loop. Runs of short words outside
// ASCII that lowercasing keeps (Han, Kana and Hangul words, mostly of one to three characters)
// take a second such loop, entered at a word that opens with a three-byte character and keyed
// from the content as it is; its filter (ShortKeyFilter) hashes the whole key, since the words of
// those scripts all share a few lengths.
//
// The segmenter's reports become the batches' words in the scan's own callback (BatchFiller): a
// block of the segmenter's block lane arrives as masks of boundaries and word flags, from which it
// reads the words alone, one step per word instead of one call per boundary. Once the search has
// started, a block's words are not stored as batch words at all: each is keyed, tested against the
// stop words and the filter and given its kept bit straight from the registers it was read into,
// leaving only its bytes behind for the window edges; a word that the test does not settle is
// searched on its own as the batches' words are. Words of the other lanes still queue in the
// batch, and the blocks that follow them join the queue until a full batch of block words alone
// has passed, so that a text that changes lanes every few words keeps the batch loops.
//
// Invariants. Words are searched in order, ordinals consecutive, in batches of at most
// BATCH_WORDS or one block's words at a time. The per-word state (the position and the unfinished
// bitmap word, ContentScanCursor) lives in locals for a batch or a block, in the callback between
// them once the search has started, and in the members otherwise; nothing else reads it
// meanwhile. The last kept word is not
// tracked: only a query term needs it, and it is the highest kept bit before the term. Whether a
// short word is a stop word is used as data (masks), not branched on.
//
// Memory per source token: 1/8 byte for the bitmap, the window edges (lib/window_layout.hpp), 32
// bytes per held word only while the count is at most window_size, and 8 bytes per query unigram
// occurrence, 16 per bigram occurrence; a list exists only for a query term that occurs (the
// first eight lists of each kind start with room for sixteen items: a term that occurs a few
// times allocates once). The batch, BATCH_WORDS words of 32 bytes, and the block words' bytes,
// EDGE_SPANS of 16 bytes, are on the stack. Per call, besides:
// the two filters, 512 bytes each (TermFilter's rows, ShortKeyFilter's bits), the latter written
// only when the search starts.
//
// Thread-safety: a value owned by one call.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analyze.hpp"
#include "analyze/short_term.hpp"
#include "base/packed_bytes.hpp"
#include "base/small_vector.hpp"
#include "base/types.hpp"
#include "lib/query_index.hpp"
#include "lib/window_layout.hpp"

namespace snippet {

namespace detail {

// The words seen while it is not yet known that the content exceeds one window. A few live inline;
// the rest go into chunks that are never moved, so that holding many words never copies them. The
// chunks double from the inline count up to CHUNK_WORDS and stay at that size: a call with a large
// window on a small content (a few hundred words) allocates about what it holds, not a whole
// chunk of CHUNK_WORDS, and the room still doubles while the count grows.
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
        for (size_t k = 0; k < chunks_.size(); ++k) {
            const uint64_t words = chunk_words(k);
            const uint64_t count = left < words ? left : words;
            visit(std::span<const WordSegment>(chunks_[k].get(), size_t(count)));
            left -= count;
        }
    }
    void release();

    static constexpr uint64_t INLINE_WORDS = 64;
    static constexpr uint64_t CHUNK_WORDS = 4096;
    // The size of chunk k: the inline count doubled k times, at most CHUNK_WORDS, so that the
    // words held before chunk k, for k up to the first of CHUNK_WORDS, are as many as it holds.
    static constexpr uint64_t chunk_words(size_t k) {
        return k < DOUBLINGS ? INLINE_WORDS << k : CHUNK_WORDS;
    }

private:
    // The chunks below this one are smaller than CHUNK_WORDS.
    static constexpr size_t DOUBLINGS = std::countr_zero(CHUNK_WORDS / INLINE_WORDS);
    static_assert(std::has_single_bit(CHUNK_WORDS / INLINE_WORDS) && CHUNK_WORDS > INLINE_WORDS);

    union {
        std::array<WordSegment, INLINE_WORDS> inline_;
    };
    std::vector<std::unique_ptr<WordSegment[]>> chunks_;
    uint64_t size_ = 0;
    // The words the inline room and the chunks hold; the last chunk is full at this count.
    uint64_t room_ = INLINE_WORDS;
};

// Rejects, before any table lookup, the words that cannot be query terms: bit (6-bit hash of the
// first eight bytes) of row min(length, 63) is set for every query term.
class TermFilter {
public:
    static constexpr unsigned ROWS = 64;
    static constexpr unsigned BITS_PER_ROW = 64;

    void add(std::string_view term) { rows_[row(term)] |= bit(prefix_of(term)); }
    // The same for a short term given as its key (see may_contain below).
    void add(const ShortTerm& term) { rows_[term.size()] |= bit(term.low); }
    // Every unigram of `index`.
    void add_terms(const QueryIndex& index);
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
        if (term.size() >= sizeof(uint64_t)) return packed_bytes::load(term.data());
        std::array<char, sizeof(uint64_t)> bytes{};
        std::memcpy(bytes.data(), term.data(), term.size());
        return packed_bytes::load(bytes.data());
    }
    static uint64_t bit(uint64_t prefix) { return uint64_t(1) << ((prefix * PREFIX_MULTIPLIER) >> BIT_INDEX_SHIFT); }

    std::array<uint64_t, ROWS> rows_{};
};

// The filter of the loop over short words outside ASCII (content_scan.cpp): one bit of KEY_BITS
// per short query term, chosen by a multiplicative hash of its whole key. TermFilter's rows give
// such words too few bits: a Han or Kana word is mostly one character, so every term and every
// word of that script share row 3, and six query characters set six of its 64 bits, which about a
// fifth of the text's characters then pass. Here the same six terms set six bits of 4,096.
// Terms that are not short terms are left out: a short word's key never equals them.
class ShortKeyFilter {
public:
    static constexpr unsigned INDEX_BITS = 12;
    static constexpr size_t KEY_BITS = size_t(1) << INDEX_BITS;

    // The short unigrams of `index`, and no others: the bits are left unwritten until then.
    void add_terms(const QueryIndex& index);
    bool may_contain(const ShortTerm& term) const {
        const unsigned at = index_of(term);
        return ((words_[at / packed_bytes::BITS_PER_WORD] >> (at % packed_bytes::BITS_PER_WORD)) & 1) != 0;
    }

private:
    // 2^64 / golden ratio, odd: the high bits of the product depend on every bit of the key.
    static constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15;
    // The length sits in the top byte of `high`; adding `high` to `low` brings it and the bytes
    // past the eighth into the product, one multiplication for the two words.
    static unsigned index_of(const ShortTerm& term) {
        return unsigned(((term.low + term.high) * MULTIPLIER) >> (detail::HASH_BITS - INDEX_BITS));
    }

    std::array<uint64_t, KEY_BITS / packed_bytes::BITS_PER_WORD> words_;
};

}  // namespace detail

// The postings rule, for the words of a pass in order: a kept word that is a query unigram is
// appended to its list, and when the previous kept word starts a query bigram with it, the pair is
// appended to the bigram's list; every kept word becomes the previous kept word, a dropped word
// leaves it in place. Lists are made on a term's first occurrence.
class PostingsRecorder {
public:
    // No word's position: the start of a bigram before any word has been recorded.
    static constexpr uint64_t NO_POSITION = UINT64_MAX;

    PostingsRecorder() = default;
    PostingsRecorder(const PostingsRecorder&) = delete;
    PostingsRecorder& operator=(const PostingsRecorder&) = delete;

    // Before the first word; `index` must outlive the recorder.
    void start(const QueryIndex& index);

    // The word at `position`: kept or not, and its unigram id (NONE when it is not a query term;
    // a dropped word is never one). `last_kept` is the position of the last kept word before it
    // (any value before the first kept word); returns the one for the next word. The caller's
    // loop carries that one integer: whether the last kept word starts a bigram changes only at
    // a query term, so it stays in the recorder, as the position of the word that starts one.
    [[gnu::always_inline]] uint64_t record(uint64_t last_kept, bool kept, uint32_t unigram, uint64_t position) {
        if (unigram != QueryIndex::NONE) [[unlikely]] return record_query_term(last_kept, unigram, position);
        // Selected through a mask: written as a conditional, GCC makes it a branch, mispredicted on
        // every third word of running text.
        const uint64_t kept_mask = uint64_t(0) - uint64_t(kept);
        return last_kept + ((position - last_kept) & kept_mask);
    }

    // After the last word: the occurring terms' lists in term order, with their ids.
    void finish();
    const ContentPostings& postings() const { return postings_; }
    std::span<const uint32_t> occurring_unigram_ids() const { return occurring_unigram_ids_; }
    std::span<const uint32_t> occurring_bigram_ids() const { return occurring_bigram_ids_; }

private:
    // In place for a query of a few terms.
    static constexpr size_t SMALL_QUERY_TERMS = 8;

    uint64_t record_query_term(uint64_t last_kept, uint32_t unigram, uint64_t position);

    const QueryIndex* index_ = nullptr;
    // Per query term, the index of its list in occurring_* (NONE until it occurs).
    SmallVector<uint32_t, SMALL_QUERY_TERMS> unigram_lists_;
    SmallVector<uint32_t, SMALL_QUERY_TERMS> bigram_lists_;
    // The occurring terms' lists, made in place in order of first occurrence beside their ids, and
    // put in term order by finish.
    ContentPostings postings_;
    SmallVector<uint32_t, SMALL_QUERY_TERMS> occurring_unigram_ids_;
    SmallVector<uint32_t, SMALL_QUERY_TERMS> occurring_bigram_ids_;
    // The last query term that starts a bigram, and its position: the pair is tried when that is
    // still the last kept word. Positions are never reused, so a later kept word moves the last
    // kept position away from it for good.
    uint32_t bigram_first_ = QueryIndex::NONE;
    uint64_t bigram_first_position_ = NO_POSITION;
};

// The state the scan carries from word to word: the next position, and the kept bits of the
// unfinished bitmap word with the place it goes. The bits of that word's first position % 64
// words are the top ones of `bits`, the latest word's bit 63: each word shifts its bit in from
// the top, one shift and no shift by a variable count, and after 64 words word p's bit is bit
// p % 64, as the bitmap has it.
struct ContentScanCursor {
    uint64_t position;
    uint64_t* bits_out;
    uint64_t bits;
};

class ContentScan {
public:
    // prepared_query, when given, is index_query(query, language) made beforehand and shared
    // read-only by many scans (a column with one query); it must outlive the scan. Without it the
    // scan analyses the query itself, and only when the content is longer than one window.
    ContentScan(std::string_view query, std::string_view content, uint64_t window_size, uint64_t stride,
                Language language, const QueryIndex* prepared_query = nullptr);
    ContentScan(const ContentScan&) = delete;
    ContentScan& operator=(const ContentScan&) = delete;

    // Runs the pass over the content; afterwards the accessors below describe it.
    void run();

    // False when the content has no more words than window_size: nothing was analysed.
    bool searched() const { return searching_; }
    uint64_t token_count() const { return token_count_; }
    // The windows of the content; requires searched().
    WindowLayout layout() const { return WindowLayout(token_count_, window_size_, stride_); }
    // The lists of the query terms that occur, in term order (ids in occurring_*_ids).
    const ContentPostings& postings() const { return recorder_.postings(); }
    // The query's index, built when the search started (only then).
    const QueryIndex& query_index() const { return *index_; }
    std::span<const uint32_t> occurring_unigram_ids() const { return recorder_.occurring_unigram_ids(); }
    std::span<const uint32_t> occurring_bigram_ids() const { return recorder_.occurring_bigram_ids(); }
    std::span<const uint64_t> kept_bits() const { return kept_; }

    // Byte range from the first token of window w of layout() to the end of its last token.
    ByteSpan window_bytes(const WindowLayout& layout, uint64_t w) const { return edges_.window_bytes(layout, w); }

private:
    // Words reach the scan in batches, so that the segmenter's loop only stores them and the
    // scan's own loop keeps its state in registers.
    // 4 KiB on the stack: small enough for threads started with a small stack size.
    static constexpr size_t BATCH_WORDS = 128;
    // A word's bytes for the window edges, all that a block word searched as it is read leaves
    // behind. 3 KiB on the stack besides the batch: the edges take a hundred words or more a call,
    // so that their per-call work (the ring of the last window's starts) stays small per word.
    struct EdgeSpan {
        ByteSpan span;
    };
    static constexpr size_t EDGE_SPANS = 192;
    // In-place room for the bitmap of a small call: 1,024 words, since the open search keeps room
    // for a batch and a block's bits ahead of its position (BatchFiller::ROOM_AHEAD), and a 2 KB
    // text of some 350 words asks for about 640 positions; at 512 it allocated the bitmap.
    static constexpr size_t SMALL_KEPT_WORDS = 16;

    // The two facts of one word for the recorder.
    struct WordFacts {
        bool kept = false;
        uint32_t unigram = QueryIndex::NONE;
    };

    // The segmenter's callback, which fills the batches (content_scan.cpp).
    struct BatchFiller;

    void take_batch(std::span<const WordSegment> words);
    void hold(const WordSegment& word);
    void start_search();
    void search_words(std::span<const WordSegment> words);
    // The loop of search_words, made once for a profile with a stop-word list and once for one
    // without (Generic), which then pays nothing per word for the test.
    template <bool StopWords>
    void search_words_with(std::span<const WordSegment> words);
    // The words of a batch; LoadsInPlace when none of them starts within a key's load of the end,
    // StopWords when the profile has a list.
    template <bool LoadsInPlace, bool StopWords>
    void search_run(std::span<const WordSegment> words, ContentScanCursor& cursor);
    // The position of the last kept word before cursor.position, or 0 when none is. A search back
    // from the query term costs at most the words since the kept word before it, so over a call
    // the searches cover each bitmap word about once.
    uint64_t last_kept_before(const ContentScanCursor& cursor) const;
    // The cursor at token_count_, with room in kept_ for the bits of `words` more words; and back:
    // its unfinished bits stored, token_count_ its position, kept_ the bitmap of the words so far.
    ContentScanCursor open_cursor(uint64_t words);
    void close_cursor(const ContentScanCursor& cursor);
    // Words at cursor.position on, as search_words searches them but with the cursor of the
    // caller (the filler's, while its search is open) and without the window edges.
    [[gnu::noinline]] void search_queued(std::span<const WordSegment> words, ContentScanCursor& cursor);
    template <bool StopWords>
    void search_queued_with(std::span<const WordSegment> words, ContentScanCursor& cursor);
    // A plain word read off a block that is kept and that the filter lets through, at
    // cursor.position. Keyed again from its bytes: a key kept for this rare call would be stored
    // on every word.
    [[gnu::noinline]] void search_kept_term(ContentScanCursor& cursor, uint64_t start, uint64_t size);
    // The same, in line, for the batch's plain-word loop, which meets few such words per batch and
    // has its registers free between them.
    void record_kept_term(ContentScanCursor& cursor, uint64_t start, uint64_t size);
    // A word's two facts to the recorder and its kept bit to the cursor.
    void record_word(ContentScanCursor& cursor, const WordFacts& facts);
    WordFacts analyse_by_pipeline(const WordSegment& word);

    std::string_view query_;
    std::string_view content_;
    uint64_t window_size_;
    uint64_t stride_;
    Language language_;
    AnalysisProfile profile_;
    // The words that start below this are loaded in place: a key's load from their start stays
    // inside the content.
    uint64_t in_place_end_;

    bool searching_ = false;
    detail::HeldWords held_;
    std::string scratch_;  // the pipeline's buffer for the words of the general path

    QueryIndex own_index_;
    const QueryIndex* index_;  // own_index_ or the prepared one
    detail::TermFilter filter_;
    // Written only when the search starts: a call whose content is one window never reads it.
    detail::ShortKeyFilter short_key_filter_;
    ShortTermSet short_stop_words_;
    PostingsRecorder recorder_;

    // Between batches: the next word's position. The loop does not track the last kept word: only
    // a query term asks for it, and it is the highest kept bit before the term (last_kept_before).
    uint64_t token_count_ = 0;

    SmallVector<uint64_t, SMALL_KEPT_WORDS> kept_;
    WindowEdges edges_;
};

// An upper bound on the number of words of `text`, or some value above `limit` as soon as the
// bound exceeds it: the number of maximal runs of ASCII letters and digits plus the number of
// non-ASCII characters. Every word holds a word character, i.e. an ASCII letter or digit or a
// non-ASCII character; and a run of ASCII letters and digits never straddles two segments (after
// a letter or digit the segmenter is in a letter or number row, where the next letter or digit
// always joins). So distinct words hold distinct runs or non-ASCII characters. No decoding: 32
// bytes a step as bit masks with SSE2, 8 bytes a step otherwise and for the rest; when the bound is
// at most window_size the content is one window.
uint64_t word_count_bound(std::string_view text, uint64_t limit);

}  // namespace snippet
