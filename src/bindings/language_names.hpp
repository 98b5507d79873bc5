// The names by which hosts select a Language, and the wording that lists them.
//
// Both Python bindings accept a language by these names and reject any other with the same
// message. The table and the message are generated with the enumeration itself
// (generated/language_data.hpp, from the stop-word lists): LANGUAGE_NAMES is sorted by name (the
// order a host shows to its users) and names every value exactly once, which is checked below.
//
// SUPPORTED_LANGUAGES is the list as the rejection message has always worded it: alphabetical
// except that "generic", the one name that is not a language, follows "german". The message is
// part of the module's contract; the generator writes it by that rule.
//
// Costs: a linear scan of 14 short names per lookup, on the argument path only. Thread-safety:
// constant data.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/types.hpp"

namespace snippet {

using LanguageName = generated::LanguageName;

inline constexpr std::array<LanguageName, LANGUAGE_COUNT> LANGUAGE_NAMES = std::to_array(generated::LANGUAGE_NAMES);

inline constexpr std::string_view DEFAULT_LANGUAGE_NAME = "english";

inline constexpr std::string_view SUPPORTED_LANGUAGES = generated::SUPPORTED_LANGUAGES;

namespace detail {

constexpr bool names_sorted_and_each_language_once() {
    std::array<int, LANGUAGE_COUNT> seen{};
    for (size_t i = 0; i < LANGUAGE_NAMES.size(); ++i) {
        const auto value = static_cast<unsigned>(LANGUAGE_NAMES[i].value);
        if (value >= LANGUAGE_COUNT || seen[value]++ != 0) return false;
        if (i != 0 && !(LANGUAGE_NAMES[i - 1].name < LANGUAGE_NAMES[i].name)) return false;
    }
    return true;
}
static_assert(names_sorted_and_each_language_once());

}  // namespace detail

constexpr std::optional<Language> find_language(std::string_view name) {
    for (const LanguageName& entry : LANGUAGE_NAMES) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

}  // namespace snippet
