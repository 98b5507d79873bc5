// The per-character word automaton: the segmenter's reference, and the general step of its lanes.
//
// WordAutomaton is the state between two characters: the row of WORD_TRANSITIONS, the flags of the
// open segment and, while a join waits for its next character (WB6/WB7, WB7b/WB7c, WB11/WB12), the
// tentative boundary and the flags seen since it. The next character either completes the join or
// fails it; then the tentative boundary is reported and that same character is examined again from
// AfterOther. WB3c (ZWJ x pictograph) is a flag beside the row: after a ZWJ that was broken before
// or absorbed, a Break into an EMOJI_PICTOGRAPHIC character is cancelled and the character is kept
// like an absorbed one.
//
// reference_word_boundaries is the automaton run one character at a time, classified through the
// trie and WORD_LIKE_SET alone: the independent check of every lane of the segmenter. The block
// lane proves its rule at compile time with the same step (step is constexpr).
//
// Invariants: the text is valid UTF-8 (the host guarantees it). A decoding step off a character
// boundary or onto something that is not a scalar value, and a failed join or a pending end with
// no tentative boundary, raise InternalError.
//
// Costs: per character one table read and a chain of predictable branches; WORD_LIKE_SET and
// EMOJI_PICTOGRAPHIC are consulted only where the class does not decide. No allocation.
// Thread-safety: constant tables and per-call state only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/transitions.hpp"

namespace snippet::detail {

// The bytes that are characters of their own, classified by ASCII_WORD_BREAK.
inline constexpr unsigned ASCII_BYTE_LIMIT = unsigned(ASCII_WORD_BREAK.size());

// The classes whose members are word characters without consulting WORD_LIKE_SET.
inline constexpr std::array<SegmentFlags, WORD_BREAK_CLASS_COUNT> CLASS_FLAGS = [] {
    std::array<SegmentFlags, WORD_BREAK_CLASS_COUNT> flags{};
    flags[unsigned(WordBreak::ALetter)] = WORD_LIKE;
    flags[unsigned(WordBreak::Numeric)] = WORD_LIKE;
    flags[unsigned(WordBreak::Hebrew_Letter)] = WORD_LIKE;
    return flags;
}();

constexpr bool state_in(uint32_t mask, unsigned state) { return ((mask >> state) & 1u) != 0; }

inline constexpr const char* OFF_BOUNDARY_MESSAGE =
    "internal error: word segmenter position is not on a character boundary";
inline constexpr const char* INVALID_CODE_POINT_MESSAGE =
    "internal error: word segmenter decoded an invalid code point";
inline constexpr const char* FAIL_WITHOUT_TENTATIVE_MESSAGE =
    "internal error: word segmenter failed a join with no tentative boundary";
inline constexpr const char* END_WITHOUT_TENTATIVE_MESSAGE =
    "internal error: word segmenter ended in a pending state with no tentative boundary";

// Out of line so that the throw does not bloat the loops of every instance.
[[noreturn, gnu::cold, gnu::noinline]] inline void segmenter_invariant_broken(const char* message) {
    raise_internal_error(message);
}

// Sequence length announced by a lead byte at or above ASCII_BYTE_LIMIT (not a continuation byte).
constexpr uint32_t lead_byte_length(uint8_t lead) { return utf8::multi_byte_length(lead); }

constexpr bool is_scalar_value(char32_t c) {
    constexpr char32_t SURROGATE_FIRST = 0xD800;
    constexpr char32_t SURROGATE_LAST = 0xDFFF;
    return c <= utf8::MAX_CODE_POINT && (c < SURROGATE_FIRST || c > SURROGATE_LAST);
}

// Decodes the character at p, which starts with a byte at or above ASCII_BYTE_LIMIT; the checks
// are the segmenter's invariants.
[[gnu::always_inline]] inline char32_t decode_checked(const uint8_t* p, const uint8_t* const end,
                                                      uint32_t& length) {
    if (utf8::is_continuation(*p)) [[unlikely]] segmenter_invariant_broken(OFF_BOUNDARY_MESSAGE);
    length = lead_byte_length(*p);
    if (length > uint64_t(end - p)) [[unlikely]] segmenter_invariant_broken(OFF_BOUNDARY_MESSAGE);
    const char32_t c = utf8::decode_unchecked(p).code_point;
    // An overlong form would move the position by a length other than the character's.
    if (!is_scalar_value(c) || utf8::encoded_length(c) != length) [[unlikely]] {
        segmenter_invariant_broken(INVALID_CODE_POINT_MESSAGE);
    }
    return c;
}

struct WordAutomaton {
    // Flags are held in full registers: a byte-wide variable that the compiler spills is reloaded
    // wider than it was stored, and the failed store forwarding costs more than the rest of a step.
    unsigned state = unsigned(WordState::Start);
    unsigned segment_flags = 0;
    unsigned pending_flags = 0;  // flags seen since the tentative boundary
    bool pending = false;
    bool after_zwj = false;
    uint64_t tentative = 0;

    // Takes the character c at `offset` by the transition (action, target) of its class; char_flags
    // are its own flags. Returns false when the character must be examined again (a failed join).
    // Tested in order of frequency: a chain of predictable branches beats a switch's indirect jump.
    template <typename OnBoundary>
    [[gnu::always_inline]] constexpr bool step(WordAction action, unsigned target, char32_t c, bool is_zwj,
                                               unsigned char_flags, uint64_t offset, OnBoundary& on_boundary) {
        if (action == WordAction::Break) {
            if (after_zwj && EMOJI_PICTOGRAPHIC.contains(c)) {
                segment_flags |= char_flags;
                after_zwj = false;
            } else {
                on_boundary(offset, SegmentFlags(segment_flags));
                segment_flags = char_flags;
                after_zwj = is_zwj;
                state = target;
            }
        } else if (action == WordAction::Join && !is_pending_state(WordState(target))) {
            segment_flags |= pending_flags | char_flags;
            pending = false;
            pending_flags = 0;
            after_zwj = false;
            state = target;
        } else if (action == WordAction::Absorb) {
            if (pending) {
                pending_flags |= char_flags;
            } else {
                segment_flags |= char_flags;
            }
            after_zwj = is_zwj;
        } else if (action == WordAction::Join) {
            if (!pending) {
                tentative = offset;
                pending = true;
            }
            pending_flags |= char_flags;
            after_zwj = false;
            state = target;
        } else {
            if (!pending) [[unlikely]] segmenter_invariant_broken(FAIL_WITHOUT_TENTATIVE_MESSAGE);
            on_boundary(tentative, SegmentFlags(segment_flags));
            segment_flags = pending_flags;
            pending_flags = 0;
            pending = false;
            after_zwj = false;
            state = unsigned(WordState::AfterOther);
            return false;
        }
        return true;
    }

    // Reports the last boundaries at `end`, the text's length.
    template <typename OnBoundary>
    constexpr void finish(uint64_t end, OnBoundary& on_boundary) const {
        if (is_pending_state(WordState(state))) {
            if (!pending) [[unlikely]] segmenter_invariant_broken(END_WITHOUT_TENTATIVE_MESSAGE);
            on_boundary(tentative, SegmentFlags(segment_flags));
            on_boundary(end, SegmentFlags(pending_flags));
        } else {
            on_boundary(end, SegmentFlags(segment_flags));
        }
    }
};

// The state of one run of the segmenter's lanes over a text: where it stands and the automaton
// there. Every lane takes and leaves it in a settled state; only the general step sees a pending
// join.
struct SegmenterRun {
    const uint8_t* const begin;
    const uint8_t* const end;
    const uint8_t* position;
    WordAutomaton automaton;

    explicit SegmenterRun(std::string_view text)
        : begin(reinterpret_cast<const uint8_t*>(text.data())), end(begin + text.size()), position(begin) {}
    uint64_t offset(const uint8_t* at) const { return uint64_t(at - begin); }
};

// Where a lane that runs out of line hands back: the position and the automaton's state and
// segment flags there (settled, with no ZWJ before).
struct LaneEnd {
    const uint8_t* position;
    unsigned state;
    unsigned flags;
};

// The reference run: every character decoded, classified by the trie and stepped on its own.
template <typename OnBoundary>
void reference_word_boundaries(std::string_view text, OnBoundary& on_boundary) {
    const auto* const begin = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = begin + text.size();
    if (begin == end) return;
    WordAutomaton automaton;
    for (const uint8_t* p = begin; p < end;) {
        char32_t c = *p;
        uint32_t length = 1;
        unsigned char_flags = 0;
        if (c >= ASCII_BYTE_LIMIT) {
            c = decode_checked(p, end, length);
            char_flags = HAS_NON_ASCII | (WORD_LIKE_SET.contains(c) ? WORD_LIKE : 0);
        }
        const WordBreak cls = word_break(c);
        char_flags |= CLASS_FLAGS[unsigned(cls)];
        const Transition t = WORD_TRANSITIONS[automaton.state][unsigned(cls)];
        if (automaton.step(t.action, unsigned(t.target), c, cls == WordBreak::ZWJ, char_flags, uint64_t(p - begin),
                           on_boundary)) {
            p += length;
        }
    }
    automaton.finish(uint64_t(end - begin), on_boundary);
}

}  // namespace snippet::detail
