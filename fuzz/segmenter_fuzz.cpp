// Word boundaries of arbitrary text: the reports are a well-formed partition of the text, every
// segment's flags agree with its own bytes and characters, the rules that hold without context
// are honoured, and the ASCII fast path never changes a report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/segmenter.hpp"
#include "utf8_input.hpp"

namespace {

using snippet::SegmentFlags;
using snippet::WordBreak;
using snippet::fuzz::DecodedCharacter;

// One report of the segmenter: the segment that ends at `offset`, with the flags of that segment.
// Segment i therefore spans reports[i - 1].offset to reports[i].offset, and the first report,
// which closes nothing, carries no flags.
struct Boundary {
    uint64_t offset;
    SegmentFlags flags;

    // Compares flags as well as offsets, so the fast and slow runs differ even when only a flag
    // does.
    bool operator==(const Boundary&) const = default;
};

// Collects the reports in the order they arrive. An InternalError ends the run through
// invariant_broken, which never returns, so a partial list is never handed back.
template <bool UseAsciiFastPath>
std::vector<Boundary> boundaries_of(std::string_view text) {
    std::vector<Boundary> out;
    try {
        snippet::detail::run_word_boundaries<UseAsciiFastPath>(
            text, [&](uint64_t offset, SegmentFlags flags) { out.push_back({offset, flags}); });
    } catch (const snippet::InternalError& error) {
        snippet::fuzz::invariant_broken("the segmenter raised an internal error on valid UTF-8", error.what());
    }
    return out;
}

// ASCII is decided by plain ranges, without the property tables, which makes it an independent
// check on them: '7' counts, '_' does not. Other characters count by class or by membership in
// WORD_LIKE_SET.
bool is_word_character(char32_t c) {
    constexpr char32_t ASCII_END = 0x80;
    if (c < ASCII_END) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    const WordBreak cls = snippet::word_break(c);
    return cls == WordBreak::ALetter || cls == WordBreak::Numeric || cls == WordBreak::Hebrew_Letter ||
           snippet::WORD_LIKE_SET.contains(c);
}

bool is_line_break(WordBreak cls) {
    return cls == WordBreak::CR || cls == WordBreak::LF || cls == WordBreak::Newline;
}

// Whether the rules that see only the two characters around a position (WB3, WB3a, WB3b, WB3d)
// decide it on their own: 1 break, 0 no break, -1 open. WB3c is left out: a ZWJ right after a
// space, or one whose pending join failed, no longer joins a pictograph, by design.
int context_free_decision(char32_t before, char32_t after) {
    const WordBreak a = snippet::word_break(before);
    const WordBreak b = snippet::word_break(after);
    // Must come before the line break test, which would otherwise answer 1 for the CR of a CR LF
    // pair.
    if (a == WordBreak::CR && b == WordBreak::LF) return 0;
    if (is_line_break(a) || is_line_break(b)) return 1;
    if (a == WordBreak::WSegSpace && b == WordBreak::WSegSpace) return 0;
    return -1;
}

void check_partition(std::string_view text, const std::vector<Boundary>& reports) {
    // An empty text has not even the (0, 0) report, so front() and back() below would have no
    // element to read.
    if (text.empty()) {
        SNIPPET_FUZZ_CHECK(reports.empty(), "an empty text gets no report");
        return;
    }
    SNIPPET_FUZZ_CHECK(reports.size() >= 2);
    SNIPPET_FUZZ_CHECK(reports.front().offset == 0 && reports.front().flags == 0, "the first report is (0, 0)");
    SNIPPET_FUZZ_CHECK(reports.back().offset == text.size(), "the last report is at the end of the text");
    for (size_t i = 1; i < reports.size(); ++i) {
        // With the two ends fixed above, strict increase means the segments cover the text without
        // gaps, overlaps or empty pieces.
        SNIPPET_FUZZ_CHECK(reports[i - 1].offset < reports[i].offset, "offsets strictly increase");
    }
}

// Recomputes each segment's flags from its characters, with one cursor that moves through all
// segments. Relies on check_partition having passed: `end - start` would wrap around if offsets
// could decrease.
void check_segments(std::string_view text, const std::vector<DecodedCharacter>& characters,
                    const std::vector<Boundary>& reports) {
    constexpr SegmentFlags KNOWN_FLAGS = snippet::WORD_LIKE | snippet::HAS_NON_ASCII;
    size_t next_character = 0;
    for (size_t i = 1; i < reports.size(); ++i) {
        const uint64_t start = reports[i - 1].offset;
        const uint64_t end = reports[i].offset;
        // The cursor rests on the first character at or after the previous boundary. If a 2-byte
        // character starts at 0 and a boundary falls at 1, the cursor is already past offset 1 and
        // the comparison fails.
        SNIPPET_FUZZ_CHECK(next_character < characters.size() && characters[next_character].offset == start,
                           "a boundary falls between two characters");
        bool word_like = false;
        bool non_ascii = false;
        for (; next_character < characters.size() && characters[next_character].offset < end; ++next_character) {
            const DecodedCharacter& ch = characters[next_character];
            word_like = word_like || is_word_character(ch.code_point);
            // In valid UTF-8 only ASCII characters are one byte long.
            non_ascii = non_ascii || ch.length > 1;
        }
        const SegmentFlags flags = reports[i].flags;
        const std::string segment(text.substr(start, end - start));
        SNIPPET_FUZZ_CHECK((flags & ~KNOWN_FLAGS) == 0, segment);
        SNIPPET_FUZZ_CHECK(((flags & snippet::WORD_LIKE) != 0) == word_like, segment);
        SNIPPET_FUZZ_CHECK(((flags & snippet::HAS_NON_ASCII) != 0) == non_ascii, segment);
    }
    SNIPPET_FUZZ_CHECK(next_character == characters.size());
}

void check_context_free_rules(const std::vector<DecodedCharacter>& characters,
                              const std::vector<Boundary>& reports) {
    size_t r = 0;
    for (size_t i = 1; i < characters.size(); ++i) {
        const size_t offset = characters[i].offset;
        while (r < reports.size() && reports[r].offset < offset) ++r;
        // For "a\r\nb" the characters start at 0, 1, 2 and 3: offsets 1 and 3 must be reported,
        // offset 2 must not. Both lists ascend, so `r` never has to move back.
        const bool reported = r < reports.size() && reports[r].offset == offset;
        const int decision = context_free_decision(characters[i - 1].code_point, characters[i].code_point);
        if (decision == 1) SNIPPET_FUZZ_CHECK(reported, "a line break character is a segment of its own");
        if (decision == 0) SNIPPET_FUZZ_CHECK(!reported, "CR LF and runs of spaces stay joined");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string valid = snippet::fuzz::to_valid_utf8(data, size);
    const snippet::fuzz::ExactText text(valid);
    const std::vector<Boundary> fast = boundaries_of<true>(text.view());
    const std::vector<Boundary> slow = boundaries_of<false>(text.view());
    // Once both lists are equal, the checks below need only one of them.
    SNIPPET_FUZZ_CHECK(fast == slow, "the ASCII fast path changes no report");

    const std::vector<DecodedCharacter> characters = snippet::fuzz::decode_all(text.view());
    // Runs first because the later checks assume ordered offsets.
    check_partition(text.view(), fast);
    check_segments(text.view(), characters, fast);
    check_context_free_rules(characters, fast);
    return 0;
}
