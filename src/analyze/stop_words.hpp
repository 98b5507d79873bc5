// Membership of a term in the stop-word list of a language.
//
// Thirteen lists, one per Language except Generic, hold 2,275 lowercase, precomposed (NFC) entries
// in all; their reviewable source is data/stopwords/<language>.txt. Membership is exact byte
// equality: no case folding, no normalisation, no trimming, no prefix or substring match. The
// analysis pipeline lowercases a term before it asks, so a term that still holds a capital letter
// or a decomposed accent is simply not a member.
//
// Layout. English, the default language, is matched directly in code: a term outside 1..5 bytes is
// rejected at once, then its length and its bytes from the first on decide among the 33 words. The
// other twelve lists are generated perfect-hash sets (src/generated/stop_words_data.hpp): a
// 64-bit hash of the term's bytes gives a bucket (high bits) and, through that bucket's
// displacement, the single slot (low bits) whose entry is compared with the term. A set has 128 to
// 512 slots of 4 bytes, a 16-bit displacement per four entries and a byte pool; 27 KB in all.
//
// The same lists also exist as short-term tables (src/generated/short_stop_words_data.hpp): the
// entries of at most SHORT_TERM_MAX_BYTES bytes of each list (every entry, as it happens) keyed as
// ShortTerms, for the content scan, which holds most words in that form already and so tests them
// without touching their bytes again.
//
// Costs: one pass over the term's bytes for the hash and one comparison; no probing, no decoding,
// no allocation. Terms longer than a list's longest entry, and the empty term, are rejected before
// hashing.
//
// Thread-safety: the data are constant; any number of threads may call at once.
#pragma once

#include <string_view>

#include "analyze/short_term.hpp"
#include "base/types.hpp"

namespace snippet {

// True exactly when `term` is an entry of the list of `language`. Language::Generic has no list and
// the pipeline never asks about it; should it be asked anyway, the answer is false.
bool is_stop_word(Language language, std::string_view term);

// The entries of at most SHORT_TERM_MAX_BYTES bytes of the list of `language` as a ShortTermSet:
// for a term of at most that many bytes, contains(its key) answers exactly as is_stop_word. Empty
// for Language::Generic.
ShortTermSet short_stop_words(Language language);

}  // namespace snippet
