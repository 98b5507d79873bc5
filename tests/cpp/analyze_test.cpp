/*
 * Runs text through analyse_text under raw and search profiles and checks the index, byte span and
 * text of the terms handed to the callback. The table tests go through analyse(), which copies
 * terms into owned values so whole results can be compared. The view and numbering tests pass
 * their own callbacks, because they need the original pointer or the raw spans. Spans are
 * half-open byte ranges, and indices count source words, dropped stop words included.
 */
#include "analyze/analyze.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using snippet::AnalysedTerm;
using snippet::AnalysisProfile;
using snippet::analyse_text;
using snippet::ByteSpan;
using snippet::Language;
using snippet::RAW_PROFILE;
using snippet::search_profile;

// The text is an owned string because a callback's view may point into the scratch buffer, so it
// is not kept past the callback.
struct Term {
    uint64_t index;
    uint64_t start;
    uint64_t end;
    std::string text;

    // Compares all four members, so a right word with a wrong index or offset still fails.
    friend bool operator==(const Term&, const Term&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Term for failures to print readable values.
void PrintTo(const Term& term, std::ostream* out) {
    *out << "{" << term.index << ", (" << term.start << ", " << term.end << "), \"" << term.text << "\"}";
}

std::vector<Term> analyse(std::string_view text, const AnalysisProfile& profile) {
    std::vector<Term> terms;
    analyse_text(text, profile, [&](const AnalysedTerm& term) {
        terms.push_back(Term{term.index, term.span.start, term.span.end, std::string(term.text)});
    });
    return terms;
}

TEST(AnalysisProfiles, RawKeepsCaseAndDropsNothing) {
    EXPECT_TRUE(RAW_PROFILE.keep_case);
    // An empty optional means no stop-word list applies, so no word is dropped.
    EXPECT_FALSE(RAW_PROFILE.stop_words.has_value());
}

TEST(AnalysisProfiles, SearchLowercasesAndUsesTheLanguageListExceptGeneric) {
    // Relies on the Language values running from 0 without gaps up to LANGUAGE_COUNT.
    for (unsigned value = 0; value < snippet::LANGUAGE_COUNT; ++value) {
        const auto language = Language(value);
        const AnalysisProfile profile = search_profile(language);
        EXPECT_FALSE(profile.keep_case) << value;
        if (language == Language::Generic) {
            EXPECT_FALSE(profile.stop_words.has_value());
        } else {
            EXPECT_EQ(profile.stop_words, std::optional<Language>(language)) << value;
        }
    }
}

struct PipelineCase {
    const char* name;
    std::string_view text;
    AnalysisProfile profile;
    std::vector<Term> expected;
};

const AnalysisProfile ENGLISH = search_profile(Language::English);
const AnalysisProfile GERMAN = search_profile(Language::German);
const AnalysisProfile GENERIC = search_profile(Language::Generic);

// Some literals are split, as in "\xC3\x89" "COLE", because C is a hex digit and would otherwise
// be read as part of the escape.
TEST(AnalyseText, TableOfCases) {
    // Expected entries read index, start, end, text. In "x the y of z" the words are numbered 0 to
    // 4; dropping "the" and "of" leaves 0, 2 and 4. An accented letter takes two bytes, so the
    // five-letter word in the non-ASCII case ends at 6 and the next spans 7 to 12.
    const std::vector<PipelineCase> cases = {
        {"empty text", "", ENGLISH, {}},
        {"empty text raw", "", RAW_PROFILE, {}},
        {"stop word dropped but keeps its ordinal", "The cat", ENGLISH, {{1, 4, 7, "cat"}}},
        {"raw pass over the same text", "The cat", RAW_PROFILE, {{0, 0, 3, "The"}, {1, 4, 7, "cat"}}},
        {"capitals lowered before the stop-word test", "THE dog", ENGLISH, {{1, 4, 7, "dog"}}},
        {"raw keeps every case of a stop word",
         "The THE the",
         RAW_PROFILE,
         {{0, 0, 3, "The"}, {1, 4, 7, "THE"}, {2, 8, 11, "the"}}},
        {"all stop words", "the and of", ENGLISH, {}},
        {"gaps equal source positions", "x the y of z", ENGLISH, {{0, 0, 1, "x"}, {2, 6, 7, "y"}, {4, 11, 12, "z"}}},
        {"generic drops nothing and lowercases",
         "The Cat",
         GENERIC,
         {{0, 0, 3, "the"}, {1, 4, 7, "cat"}}},
        {"the language selects the list: und is German",
         "Hund und Katze",
         GERMAN,
         {{0, 0, 4, "hund"}, {2, 9, 14, "katze"}}},
        {"the language selects the list: und is not English",
         "Hund und Katze",
         ENGLISH,
         {{0, 0, 4, "hund"}, {1, 5, 8, "und"}, {2, 9, 14, "katze"}}},
        {"underscore, apostrophe and decimal point join",
         "foo_bar don't 3.14",
         RAW_PROFILE,
         {{0, 0, 7, "foo_bar"}, {1, 8, 13, "don't"}, {2, 14, 18, "3.14"}}},
        {"underscores alone are no word", "___", RAW_PROFILE, {}},
        {"underscores between words are no word", "a ___ b", RAW_PROFILE, {{0, 0, 1, "a"}, {1, 6, 7, "b"}}},
        {"digits are a word", "in 2024", ENGLISH, {{1, 3, 7, "2024"}}},
        // "$ + \u2192 \u20AC" (dollar, plus, rightwards arrow, euro sign)
        {"symbols and punctuation only", "  $ + \xE2\x86\x92 \xE2\x82\xAC , . ; ! ?  ", RAW_PROFILE, {}},
        // "\u00C9COLE \u00E9t\u00E9" (ECOLE with acute E, ete with acute e's)
        {"non-ASCII lowercased",
         "\xC3\x89" "COLE \xC3\xA9t\xC3\xA9",
         GENERIC,
         {{0, 0, 6, "\xC3\xA9" "cole"}, {1, 7, 12, "\xC3\xA9t\xC3\xA9"}}},
        {"non-ASCII raw unchanged",
         "\xC3\x89" "COLE",
         RAW_PROFILE,
         {{0, 0, 6, "\xC3\x89" "COLE"}}},
        {"punctuation around words is not part of them",
         "(alpha), \"beta\".",
         RAW_PROFILE,
         {{0, 1, 6, "alpha"}, {1, 10, 14, "beta"}}},
    };
    for (const PipelineCase& c : cases) {
        EXPECT_EQ(analyse(c.text, c.profile), c.expected) << c.name;
    }
}

// An ASCII term that lowercasing leaves alone must be handed over as a view of the input, and a
// raw term always is; a changed term lives in the scratch buffer.
TEST(AnalyseText, UnchangedTermsAreViewsOfTheInput) {
    // "cat Dog bird \u00E9t\u00E9 MIX"
    const std::string_view text = "cat Dog bird \xC3\xA9t\xC3\xA9 MIX";
    // Returns one flag per emitted term, in order.
    const auto views = [&](const AnalysisProfile& profile) {
        std::vector<bool> is_view;
        analyse_text(text, profile, [&](const AnalysedTerm& term) {
            // Compares addresses, not characters: an equal copy held elsewhere gives false.
            const bool view = term.text.data() == text.data() + term.span.start &&
                              term.text.size() == term.span.end - term.span.start;
            is_view.push_back(view);
        });
        return is_view;
    };
    const std::vector<bool> search = views(GENERIC);
    // Stops the test here on a wrong count, since the lines below index up to 4.
    ASSERT_EQ(search.size(), 5u);
    EXPECT_TRUE(search[0]);   // cat
    EXPECT_FALSE(search[1]);  // Dog -> dog
    EXPECT_TRUE(search[2]);   // bird
    // Index 3, already lowercase but not ASCII, is left unchecked because the view guarantee
    // covers only ASCII terms.
    EXPECT_FALSE(search[4]);  // MIX -> mix
    EXPECT_EQ(views(RAW_PROFILE), std::vector<bool>(5, true));
}

// The search pass must number words exactly as the raw pass does, so that a content position
// indexes the list of source tokens; checked on texts with dropped words, joined words, symbols
// and non-ASCII letters.
TEST(AnalyseText, SearchIndicesIndexTheRawSpans) {
    const std::vector<std::string_view> texts = {
        "The quick brown fox, and the lazy dog: it is THE end.",
        // "... \u2192 the \u00C9COLE of \u00E9t\u00E9!"
        "don't stop 3.14 at foo_bar -- $5 + 7 \xE2\x86\x92 the \xC3\x89" "COLE of \xC3\xA9t\xC3\xA9!",
        "  ___ a an and ___ are  ",
        "no punctuation at all in this one",
    };
    for (std::string_view text : texts) {
        // Entry i becomes the span of source word i, the table the search pass is checked against.
        std::vector<ByteSpan> raw;
        analyse_text(text, RAW_PROFILE, [&](const AnalysedTerm& term) {
            // Compared before the push, when the size is still the number of earlier words.
            EXPECT_EQ(term.index, raw.size()) << text;
            raw.push_back(term.span);
        });
        uint64_t previous = 0;
        // Index 0 is a valid first term, so it can't be compared with the initial previous value
        // of 0.
        bool first = true;
        analyse_text(text, ENGLISH, [&](const AnalysedTerm& term) {
            // A failure returns from the lambda only, which skips the out-of-range read below
            // while later terms are still checked.
            ASSERT_LT(term.index, raw.size()) << text;
            EXPECT_EQ(term.span, raw[term.index]) << text;
            if (!first) {
                // Strict growth rules out repeated and out-of-order indices.
                EXPECT_GT(term.index, previous) << text;
            }
            previous = term.index;
            first = false;
        });
    }
}

}  // namespace
