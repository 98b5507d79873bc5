#include "lib/content_scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>
#include <utility>

#include "analyze/lowercase.hpp"
#include "base/bit_count.hpp"
#include "base/internal_error.hpp"
#include "base/packed_bytes.hpp"
#include "base/utf8.hpp"

namespace snippet {

namespace {

using packed_bytes::ASCII_CASE_BIT;
using packed_bytes::BITS_PER_WORD;
constexpr unsigned BIT_INDEX_MASK = BITS_PER_WORD - 1;

// The key of a short word whose key's load would pass the end of the content: rare (the last words
// of a text), so out of line, leaving the loop over the words its registers.
[[gnu::noinline, gnu::cold]] ShortTerm short_term_near_end(std::string_view word) { return *short_term_of(word); }

}  // namespace

namespace detail {

void HeldWords::push_back(const WordSegment& word) {
    if (size_ < INLINE_WORDS) {
        inline_[size_] = word;
    } else {
        if (size_ == room_) {
            const uint64_t words = chunk_words(chunks_.size());
            chunks_.push_back(std::make_unique_for_overwrite<WordSegment[]>(size_t(words)));
            room_ += words;
        }
        // The last chunk holds the words from room_ - its size on.
        chunks_.back()[size_ - (room_ - chunk_words(chunks_.size() - 1))] = word;
    }
    ++size_;
}

void HeldWords::release() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
    room_ = INLINE_WORDS;
}

void TermFilter::add_terms(const QueryIndex& index) {
    std::array<char, SHORT_TERM_LOAD_BYTES> buffer;
    for (uint32_t id = 0; id < index.unigram_count(); ++id) {
        if (const ShortTerm* key = index.short_key(id)) {
            add(*key);
        } else {
            add(index.term(id, buffer));
        }
    }
}

void ShortKeyFilter::add_terms(const QueryIndex& index) {
    words_.fill(0);
    for (uint32_t id = 0; id < index.unigram_count(); ++id) {
        if (const ShortTerm* key = index.short_key(id)) {
            const unsigned at = index_of(*key);
            words_[at / packed_bytes::BITS_PER_WORD] |= uint64_t(1) << (at % packed_bytes::BITS_PER_WORD);
        }
    }
}

}  // namespace detail

ContentScan::ContentScan(std::string_view query, std::string_view content, uint64_t window_size,
                         uint64_t stride, Language language, const QueryIndex* prepared_query)
    : query_(query),
      content_(content),
      window_size_(window_size),
      stride_(stride),
      language_(language),
      profile_(search_profile(language)),
      in_place_end_(content.size() >= SHORT_TERM_LOAD_BYTES ? content.size() - SHORT_TERM_LOAD_BYTES + 1 : 0),
      index_(prepared_query != nullptr ? prepared_query : &own_index_),
      edges_(window_size, stride) {
    if (window_size == 0 || stride == 0) raise_internal_error("internal error: empty window or stride");
}

// Lowercasing is part of the search profile; the short-word path relies on it.
static_assert(!search_profile(Language::English).keep_case && !search_profile(Language::Generic).keep_case);

void ContentScan::take_batch(std::span<const WordSegment> words) {
    // A first batch of more words than a window proves the general case by itself: it is searched
    // at once, and no word is held.
    if (!searching_ && held_.size() == 0 && words.size() > window_size_) {
        start_search();
        search_words(words);
        return;
    }
    size_t i = 0;
    while (!searching_ && i < words.size()) hold(words[i++]);
    if (i < words.size()) search_words(words.subspan(i));
}

void ContentScan::hold(const WordSegment& word) {
    held_.push_back(word);
    if (held_.size() <= window_size_) return;
    // This word is the one past the first window: the general case. The held words, this one
    // included, are searched in order as if they had just arrived.
    start_search();
    held_.for_each_run([&](std::span<const WordSegment> run) { search_words(run); });
    held_.release();
}

void ContentScan::start_search() {
    searching_ = true;
    if (index_ == &own_index_) index_query_into(query_, language_, own_index_);
    filter_.add_terms(*index_);
    short_key_filter_.add_terms(*index_);
    if (profile_.stop_words) short_stop_words_ = stop_word_set(*profile_.stop_words);
    recorder_.start(*index_);
}

namespace {

// One word's kept bit shifted into the cursor, and the bitmap word stored when it is full. The
// loops over the words call it on a copy of the cursor in their locals, which stays in registers.
[[gnu::always_inline]] inline void add_kept_bit(ContentScanCursor& cursor, bool kept) {
    cursor.bits = (cursor.bits >> 1) | (uint64_t(kept) << BIT_INDEX_MASK);
    ++cursor.position;
    if ((cursor.position & BIT_INDEX_MASK) == 0) {
        *cursor.bits_out++ = cursor.bits;
        cursor.bits = 0;
    }
}

// A plain word's key and whether it is a stop word. The vector way (SSE2, which every x86-64
// processor has) builds the key in one register: one load of the 16 bytes, the mask and the
// length byte of its size's row, the capitals found by one signed comparison; and compares it with
// the bucket's two keys as two whole registers. The scalar way is that of analyze/short_term.hpp.
// Both read SHORT_TERM_LOAD_BYTES bytes from the word's start and give the same key.
struct PlainWordKey {
    ShortTerm term;
    bool stop_word;
};

#if SNIPPET_VECTOR_RUN_SCAN
struct VectorKeyRow {
    alignas(SHORT_TERM_LOAD_BYTES) std::array<uint8_t, SHORT_TERM_LOAD_BYTES> mask;
    alignas(SHORT_TERM_LOAD_BYTES) std::array<uint8_t, SHORT_TERM_LOAD_BYTES> length;
};
constexpr unsigned LENGTH_BYTE = SHORT_TERM_SIZE_SHIFT / packed_bytes::BITS_PER_BYTE + packed_bytes::WORD_BYTES;
inline constexpr auto VECTOR_KEY_ROWS = [] {
    std::array<VectorKeyRow, SHORT_TERM_MAX_BYTES + 1> rows{};
    for (size_t n = 0; n <= SHORT_TERM_MAX_BYTES; ++n) {
        for (size_t i = 0; i < n; ++i) rows[n].mask[i] = UINT8_MAX;
        rows[n].length[LENGTH_BYTE] = uint8_t(n);
    }
    return rows;
}();

// Bytes 'A'..'Z' moved to the bottom of the signed range, so that one signed comparison finds them.
constexpr int CAPITAL_BIAS = INT8_MIN - 'A';
constexpr int CAPITAL_LIMIT = INT8_MIN + ('Z' - 'A' + 1);
// A comparison's mask of 16 set bytes, plus one, is the first with bit 16 set.
constexpr unsigned ALL_BYTES_EQUAL_PLUS_ONE_BIT = SHORT_TERM_LOAD_BYTES;

template <bool StopWords>
[[gnu::always_inline]] inline PlainWordKey plain_word_key(const char* p, size_t size, const ShortTermSet& stop_words) {
    const VectorKeyRow& row = VECTOR_KEY_ROWS[size];
    const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(row.mask.data())));
    const __m128i capitals = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(char(CAPITAL_BIAS))),
                                            _mm_set1_epi8(char(CAPITAL_LIMIT)));
    const __m128i key = _mm_or_si128(_mm_or_si128(bytes, _mm_and_si128(capitals, _mm_set1_epi8(char(ASCII_CASE_BIT)))),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(row.length.data())));
    PlainWordKey out;
    out.term.low = uint64_t(_mm_cvtsi128_si64(key));
    out.term.high = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
    out.stop_word = false;
    if constexpr (!StopWords) return out;
    const generated::StopWordKey* bucket = stop_words.bucket_of(out.term);
    const auto equal_bytes = [&](const generated::StopWordKey& k) {
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(key, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k)))));
    };
    out.stop_word = (((equal_bytes(bucket[0]) + 1) | (equal_bytes(bucket[1]) + 1)) >> ALL_BYTES_EQUAL_PLUS_ONE_BIT) != 0;
    return out;
}
#else
template <bool StopWords>
[[gnu::always_inline]] inline PlainWordKey plain_word_key(const char* p, size_t size, const ShortTermSet& stop_words) {
    const ShortTerm term = load_lowercase_short_term(p, size);
    return PlainWordKey{term, StopWords && stop_words.contains(term)};
}
#endif

// An ASCII word of at most SHORT_TERM_MAX_BYTES bytes. One test for both: a non-ASCII word's flag
// lifts it above every short size.
[[gnu::always_inline]] inline bool short_ascii(uint64_t size, SegmentFlags flags) {
    static_assert(uint64_t(HAS_NON_ASCII) << SHORT_TERM_SIZE_SHIFT > SHORT_TERM_MAX_BYTES);
    return (size | (uint64_t(flags & HAS_NON_ASCII) << SHORT_TERM_SIZE_SHIFT)) <= SHORT_TERM_MAX_BYTES;
}
[[gnu::always_inline]] inline bool short_ascii(const WordSegment& word) {
    return short_ascii(word.span.end - word.span.start, word.flags);
}

// The words from `word` on that are ASCII, of at most SHORT_TERM_MAX_BYTES bytes, start at least a
// key's load before the end of `text` and are either stop words or kept words that the filter
// rules out as query terms: most words of running text. Returns the first word it does not take;
// when that word is plain too (short_ascii), it is a kept word that the filter let through. A leaf of its own, so that the loop's state stays in registers: in a loop with calls on its
// rare paths, GCC spills the state around them on every word.
template <bool StopWords>
[[gnu::noinline]] const WordSegment* take_plain_words(const WordSegment* word, const WordSegment* const end,
                                                      const char* const text, const ShortTermSet& stop_words_in,
                                                      const detail::TermFilter& filter,
                                                      ContentScanCursor& cursor) {
    const ShortTermSet stop_words = stop_words_in;
    ContentScanCursor local = cursor;
    for (; word != end; ++word) {
        if (!short_ascii(*word)) break;
        const uint64_t start = word->span.start;
        const uint64_t size = word->span.end - start;
        const PlainWordKey key = plain_word_key<StopWords>(text + start, size_t(size), stop_words);
        const bool kept = !key.stop_word;
        if (kept & filter.may_contain(key.term)) [[unlikely]] break;
        add_kept_bit(local, kept);
    }
    cursor = local;
    return word;
}

// The key of a word of at most SHORT_TERM_MAX_BYTES bytes made of three-byte characters that
// lowercasing keeps (a word of Han, Kana or Hangul), or false for any other word, of which it says
// nothing more. Reads SHORT_TERM_LOAD_BYTES bytes from `p`. A word of one character, most words of
// Chinese and Japanese, is told, tested and keyed from one 8-byte load. A longer one: the vector
// way (SSE2) tests it whole, without a branch on its length, so that the words of two to five
// characters that Hangul and Katakana mix take one path: the bytes at every third place must be
// leads of three-byte characters and none of them a lead whose code points hold a cased block (one
// comparison per such lead, four in Unicode 17.0). The scalar way steps over it three bytes at a
// time, reading one bit per character.
constexpr uint64_t ONE_CHARACTER_MASK = detail::first_bytes_mask(utf8::THREE_BYTE_LENGTH);

#if SNIPPET_VECTOR_RUN_SCAN
constexpr auto CASED_THREE_BYTE_LEADS = [] {
    constexpr auto& blocks = generated::LOWERCASE_THREE_BYTE_CHANGING_BLOCKS;
    constexpr auto changing = [](uint64_t block_bits) { return block_bits != 0; };
    constexpr size_t count = size_t(std::count_if(std::begin(blocks), std::end(blocks), changing));
    std::array<uint8_t, count> leads{};
    size_t n = 0;
    for (size_t payload = 0; payload < std::size(blocks); ++payload) {
        if (blocks[payload] != 0) leads[n++] = uint8_t(utf8::THREE_BYTE_LEAD_FIRST | payload);
    }
    return leads;
}();
// Bit i set for every i that is a multiple of three below the key's load.
constexpr unsigned EVERY_THIRD_BYTE = [] {
    unsigned bits = 0;
    for (unsigned i = 0; i < SHORT_TERM_LOAD_BYTES; i += utf8::THREE_BYTE_LENGTH) bits |= 1u << i;
    return bits;
}();

[[gnu::always_inline]] inline bool uncased_three_byte_characters_key(const char* p, size_t size,
                                                                    ShortTerm& term) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i cased = _mm_setzero_si128();
    for (const uint8_t lead : CASED_THREE_BYTE_LEADS) {
        cased = _mm_or_si128(cased, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(lead))));
    }
    const __m128i leads = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(utf8::THREE_BYTE_LEAD_KIND_MASK))),
                                         _mm_set1_epi8(char(utf8::THREE_BYTE_LEAD_FIRST)));
    const auto uncased_leads = unsigned(_mm_movemask_epi8(_mm_andnot_si128(cased, leads)));
    // The shift stays below 32 for every size; a size past the longest key fails on its own.
    constexpr unsigned SHIFT_MASK = 31;
    const unsigned in_word = (1u << (size & SHIFT_MASK)) - 1;
    const bool fits = size <= SHORT_TERM_MAX_BYTES;
    if (!(fits & (((uncased_leads ^ EVERY_THIRD_BYTE) & in_word) == 0))) return false;
    const VectorKeyRow& row = VECTOR_KEY_ROWS[size];
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(row.mask.data()));
    const __m128i length = _mm_load_si128(reinterpret_cast<const __m128i*>(row.length.data()));
    const __m128i key = _mm_or_si128(_mm_and_si128(bytes, mask), length);
    term.low = uint64_t(_mm_cvtsi128_si64(key));
    term.high = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
    return true;
}
#else
[[gnu::always_inline]] inline bool uncased_three_byte_characters_key(const char* p, size_t size,
                                                                    ShortTerm& term) {
    if (uint8_t(*p) < utf8::THREE_BYTE_LEAD_FIRST || size > SHORT_TERM_MAX_BYTES ||
        !three_byte_characters_keep(std::string_view(p, size))) {
        return false;
    }
    term = load_short_term(p, size);
    return true;
}
#endif

[[gnu::always_inline]] inline bool uncased_three_byte_key(const char* p, size_t size, ShortTerm& term) {
    const uint64_t first_bytes = packed_bytes::load(p);
    const auto lead = uint8_t(first_bytes);
    // A word of three bytes that opens with a lower byte is not one character.
    if (size == utf8::THREE_BYTE_LENGTH && lead >= utf8::THREE_BYTE_LEAD_FIRST) {
        if (!three_byte_character_keeps(lead, uint8_t(first_bytes >> packed_bytes::BITS_PER_BYTE))) return false;
        term = ShortTerm{first_bytes & ONE_CHARACTER_MASK, uint64_t(size) << SHORT_TERM_SIZE_SHIFT};
        return true;
    }
    return uncased_three_byte_characters_key(p, size, term);
}

// A word outside ASCII of at most SHORT_TERM_MAX_BYTES bytes: the same one test as short_ascii,
// with the flag's bit inverted.
[[gnu::always_inline]] inline bool short_non_ascii(const WordSegment& word) {
    const uint64_t size = word.span.end - word.span.start;
    return (size | (uint64_t(~word.flags & HAS_NON_ASCII) << SHORT_TERM_SIZE_SHIFT)) <= SHORT_TERM_MAX_BYTES;
}

// The words from `word` on that hold a character outside ASCII, are of at most
// SHORT_TERM_MAX_BYTES bytes, start at least a key's load before the end of `text`, are left as
// they are by lowercasing and are either stop words or kept words that the filter rules out: most
// words of the scripts without case (Han, Kana, Hangul, where a word is often one character) and
// many of the alphabets. Such a word is its own lowercase form, so its key is loaded from the
// content as it is. Returns the first word it does not take. A leaf, for the reason given at
// take_plain_words: in CJK text the per-word cost of the general loop is most of the scan's.
template <bool StopWords>
[[gnu::noinline]] const WordSegment* take_kept_script_words(const WordSegment* word, const WordSegment* const end,
                                                            const char* const text,
                                                            const ShortTermSet& stop_words_in,
                                                            const detail::ShortKeyFilter& filter,
                                                            ContentScanCursor& cursor) {
    const ShortTermSet stop_words = stop_words_in;
    ContentScanCursor local = cursor;
    for (; word != end; ++word) {
        const char* const p = text + word->span.start;
        const size_t size = size_t(word->span.end - word->span.start);
        // Most words of the run are of the scripts without case and are told before the flags
        // are read; any other takes the test per character.
        ShortTerm term;
        if (!uncased_three_byte_key(p, size, term)) {
            if (!short_non_ascii(*word) || !lowercase_keeps(std::string_view(p, size))) break;
            term = load_short_term(p, size);
        }
        const bool kept = !StopWords || !stop_words.contains(term);
        if (kept & filter.may_contain(term)) [[unlikely]] break;
        add_kept_bit(local, kept);
    }
    cursor = local;
    return word;
}

}  // namespace

[[gnu::always_inline]] inline void ContentScan::record_word(ContentScanCursor& cursor, const WordFacts& facts) {
    if (facts.unigram != QueryIndex::NONE) [[unlikely]] {
        recorder_.record(last_kept_before(cursor), true, facts.unigram, cursor.position);
    }
    add_kept_bit(cursor, facts.kept);
}

[[gnu::always_inline]] inline void ContentScan::record_kept_term(ContentScanCursor& cursor, uint64_t start,
                                                                 uint64_t size) {
    const ShortTerm term = plain_word_key<false>(content_.data() + start, size_t(size), short_stop_words_).term;
    record_word(cursor, WordFacts{true, index_->find(term)});
}

template <bool LoadsInPlace, bool StopWords>
[[gnu::always_inline]] inline void ContentScan::search_run(std::span<const WordSegment> words,
                                                           ContentScanCursor& cursor) {
    const char* const text = content_.data();
    const WordSegment* word = words.data();
    const WordSegment* const end = word + words.size();
    // The loop over short words outside ASCII is entered at one that opens with a three-byte
    // character (the scripts without case, whose words come in long runs); in the alphabets such a
    // word mostly stands alone between ASCII words and longer ones, and for one word the general
    // step costs less than the call. False, with nothing taken, when the loop takes no word.
    const auto take_script_run = [&](const WordSegment*& at, const WordSegment* const stop, ContentScanCursor& c) {
        const WordSegment* const after =
            take_kept_script_words<StopWords>(at, stop, text, short_stop_words_, short_key_filter_, c);
        if (after == at) return false;
        at = after;
        return true;
    };
    while (word != end) {
        // The plain loop is entered only at a word it may take: in a text of another script most
        // words are not, and a call per word would cost more than it saves.
        if constexpr (LoadsInPlace) {
            if (short_ascii(*word)) {
                word = take_plain_words<StopWords>(word, end, text, short_stop_words_, filter_, cursor);
                if (word == end) break;
                // A kept word that the filter let through: keyed again (handing the key back from
                // the loop costs its registers on every word) and looked up, without the general
                // step's tests and its scalar key.
                if (short_ascii(*word)) {
                    record_kept_term(cursor, word->span.start, word->span.end - word->span.start);
                    ++word;
                    continue;
                }
            }
        }
        // A word of at most SHORT_TERM_MAX_BYTES bytes is keyed by its lowercase form when that
        // form is at hand: an ASCII word is lowercased as it is loaded (from a copy near the end of
        // the content, where the whole key's load would pass the end); a word in another script
        // that lowercasing keeps (every Han, Kana and Hangul word, most words of the two-byte
        // alphabets) is loaded as it is, with one bit read per character and no copy; any other
        // is lowercased into a key buffer when the shortcut tables give each of its characters a
        // form of the same length.
        const uint64_t start = word->span.start;
        const uint64_t size = word->span.end - start;
        const bool ascii = (word->flags & HAS_NON_ASCII) == 0;
        bool keyed = false;
        ShortTerm term;
        if (size <= SHORT_TERM_MAX_BYTES) [[likely]] {
            if (ascii) [[likely]] {
                if constexpr (LoadsInPlace) {
                    term = load_lowercase_short_term(text + start, size_t(size));
                } else {
                    term = lowercase_short_term_of(std::string_view(text + start, size_t(size)));
                }
                keyed = true;
            } else if (LoadsInPlace && uint8_t(text[start]) >= utf8::THREE_BYTE_LEAD_FIRST &&
                       take_script_run(word, end, cursor)) {
                continue;
            } else if (const std::string_view bytes(text + start, size_t(size)); lowercase_keeps(bytes)) {
                if constexpr (LoadsInPlace) {
                    term = load_short_term(bytes.data(), bytes.size());
                } else {
                    term = short_term_near_end(bytes);
                }
                keyed = true;
            } else {
                // Zeroed: the key loads all of it and masks off the bytes past the word, and a load
                // of bytes never written would read indeterminate values.
                std::array<char, SHORT_TERM_LOAD_BYTES> lowered{};
                keyed = lowercase_same_length(bytes, lowered.data());
                if (keyed) term = load_short_term(lowered.data(), size_t(size));
            }
        }
        WordFacts facts;
        if (keyed) [[likely]] {
            facts.kept = !StopWords || !short_stop_words_.contains(term);
            if (facts.kept & filter_.may_contain(term)) [[unlikely]] facts.unigram = index_->find(term);
        } else {
            facts = analyse_by_pipeline(*word);
        }
        record_word(cursor, facts);
        ++word;
    }
}

void ContentScan::search_words(std::span<const WordSegment> words) {
    if (profile_.stop_words) {
        search_words_with<true>(words);
    } else {
        search_words_with<false>(words);
    }
}

template <bool StopWords>
void ContentScan::search_words_with(std::span<const WordSegment> words) {
    edges_.add(words);
    ContentScanCursor cursor = open_cursor(words.size());
    search_queued_with<StopWords>(words, cursor);
    close_cursor(cursor);
}

void ContentScan::search_queued(std::span<const WordSegment> words, ContentScanCursor& cursor) {
    if (profile_.stop_words) {
        search_queued_with<true>(words, cursor);
    } else {
        search_queued_with<false>(words, cursor);
    }
}

template <bool StopWords>
void ContentScan::search_queued_with(std::span<const WordSegment> words, ContentScanCursor& cursor) {
    const uint64_t first = cursor.position;
    if (words.front().index != first || words.back().index != first + words.size() - 1) {
        raise_internal_error("internal error: word positions out of order");
    }
    // Only the last words of the text are too close to its end for a key's whole load; they take
    // the loop that copies them first, and every other word the one that loads in place.
    const uint64_t text_size = content_.size();
    size_t in_place = words.size();
    while (in_place > 0 && text_size - words[in_place - 1].span.start < SHORT_TERM_LOAD_BYTES) --in_place;
    search_run<true, StopWords>(words.first(in_place), cursor);
    search_run<false, StopWords>(words.subspan(in_place), cursor);
}

ContentScanCursor ContentScan::open_cursor(uint64_t words) {
    // Room for the bits of all of them at once, so that the loops store a finished word of bits
    // through the cursor and keep the unfinished one in a register: through the vector they would
    // load the vector's fields and the word again for every bit they set.
    const uint64_t first = token_count_;
    const uint64_t bit_words = (first + words + BIT_INDEX_MASK) / BITS_PER_WORD;
    if (bit_words > kept_.capacity()) kept_.reserve(std::max<size_t>(2 * kept_.capacity(), size_t(bit_words)));
    kept_.resize_for_overwrite(size_t(bit_words));
    ContentScanCursor cursor{first, kept_.data() + first / BITS_PER_WORD, 0};
    const unsigned unfinished = unsigned(first & BIT_INDEX_MASK);
    if (unfinished != 0) cursor.bits = *cursor.bits_out << (BITS_PER_WORD - unfinished);
    return cursor;
}

void ContentScan::close_cursor(const ContentScanCursor& cursor) {
    const unsigned left = unsigned(cursor.position & BIT_INDEX_MASK);
    if (left != 0) *cursor.bits_out = cursor.bits >> (BITS_PER_WORD - left);
    token_count_ = cursor.position;
    kept_.resize_for_overwrite(size_t((token_count_ + BIT_INDEX_MASK) / BITS_PER_WORD));
}

void ContentScan::search_kept_term(ContentScanCursor& cursor, uint64_t start, uint64_t size) {
    record_kept_term(cursor, start, size);
}


// The words of the segmenter's reports, numbered as for_each_word_segment numbers them. Every
// boundary closes the segment that began at the boundary before it, and a word-like one is the
// scan's next word. A block of the block lane comes as masks (TakesBlockBoundaries), whose words
// detail::for_each_block_word reads off them, once per word rather than once per boundary, and on
// locals: the segmenter holds the filler by reference, and through it every field would be
// reloaded after each store.
//
// Until the search starts, every word goes into the batch, which take_batch holds or searches.
// Once it has started (the search is open), a block's words are searched as they are read, with
// the word still in registers: a plain word (see take_plain_words) that the filter rules out only
// shifts its kept bit into the cursor, a plain word that the filter lets through is looked up
// (search_kept_term), and any other is searched as a batch of one (search_queued). The words of
// the other lanes still queue in the batch, and the blocks after them join the queue (see
// batched), so that every word is searched in order; the cursor lives here meanwhile. The block words' bytes wait in the spans for the window edges, which take the queued
// words after them.
struct ContentScan::BatchFiller {
    // A block's masks have a bit per byte, and it reports at most one word per bit.
    static constexpr uint64_t BLOCK_BYTES_AT_MOST = BITS_PER_WORD;
    static constexpr uint64_t BLOCK_WORDS_AT_MOST = BITS_PER_WORD;
    // The open search keeps room for the kept bits of this many more words, a block's or a batch's.
    static constexpr uint64_t ROOM_AHEAD = BATCH_WORDS + BLOCK_WORDS_AT_MOST;

    ContentScan& scan;
    std::array<WordSegment, BATCH_WORDS>& batch;
    std::array<EdgeSpan, EDGE_SPANS>& spans;
    // A cursor rather than a count: a count (a uint64_t like the words' fields) would be reloaded
    // after every store of a word.
    WordSegment* next;
    uint64_t previous = 0;  // the last boundary reported
    uint64_t ordinal = 0;   // the next word's
    bool open = false;
    // Whether the batch holds words of the other lanes, and whether the full batch before it did.
    // While either does, a block's words join them in the batch: in a text that changes lanes
    // every few words (a word with an accent, a word of another script), searching the batch at
    // every change, and the change of loops, would cost more than reading the blocks' words in
    // registers saves. A batch of block words alone hands the blocks back to their own loop.
    bool other_lane_words = false;
    bool other_lane_words_before = false;
    // While the search is open: the position of the next word to search and the unfinished
    // bitmap word; the positions below bits_room_end have room for their bits.
    ContentScanCursor cursor{};
    uint64_t bits_room_end = 0;
    EdgeSpan* spans_at = nullptr;

    // Field by field: a whole segment built first would go through the stack. `end` is the
    // batch's end, passed in: read through the members, it would be reloaded after every store
    // (the flags byte may alias anything). A full batch goes to the scan out of line, so that the
    // loops here keep their registers.
    [[gnu::always_inline]] WordSegment* append(WordSegment* at, WordSegment* const end, uint64_t index, ByteSpan span,
                                               SegmentFlags flags) {
        at->index = index;
        at->span = span;
        at->flags = flags;
        ++at;
        if (at == end) [[unlikely]] at = flush();
        return at;
    }
    [[gnu::noinline]] WordSegment* flush() {
        if (open) {
            other_lane_words_before = other_lane_words;
            search_batch(batch.data() + batch.size());
        } else {
            scan.take_batch(batch);
            // Every word so far is searched now: the search opens at the next one.
            if (scan.searching_) open_search();
        }
        return batch.data();
    }

    // The segmenter's first report is (0, no flags), so it never closes a word.
    [[gnu::always_inline]] void operator()(uint64_t boundary, SegmentFlags flags) {
        const uint64_t start = std::exchange(previous, boundary);
        if ((flags & WORD_LIKE) == 0) return;
        other_lane_words = true;
        next = append(next, batch.data() + batch.size(), ordinal++, ByteSpan{start, boundary}, flags);
    }

    [[gnu::always_inline]] void block_boundaries(uint64_t base, uint64_t boundaries, uint64_t word_flags,
                                                 unsigned first_flags) {
        if (!open || other_lane_words || other_lane_words_before) [[unlikely]] {
            batch_block_words(base, boundaries, word_flags, first_flags);
        } else {
            // Every word of a block that ends a key's load before the end of the content starts
            // below that block's end, and is loaded in place; only the last blocks test each word.
            if (base + BLOCK_BYTES_AT_MOST <= scan.in_place_end_) [[likely]] {
                search_block_words<false>(base, boundaries, word_flags, first_flags);
            } else {
                search_block_words<true>(base, boundaries, word_flags, first_flags);
            }
        }
    }

    template <bool NearEnd>
    [[gnu::noinline]] void search_block_words(uint64_t base, uint64_t boundaries, uint64_t word_flags,
                                              unsigned first_flags) {
        // Words of the block before, which a full batch cut.
        if (next != batch.data()) [[unlikely]] {
            search_batch(next);
            next = batch.data();
        }
        if (cursor.position + BLOCK_WORDS_AT_MOST > bits_room_end) [[unlikely]] grow_bits_room();
        ContentScanCursor c = cursor;
        EdgeSpan* at = spans_at;
        const char* const text = scan.content_.data();
        const uint64_t in_place_end = scan.in_place_end_;
        const ShortTermSet stop_words = scan.short_stop_words_;
        const detail::TermFilter& filter = scan.filter_;
        previous = detail::for_each_block_word(
            base, boundaries, word_flags, first_flags, previous, [&](uint64_t start, uint64_t stop, SegmentFlags flags) {
                at->span = ByteSpan{start, stop};
                ++at;
                const uint64_t size = stop - start;
                // Copies of the cursor around the calls: they take it by reference, and `c` stays
                // out of memory.
                ContentScanCursor out;
                if (short_ascii(size, flags) & (!NearEnd || start < in_place_end)) [[likely]] {
                    // A profile without a list has the empty set, which holds no key.
                    const PlainWordKey key = plain_word_key<true>(text + start, size_t(size), stop_words);
                    const bool kept = !key.stop_word;
                    if (!(kept & filter.may_contain(key.term))) [[likely]] {
                        add_kept_bit(c, kept);
                        return;
                    }
                    out = c;
                    scan.search_kept_term(out, start, size);
                } else {
                    out = c;
                    const WordSegment word{out.position, ByteSpan{start, stop}, flags};
                    scan.search_queued(std::span<const WordSegment>(&word, 1), out);
                }
                c = out;
            });
        cursor = c;
        ordinal = c.position;
        spans_at = at;
        if (at > spans.data() + (EDGE_SPANS - BLOCK_WORDS_AT_MOST)) [[unlikely]] flush_spans();
    }

    // A block's words into the batch, before the search opens.
    [[gnu::always_inline]] void batch_block_words(uint64_t base, uint64_t boundaries, uint64_t word_flags,
                                                  unsigned first_flags) {
        WordSegment* at = next;
        uint64_t count = ordinal;
        WordSegment* const end = batch.data() + batch.size();
        previous = detail::for_each_block_word(base, boundaries, word_flags, first_flags, previous,
                                               [&](uint64_t start, uint64_t stop, SegmentFlags flags) {
                                                   at = append(at, end, count++, ByteSpan{start, stop}, flags);
                                               });
        next = at;
        ordinal = count;
    }

    [[gnu::noinline]] void flush_spans() {
        scan.edges_.add(std::span<const EdgeSpan>(spans.data(), spans_at));
        spans_at = spans.data();
    }

    // The cursor taken from the scan, after the last batch searched by take_batch.
    void open_search() {
        open_cursor();
        spans_at = spans.data();
        open = true;
    }
    // Room for the bits of at least ROOM_AHEAD words and of as many as there are already, so that
    // the room grows geometrically.
    void open_cursor() {
        cursor = scan.open_cursor(std::max(ROOM_AHEAD, scan.token_count_));
        bits_room_end = uint64_t(scan.kept_.size()) * BITS_PER_WORD;
    }
    [[gnu::noinline]] void grow_bits_room() {
        scan.close_cursor(cursor);
        open_cursor();
    }
    // The queued words of the other lanes, from the batch's start to `end`. Their window edges
    // are taken from the batch, after those of the block words before them.
    [[gnu::noinline]] void search_batch(const WordSegment* end) {
        if (cursor.position + ROOM_AHEAD > bits_room_end) grow_bits_room();
        const std::span<const WordSegment> words(batch.data(), end);
        if (spans_at != spans.data()) flush_spans();
        scan.edges_.add(words);
        scan.search_queued(words, cursor);
        other_lane_words = false;
    }

    // After the last report.
    void finish() {
        if (!open) {
            scan.take_batch(std::span<const WordSegment>(batch.data(), next));
            return;
        }
        if (next != batch.data()) search_batch(next);
        flush_spans();
        scan.close_cursor(cursor);
    }
};

namespace {

// Room for N elements, written one by one as they come: constructing them would clear the bytes
// (6 KiB for the batch and the spans) on every call.
template <typename T, size_t N>
union RawArray {
    RawArray() {}
    std::array<T, N> items;
};

}  // namespace

void ContentScan::run() {
    RawArray<WordSegment, BATCH_WORDS> room;
    RawArray<EdgeSpan, EDGE_SPANS> spans;
    BatchFiller filler{*this, room.items, spans.items, room.items.data()};
    for_each_word_boundary(content_, filler);
    filler.finish();
    scratch_ = std::string();
    if (searching_) recorder_.finish();
}

uint64_t ContentScan::last_kept_before(const ContentScanCursor& cursor) const {
    const uint64_t position = cursor.position;
    const unsigned unfinished = unsigned(position & BIT_INDEX_MASK);
    if (unfinished != 0) {
        const uint64_t bits = cursor.bits >> (BITS_PER_WORD - unfinished);
        if (bits != 0) return position - unfinished + (BIT_INDEX_MASK - unsigned(std::countl_zero(bits)));
    }
    for (uint64_t word = position / BITS_PER_WORD; word-- > 0;) {
        const uint64_t bits = kept_[size_t(word)];
        if (bits != 0) return word * BITS_PER_WORD + (BIT_INDEX_MASK - unsigned(std::countl_zero(bits)));
    }
    return 0;
}

ContentScan::WordFacts ContentScan::analyse_by_pipeline(const WordSegment& word) {
    WordFacts facts;
    const auto take = [&](const AnalysedTerm& term) {
        facts.kept = true;
        if (filter_.may_contain(term.text)) facts.unigram = index_->find(term.text);
    };
    // A longer word in another script is mostly left as it is by lowercasing too; it is then
    // taken as the view it is, without the copy that lowercasing it would make.
    const std::string_view bytes(content_.data() + word.span.start, size_t(word.span.end - word.span.start));
    if ((word.flags & HAS_NON_ASCII) != 0 && lowercase_keeps(bytes)) {
        consume_term(profile_, word, bytes, take);
    } else {
        analyse_word(content_, profile_, word, scratch_, take);
    }
    return facts;
}

void PostingsRecorder::start(const QueryIndex& index) {
    index_ = &index;
    unigram_lists_.assign(size_t(index.unigram_count()), QueryIndex::NONE);
    bigram_lists_.assign(size_t(index.bigram_count), QueryIndex::NONE);
}

namespace {

// The list of query term `id` in `lists`, made on the term's first occurrence (its id then goes
// to `ids`): a long query has many terms, few of which occur, so only those that do get a list.
// The lists are the postings handed to the scorer, so finish has only to order them.
//
// The first few lists, and the vector of lists, start with room for a few items: a term of a
// small call occurs a handful of times, and growing from one item would allocate for 1, 2, 4, 8.
// Only the first few, so that a long query with many occurring terms pays no more memory per term.
constexpr size_t ROOMY_LISTS = 8;
// Sixteen: a query term of a 2 KB text of its subject occurs about ten times.
constexpr size_t FIRST_LIST_ITEMS = 16;

template <typename Item, typename ListIndex, typename Ids>
std::vector<Item>& list_of(uint32_t id, ListIndex& list_index, std::vector<std::vector<Item>>& lists, Ids& ids) {
    uint32_t& at = list_index[id];
    if (at == QueryIndex::NONE) {
        at = uint32_t(lists.size());
        if (lists.empty()) lists.reserve(std::min(ROOMY_LISTS, size_t(list_index.size())));
        std::vector<Item>& items = lists.emplace_back();
        ids.push_back(id);
        if (at < ROOMY_LISTS) items.reserve(FIRST_LIST_ITEMS);
        return items;
    }
    return lists[at];
}

// Puts the lists, made in order of first occurrence, in term order with their ids: the scorer
// adds terms in that order, and terms that do not occur add nothing. A content of few terms
// mostly meets them in order or nearly, so the order is found by sorting their places and
// carried out in place, cycle by cycle, moving each list once and allocating nothing more than
// the places of a long query's terms.
template <typename Item, typename Ids>
void order_by_term(std::vector<std::vector<Item>>& lists, Ids& ids) {
    const size_t count = lists.size();
    if (std::is_sorted(ids.begin(), ids.end())) return;
    // order[k]: the place of the list that goes to place k.
    SmallVector<uint32_t, ROOMY_LISTS> order;
    order.resize_for_overwrite(count);
    for (size_t k = 0; k < count; ++k) order[k] = uint32_t(k);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ids[a] < ids[b]; });
    for (size_t start = 0; start < count; ++start) {
        if (order[start] == start) continue;
        std::vector<Item> held = std::move(lists[start]);
        const uint32_t held_id = ids[start];
        size_t k = start;
        while (order[k] != start) {
            const size_t from = order[k];
            lists[k] = std::move(lists[from]);
            ids[k] = ids[from];
            order[k] = uint32_t(k);
            k = from;
        }
        lists[k] = std::move(held);
        ids[k] = held_id;
        order[k] = uint32_t(k);
    }
}

}  // namespace

void PostingsRecorder::finish() {
    order_by_term(postings_.unigram_positions, occurring_unigram_ids_);
    order_by_term(postings_.bigram_occurrences, occurring_bigram_ids_);
}

uint64_t PostingsRecorder::record_query_term(uint64_t last_kept, uint32_t unigram, uint64_t position) {
    list_of(unigram, unigram_lists_, postings_.unigram_positions, occurring_unigram_ids_).push_back(position);
    // Every second term of a bigram is a unigram, so only a query term can complete one; the pair
    // is tried when the last kept word is the one that starts a bigram.
    if (bigram_first_position_ == last_kept) {
        const uint32_t pair = index_->find_bigram(bigram_first_, unigram);
        if (pair != QueryIndex::NONE) {
            list_of(pair, bigram_lists_, postings_.bigram_occurrences, occurring_bigram_ids_)
                .push_back(PositionPair{last_kept, position});
        }
    }
    if (index_->starts_bigram(unigram)) {
        bigram_first_ = unigram;
        bigram_first_position_ = position;
    } else {
        bigram_first_position_ = NO_POSITION;
    }
    return position;
}

namespace {

using packed_bytes::alnum_bits;
using packed_bytes::BITS_PER_BYTE;
using packed_bytes::HIGH_BITS;

// A non-ASCII character starts with a byte whose two top bits are set.
constexpr uint64_t lead_bits(uint64_t word) { return word & (word << 1) & HIGH_BITS; }


constexpr bool is_alnum(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

using packed_bytes::TOP_BYTE_SHIFT;

#if SNIPPET_VECTOR_RUN_SCAN
// The bytes of one vector as masks, one bit per byte: the ASCII letters and digits (one biased
// signed comparison per range, as the segmenter's block lane classifies them) and the bytes that
// start a non-ASCII character (0xC0 and above: negative as signed bytes, and above the last
// continuation byte).
struct VectorClasses {
    uint32_t alnum;
    uint32_t leads;
};
constexpr size_t CLASS_VECTOR_BYTES = sizeof(__m128i);
constexpr char LAST_CONTINUATION_AS_SIGNED = char(utf8::TWO_BYTE_LEAD_FIRST - 1);

[[gnu::always_inline]] inline VectorClasses vector_classes(const char* p) {
    using detail::range_bias;
    using detail::range_limit;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(char(packed_bytes::ASCII_CASE_BIT)));
    const __m128i letters = _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(char(range_bias('a')))),
                                           _mm_set1_epi8(range_limit(detail::LETTER_COUNT)));
    const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(char(range_bias('0')))),
                                          _mm_set1_epi8(range_limit(detail::DIGIT_COUNT)));
    const __m128i above_continuation = _mm_cmpgt_epi8(bytes, _mm_set1_epi8(LAST_CONTINUATION_AS_SIGNED));
    return VectorClasses{uint32_t(_mm_movemask_epi8(_mm_or_si128(letters, digits))),
                         uint32_t(_mm_movemask_epi8(_mm_and_si128(above_continuation, bytes)))};
}
#endif

}  // namespace

uint64_t word_count_bound(std::string_view text, uint64_t limit) {
    using packed_bytes::WORD_BYTES;
    // Checked against the limit after every word: a small window (a few words) is passed within
    // the first words of a text, and one predictable branch per eight bytes costs little.
    const char* const p = text.data();
    const size_t size = text.size();
    uint64_t bound = 0;
    uint64_t previous_alnum = 0;  // the alnum flags of the word before, for the run across words
    size_t i = 0;
#if SNIPPET_VECTOR_RUN_SCAN
    // Two vectors a step, their classes as one bit per byte, so that a step's runs and leads are
    // counted together in one 64-bit count; the eight-byte loop below takes the rest.
    constexpr size_t STEP_BYTES = 2 * CLASS_VECTOR_BYTES;
    constexpr unsigned STEP_BITS = STEP_BYTES;
    uint32_t alnum_before = 0;  // 1 when the byte before the step is a letter or digit
    for (; i + STEP_BYTES <= size; i += STEP_BYTES) {
        const VectorClasses low = vector_classes(p + i);
        const VectorClasses high = vector_classes(p + i + CLASS_VECTOR_BYTES);
        const uint32_t alnum = low.alnum | (high.alnum << CLASS_VECTOR_BYTES);
        const uint32_t leads = low.leads | (high.leads << CLASS_VECTOR_BYTES);
        const uint32_t run_starts = alnum & ~((alnum << 1) | alnum_before);
        alnum_before = alnum >> (STEP_BITS - 1);
        bound += count_ones((uint64_t(leads) << STEP_BITS) | run_starts);
        if (bound > limit) return bound;
    }
    previous_alnum = uint64_t(alnum_before) << (BITS_PER_WORD - 1);
#endif
    for (; i + WORD_BYTES <= size; i += WORD_BYTES) {
        const uint64_t word = packed_bytes::load(p + i);
        const uint64_t alnum = alnum_bits(word);
        // A run starts at a letter or digit whose preceding byte is not one (little-endian: the
        // preceding byte sits 8 bits lower, the last byte of the word before 56 bits higher).
        const uint64_t run_starts = alnum & ~((alnum << BITS_PER_BYTE) | (previous_alnum >> TOP_BYTE_SHIFT));
        bound += packed_bytes::count_flagged_bytes(run_starts) + packed_bytes::count_flagged_bytes(lead_bits(word));
        previous_alnum = alnum;
        if (bound > limit) return bound;
    }
    bool previous = (previous_alnum >> (BITS_PER_BYTE * WORD_BYTES - 1)) != 0;
    for (; i < size; ++i) {
        const auto b = uint8_t(p[i]);
        const bool alnum = is_alnum(b);
        bound += (alnum && !previous) + (b >= utf8::TWO_BYTE_LEAD_FIRST);
        previous = alnum;
    }
    return bound;
}

}  // namespace snippet
