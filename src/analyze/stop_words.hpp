// Membership of a term in the stop-word list of a language.
//
// Thirteen lists, one per Language except Generic, hold 2,275 lowercase, precomposed (NFC) entries
// in all; their reviewable source is data/stopwords/<language>.txt. Membership is exact byte
// equality: no case folding, no normalisation, no trimming, no prefix or substring match. The
// analysis pipeline lowercases a term before it asks, so a term that still holds a capital letter
// or a decomposed accent is simply not a member.
//
// Layout. One structure holds every list: the generated tables of src/generated/stop_words_data.hpp,
// each entry keyed as a ShortTerm (its bytes in two 64-bit words and its length; see
// analyze/short_term.hpp) in buckets of two keys, 2 to 32 KB per list. No entry is longer than
// SHORT_TERM_MAX_BYTES bytes (the generator refuses a list with one), so a longer term, and the
// empty term, are answered false without a lookup. The content scan holds most words as ShortTerms
// already and asks stop_word_set() directly; is_stop_word keys the term first.
//
// Costs: at most two 8-byte loads to key the term, two multiplications for its bucket and two
// comparisons of 16 bytes; no probing, no decoding, no allocation.
//
// Thread-safety: the data are constant; any number of threads may call at once.
#pragma once

#include <string_view>

#include "analyze/short_term.hpp"
#include "base/types.hpp"

namespace snippet {

// The list of `language` as a ShortTermSet: contains(the key of a term) is true exactly when the
// term is an entry. Empty for Language::Generic.
ShortTermSet stop_word_set(Language language);

// True exactly when `term` is an entry of the list of `language`. Language::Generic has no list and
// the pipeline never asks about it; should it be asked anyway, the answer is false.
bool is_stop_word(Language language, std::string_view term);

}  // namespace snippet
