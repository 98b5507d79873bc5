// The word-boundary automaton: 15 states by 19 Word_Break classes.
//
// The UAX #29 word rules look at most one character ahead of a candidate boundary (WB6, WB7,
// WB7c, WB11 and WB12 need to see the character after a MidLetter, MidNum or quote before they
// can decide). The automaton turns that lookahead into three "pending" states in which a boundary
// has been placed tentatively before the middle character; the next real character either
// completes the join (the tentative boundary is dropped) or makes it fail (the tentative boundary
// is reported and the character is examined again from AfterOther). Every other state is settled:
// what has been seen so far is final.
//
// Layout: WORD_TRANSITIONS[state][class] is one Transition of two bytes, the action (Break, Join,
// Fail, Absorb) and the target state. Break entries hold the start state of the class that opens
// the new segment, Absorb and Fail entries hold AfterOther, so that a reader can check every entry
// without knowing which fields the run loop ignores. The whole table is 15 x 19 x 2 = 570 bytes of
// constant data and fits in a handful of cache lines.
//
// The table is not written out entry by entry: build_word_transitions() starts from "every entry
// is a Break into the class's start state" and then applies one short list of overrides per
// state, in the same words as the rules they realise. The static_asserts at the end pin a few
// entries so that a slip in the builder is caught at compile time.
//
// Thread-safety: immutable constexpr data.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "uax29/word/properties.hpp"

namespace snippet {

// The row numbers are part of the table layout; do not reorder.
enum class WordState : uint8_t {
    Start = 0,
    AfterOther = 1,
    AfterCR = 2,
    AfterALetter = 3,
    AfterNumeric = 4,
    AfterHebrewLetter = 5,
    AfterKatakana = 6,
    AfterExtendNumLet = 7,
    AfterWSegSpace = 8,
    PendingLetterMid = 9,
    AfterNewline = 10,
    AfterOddRegionalIndicator = 11,
    PendingNumericMid = 12,
    PendingHebrewQuote = 13,
    AfterHebrewSingleQuote = 14,
};

inline constexpr unsigned WORD_STATE_COUNT = unsigned(WordState::AfterHebrewSingleQuote) + 1;

enum class WordAction : uint8_t {
    Break = 0,   // report a boundary before the character, then enter the class's start state
    Join = 1,    // no boundary; tentative when the target is a pending state
    Fail = 2,    // a pending join did not complete: report the tentative boundary, retry
    Absorb = 3,  // WB4: the character belongs to what precedes it, the state is kept
};

struct Transition {
    WordAction action;
    WordState target;

    friend constexpr bool operator==(const Transition&, const Transition&) = default;
};

using WordTransitionRow = std::array<Transition, WORD_BREAK_CLASS_COUNT>;
using WordTransitionTable = std::array<WordTransitionRow, WORD_STATE_COUNT>;

// Bit n is set when state n waits for one more character before its join is decided.
inline constexpr uint32_t PENDING_STATE_MASK = (1u << unsigned(WordState::PendingLetterMid)) |
                                               (1u << unsigned(WordState::PendingNumericMid)) |
                                               (1u << unsigned(WordState::PendingHebrewQuote));

constexpr bool is_pending_state(WordState state) {
    return ((PENDING_STATE_MASK >> unsigned(state)) & 1u) != 0;
}

// The state a segment opened by a character of each class starts in.
inline constexpr std::array<WordState, WORD_BREAK_CLASS_COUNT> WORD_START_STATE = [] {
    std::array<WordState, WORD_BREAK_CLASS_COUNT> start{};
    start.fill(WordState::AfterOther);
    start[unsigned(WordBreak::ALetter)] = WordState::AfterALetter;
    start[unsigned(WordBreak::Numeric)] = WordState::AfterNumeric;
    start[unsigned(WordBreak::Hebrew_Letter)] = WordState::AfterHebrewLetter;
    start[unsigned(WordBreak::Katakana)] = WordState::AfterKatakana;
    start[unsigned(WordBreak::ExtendNumLet)] = WordState::AfterExtendNumLet;
    start[unsigned(WordBreak::WSegSpace)] = WordState::AfterWSegSpace;
    start[unsigned(WordBreak::CR)] = WordState::AfterCR;
    start[unsigned(WordBreak::LF)] = WordState::AfterNewline;
    start[unsigned(WordBreak::Newline)] = WordState::AfterNewline;
    start[unsigned(WordBreak::Regional_Indicator)] = WordState::AfterOddRegionalIndicator;
    return start;
}();

namespace detail {

using ClassList = std::initializer_list<WordBreak>;

// WB4 sees through these three classes.
inline constexpr WordBreak IGNORABLE_CLASSES[] = {WordBreak::Format, WordBreak::Extend,
                                                  WordBreak::ZWJ};

constexpr void set_entries(WordTransitionRow& row, ClassList classes, Transition transition) {
    for (WordBreak c : classes) row[unsigned(c)] = transition;
}

constexpr void join(WordTransitionRow& row, ClassList classes, WordState target) {
    set_entries(row, classes, {WordAction::Join, target});
}

constexpr void absorb_ignorables(WordTransitionRow& row) {
    for (WordBreak c : IGNORABLE_CLASSES) row[unsigned(c)] = {WordAction::Absorb, WordState::AfterOther};
}

// A pending row fails on every class that neither completes nor is absorbed; called before the
// row's joins and absorbs are set, which then override it.
constexpr void fail_everything(WordTransitionRow& row) {
    row.fill({WordAction::Fail, WordState::AfterOther});
}

// WB5, WB8, WB9, WB10, WB13a: the letters and digits that continue a word after a letter, a digit
// or an ExtendNumLet.
constexpr void join_word_characters(WordTransitionRow& row) {
    join(row, {WordBreak::ALetter}, WordState::AfterALetter);
    join(row, {WordBreak::Numeric}, WordState::AfterNumeric);
    join(row, {WordBreak::Hebrew_Letter}, WordState::AfterHebrewLetter);
    join(row, {WordBreak::ExtendNumLet}, WordState::AfterExtendNumLet);
}

constexpr WordTransitionTable build_word_transitions() {
    using S = WordState;
    using C = WordBreak;
    WordTransitionTable table{};
    // WB999, and WB3a/WB3b for every settled row: unless a row says otherwise, break and let the
    // character open its own segment.
    for (auto& row : table) {
        for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
            row[c] = {WordAction::Break, WORD_START_STATE[c]};
        }
    }

    // Start: WB1, every class is a Break (it reports the boundary at offset 0).

    // AfterOther: WB4 only.
    absorb_ignorables(table[unsigned(S::AfterOther)]);

    // AfterCR: WB3 CR x LF; WB3a breaks before everything else, ignorables included.
    join(table[unsigned(S::AfterCR)], {C::LF}, S::AfterNewline);

    // AfterALetter: WB5, WB9, WB13a, WB6 (enter PendingLetterMid), WB4.
    {
        auto& row = table[unsigned(S::AfterALetter)];
        join_word_characters(row);
        join(row, {C::MidLetter, C::MidNumLet, C::Single_Quote}, S::PendingLetterMid);
        absorb_ignorables(row);
    }

    // AfterNumeric: WB8, WB10, WB13a, WB12 (enter PendingNumericMid), WB4.
    {
        auto& row = table[unsigned(S::AfterNumeric)];
        join_word_characters(row);
        join(row, {C::MidNum, C::MidNumLet, C::Single_Quote}, S::PendingNumericMid);
        absorb_ignorables(row);
    }

    // AfterHebrewLetter: WB5, WB9, WB13a, WB6 without Single_Quote, WB7a (Hebrew_Letter x
    // Single_Quote), WB7b (enter PendingHebrewQuote), WB4.
    {
        auto& row = table[unsigned(S::AfterHebrewLetter)];
        join_word_characters(row);
        join(row, {C::MidLetter, C::MidNumLet}, S::PendingLetterMid);
        join(row, {C::Single_Quote}, S::AfterHebrewSingleQuote);
        join(row, {C::Double_Quote}, S::PendingHebrewQuote);
        absorb_ignorables(row);
    }

    // AfterKatakana: WB13, WB13a, WB4.
    {
        auto& row = table[unsigned(S::AfterKatakana)];
        join(row, {C::Katakana}, S::AfterKatakana);
        join(row, {C::ExtendNumLet}, S::AfterExtendNumLet);
        absorb_ignorables(row);
    }

    // AfterExtendNumLet: WB13a, WB13b (letters, digits and Katakana after ExtendNumLet), WB4.
    {
        auto& row = table[unsigned(S::AfterExtendNumLet)];
        join_word_characters(row);
        join(row, {C::Katakana}, S::AfterKatakana);
        absorb_ignorables(row);
    }

    // AfterWSegSpace: WB3d; WB4 joins the ignorables but leaves the space run, so that a space
    // after them starts a new segment.
    {
        auto& row = table[unsigned(S::AfterWSegSpace)];
        join(row, {C::WSegSpace}, S::AfterWSegSpace);
        join(row, {C::Format, C::Extend, C::ZWJ}, S::AfterOther);
    }

    // PendingLetterMid: WB7 completes on a letter; WB4 keeps waiting; anything else fails.
    {
        auto& row = table[unsigned(S::PendingLetterMid)];
        fail_everything(row);
        join(row, {C::ALetter}, S::AfterALetter);
        join(row, {C::Hebrew_Letter}, S::AfterHebrewLetter);
        absorb_ignorables(row);
    }

    // AfterNewline: WB3a, every class is a Break.

    // AfterOddRegionalIndicator: WB15/WB16 pair the second indicator and settle in AfterOther, so
    // that a third starts a new pair; WB4.
    {
        auto& row = table[unsigned(S::AfterOddRegionalIndicator)];
        join(row, {C::Regional_Indicator}, S::AfterOther);
        absorb_ignorables(row);
    }

    // PendingNumericMid: WB11 completes on a digit; WB4 keeps waiting; anything else fails.
    {
        auto& row = table[unsigned(S::PendingNumericMid)];
        fail_everything(row);
        join(row, {C::Numeric}, S::AfterNumeric);
        absorb_ignorables(row);
    }

    // PendingHebrewQuote: WB7c completes on a Hebrew letter; WB4 keeps waiting; anything else fails.
    {
        auto& row = table[unsigned(S::PendingHebrewQuote)];
        fail_everything(row);
        join(row, {C::Hebrew_Letter}, S::AfterHebrewLetter);
        absorb_ignorables(row);
    }

    // AfterHebrewSingleQuote: WB7a has already joined the apostrophe; a following letter still
    // joins by WB7, nothing else does; WB4.
    {
        auto& row = table[unsigned(S::AfterHebrewSingleQuote)];
        join(row, {C::ALetter}, S::AfterALetter);
        join(row, {C::Hebrew_Letter}, S::AfterHebrewLetter);
        absorb_ignorables(row);
    }
    return table;
}

}  // namespace detail

inline constexpr WordTransitionTable WORD_TRANSITIONS = detail::build_word_transitions();

namespace detail {

constexpr Transition word_transition(WordState state, WordBreak c) {
    return WORD_TRANSITIONS[unsigned(state)][unsigned(c)];
}

// Entries of the table as written in the rules; each would show a different slip in the builder.
static_assert(word_transition(WordState::Start, WordBreak::Extend) ==
              Transition{WordAction::Break, WordState::AfterOther});
static_assert(word_transition(WordState::AfterCR, WordBreak::LF) ==
              Transition{WordAction::Join, WordState::AfterNewline});
static_assert(word_transition(WordState::AfterCR, WordBreak::Extend) ==
              Transition{WordAction::Break, WordState::AfterOther});
static_assert(word_transition(WordState::AfterALetter, WordBreak::Single_Quote) ==
              Transition{WordAction::Join, WordState::PendingLetterMid});
static_assert(word_transition(WordState::AfterHebrewLetter, WordBreak::Single_Quote) ==
              Transition{WordAction::Join, WordState::AfterHebrewSingleQuote});
static_assert(word_transition(WordState::AfterNumeric, WordBreak::MidLetter) ==
              Transition{WordAction::Break, WordState::AfterOther});
static_assert(word_transition(WordState::AfterWSegSpace, WordBreak::ZWJ) ==
              Transition{WordAction::Join, WordState::AfterOther});
static_assert(word_transition(WordState::PendingLetterMid, WordBreak::Numeric) ==
              Transition{WordAction::Fail, WordState::AfterOther});
static_assert(word_transition(WordState::PendingLetterMid, WordBreak::Format) ==
              Transition{WordAction::Absorb, WordState::AfterOther});
static_assert(word_transition(WordState::PendingNumericMid, WordBreak::LF) ==
              Transition{WordAction::Fail, WordState::AfterOther});
static_assert(word_transition(WordState::AfterNewline, WordBreak::LF) ==
              Transition{WordAction::Break, WordState::AfterNewline});
static_assert(word_transition(WordState::AfterOddRegionalIndicator, WordBreak::Regional_Indicator) ==
              Transition{WordAction::Join, WordState::AfterOther});
static_assert(word_transition(WordState::AfterExtendNumLet, WordBreak::Katakana) ==
              Transition{WordAction::Join, WordState::AfterKatakana});
static_assert(word_transition(WordState::AfterHebrewSingleQuote, WordBreak::Single_Quote) ==
              Transition{WordAction::Break, WordState::AfterOther});

// Every Join into a pending state comes from a settled row, and a pending row never joins into
// another pending state: the run keeps a single tentative boundary.
constexpr bool pending_joins_are_single() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (const Transition& t : WORD_TRANSITIONS[s]) {
            if (t.action == WordAction::Join && is_pending_state(t.target) &&
                is_pending_state(WordState(s))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(pending_joins_are_single());

// Fail appears only in pending rows (it needs a tentative boundary to report).
constexpr bool fail_only_when_pending() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (const Transition& t : WORD_TRANSITIONS[s]) {
            if (t.action == WordAction::Fail && !is_pending_state(WordState(s))) return false;
        }
    }
    return true;
}
static_assert(fail_only_when_pending());

}  // namespace detail

}  // namespace snippet
