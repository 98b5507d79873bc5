// Lowercasing of arbitrary terms: the output is valid UTF-8 of at most 4 bytes per input character,
// equals the per-character lookup, and leaves the term in one of its two allowed forms, whether the
// term arrives as a view or inside the scratch buffer and whatever the buffer held before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/lowercase.hpp"
#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "uax29/word/segmenter.hpp"
#include "utf8_input.hpp"

namespace {

using snippet::fuzz::DecodedCharacter;

constexpr size_t MAX_FORM_BYTES = 4;
constexpr size_t MAX_FORM_CODE_POINTS = 3;

// The lowercase form built character by character from lowercase_mapping, after checking each
// mapping on its own.
std::string expected_lowercase(std::string_view term) {
    std::string out;
    for (const DecodedCharacter& ch : snippet::fuzz::decode_all(term)) {
        const snippet::LowercaseMapping mapping = snippet::lowercase_mapping(ch.code_point);
        SNIPPET_FUZZ_CHECK(mapping.length >= 1 && mapping.length <= MAX_FORM_CODE_POINTS);
        const size_t before = out.size();
        for (uint8_t k = 0; k < mapping.length; ++k) {
            const char32_t c = mapping.code_points[k];
            SNIPPET_FUZZ_CHECK(c <= snippet::utf8::MAX_CODE_POINT && (c < 0xD800 || c > 0xDFFF),
                               "a lowercase form holds scalar values only");
            snippet::fuzz::append_code_point(out, c);
        }
        SNIPPET_FUZZ_CHECK(out.size() - before <= MAX_FORM_BYTES, "no lowercase form exceeds 4 bytes");
        if (ch.code_point < 0x80) {
            const char32_t ascii = ch.code_point >= 'A' && ch.code_point <= 'Z' ? ch.code_point + ('a' - 'A') : ch.code_point;
            SNIPPET_FUZZ_CHECK(mapping.length == 1 && mapping.code_points[0] == ascii, "ASCII follows the ASCII rule");
        }
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (char b : text) {
        if (uint8_t(b) >= 0x80) return false;
    }
    return true;
}

// Lowercases `input` (a view into stable storage, or the scratch buffer's contents when
// `from_scratch`) and checks the result and its form.
void check_one(std::string_view input, std::string& scratch, bool from_scratch, bool ascii_only) {
    const std::string original(input);
    const std::string expected = expected_lowercase(original);
    std::string_view term = input;
    if (from_scratch) {
        scratch.assign(original);
        term = scratch;
    }
    try {
        snippet::lowercase_term(term, scratch, ascii_only);
    } catch (const snippet::InternalError& error) {
        snippet::fuzz::invariant_broken("lowercase_term raised an internal error on valid UTF-8", error.what());
    }

    const bool is_view = !from_scratch && term.data() == input.data() && term.size() == input.size();
    const bool is_scratch = term.data() == scratch.data() && term.size() == scratch.size();
    SNIPPET_FUZZ_CHECK(is_view || is_scratch, "the term leaves as the input view or as the whole scratch buffer");
    if (is_view && !is_scratch) {
        SNIPPET_FUZZ_CHECK(ascii_only && expected == original, "only an ASCII term without capitals stays a view");
    }
    SNIPPET_FUZZ_CHECK(snippet::fuzz::is_valid_utf8(term), original);
    SNIPPET_FUZZ_CHECK(term.size() <= MAX_FORM_BYTES * snippet::utf8::count_scalar_values(original), original);
    SNIPPET_FUZZ_CHECK(term == expected, original);
}

void check_term(std::string_view input, std::string& scratch) {
    const bool ascii = is_ascii(input);
    for (bool from_scratch : {false, true}) {
        check_one(input, scratch, from_scratch, false);
        if (ascii) check_one(input, scratch, from_scratch, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string valid = snippet::fuzz::to_valid_utf8(data, size);
    const snippet::fuzz::ExactText text(valid);
    std::string scratch;
    check_term(text.view(), scratch);

    // The words one by one with one buffer, as an analysis pass uses it: every term meets the
    // leftovers of the one before.
    std::vector<std::string_view> words;
    uint64_t previous = 0;
    snippet::for_each_word_boundary(text.view(), [&](uint64_t offset, snippet::SegmentFlags flags) {
        if ((flags & snippet::WORD_LIKE) != 0) words.push_back(text.view().substr(previous, offset - previous));
        previous = offset;
    });
    for (std::string_view word : words) check_term(word, scratch);
    return 0;
}
