#include "analyze/stop_words.hpp"

#include <optional>

#include "generated/language_data.hpp"
#include "generated/stop_words_data.hpp"

namespace snippet {
namespace {

namespace gen = generated;

static_assert(gen::STOP_WORD_TABLE_COUNT == gen::STOP_WORD_LIST_COUNT && gen::STOP_WORD_LIST_COUNT == unsigned(Language::Generic),
              "one table per list, one list per Language before Generic");

}  // namespace

ShortTermSet stop_word_set(Language language) {
    const unsigned value = unsigned(language);
    // Generic has no list; it is never asked, but answering with the empty set keeps the lookup in
    // bounds.
    if (value >= gen::STOP_WORD_TABLE_COUNT) return ShortTermSet{};
    return ShortTermSet(gen::STOP_WORD_TABLES[value]);
}

bool is_stop_word(Language language, std::string_view term) {
    const std::optional<ShortTerm> key = short_term_of(term);
    return key.has_value() && stop_word_set(language).contains(*key);
}

}  // namespace snippet
