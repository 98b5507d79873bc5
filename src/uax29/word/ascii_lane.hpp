// The segmenter's per-character ASCII lane, and the steps it reads.
//
// Contract: take_ascii_lane(run, runs, step, on_boundary) takes ASCII characters from run.position
// while each one's step stays in the lane, reporting the boundaries before them, and stops in a
// settled state before a non-ASCII byte, the end of the text, or an ASCII character that needs the
// automaton's general step (whose step it hands back). Every shortcut below is proved against
// WORD_TRANSITIONS by a static_assert beside it.
//
// What the lane takes: a Break; a Join between settled rows (a space after a space, LF after CR);
// a run of letters, digits and "_" (measured by the run scanner of
// "uax29/word/ascii_run_scanner.hpp"), with every "space, run" that follows it (two byte tests per
// space, both boundaries reported at once); a mid-word mark ("." of "e.g", "'" of "can't", "," of
// "1,000") decided from the ASCII character after it, without the pending bookkeeping. Only the
// position, the state and the segment flags change in the lane.
//
// Layout: ASCII_STEPS[state][byte] folds the byte's class, its WORD_LIKE contribution and the
// transition into one Step (15 x 256 x 2 = 7.5 KiB); its rows span all 256 byte values, so the
// lane sees a non-ASCII byte from its step alone. CLASS_STEPS[state][class] holds the same steps
// for the general step's characters beyond ASCII. RUN_END_STATE maps a run's last byte to the
// state it leaves.
//
// Costs: per segment a step read and a predictable branch or two; per byte of a run, none (the
// scanner's mask). The character after a mark whose join fails is examined twice.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "uax29/word/ascii_run_scanner.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/segment_flags.hpp"
#include "uax29/word/transitions.hpp"
#include "uax29/word/word_automaton.hpp"

namespace snippet::detail {

// The rows in which a fast-path byte always joins and lands in another of these rows, so that a
// whole run can be taken at once.
inline constexpr uint32_t FAST_PATH_STATE_MASK = (1u << unsigned(WordState::AfterALetter)) |
                                                 (1u << unsigned(WordState::AfterNumeric)) |
                                                 (1u << unsigned(WordState::AfterHebrewLetter)) |
                                                 (1u << unsigned(WordState::AfterExtendNumLet));

// The lanes' view of a transition, one 16-bit step: the target state, the character's own
// WORD_LIKE contribution where the table knows it (ASCII), whether a run is taken from this
// character, the action, whether it is a mid-word mark, and whether the step leaves the ASCII lane.
// Derived from WORD_TRANSITIONS and the byte tables, never written by hand.
using Step = uint16_t;
inline constexpr unsigned STEP_TARGET_BITS = 4;
inline constexpr Step STEP_TARGET_MASK = (1u << STEP_TARGET_BITS) - 1;
inline constexpr unsigned STEP_FLAGS_SHIFT = STEP_TARGET_BITS;
inline constexpr Step STEP_RUN = Step(1u << (STEP_FLAGS_SHIFT + 1));
inline constexpr unsigned STEP_ACTION_SHIFT = STEP_FLAGS_SHIFT + 2;
inline constexpr unsigned STEP_ACTION_BITS = 2;
inline constexpr Step STEP_ACTION_MASK = Step(((1u << STEP_ACTION_BITS) - 1) << STEP_ACTION_SHIFT);
inline constexpr Step STEP_MID_JOIN = Step(1u << (STEP_ACTION_SHIFT + STEP_ACTION_BITS));
inline constexpr Step STEP_LEAVES_LANE = Step(1u << 15);
static_assert(WORD_STATE_COUNT <= (1u << STEP_TARGET_BITS), "a target state must fit its field");
static_assert(unsigned(WordAction::Absorb) < (1u << STEP_ACTION_BITS), "an action must fit its field");
static_assert(STEP_ACTION_MASK < STEP_MID_JOIN && STEP_MID_JOIN < STEP_LEAVES_LANE,
              "the fields must not overlap");
static_assert(unsigned(WordAction::Break) == 0, "a Break step has an empty action field");

constexpr unsigned step_target(Step step) { return step & STEP_TARGET_MASK; }
constexpr WordAction step_action(Step step) {
    return WordAction((step & STEP_ACTION_MASK) >> STEP_ACTION_SHIFT);
}
constexpr unsigned step_flags(Step step) { return (step >> STEP_FLAGS_SHIFT) & WORD_LIKE; }
constexpr bool is_break(Step step) { return (step & STEP_ACTION_MASK) == 0; }

constexpr Step make_step(Transition t) {
    return Step(unsigned(t.action) << STEP_ACTION_SHIFT | unsigned(t.target));
}

// Rows padded to a power of two so that finding a row is a shift.
inline constexpr unsigned CLASS_ROW_STRIDE = std::bit_ceil(WORD_BREAK_CLASS_COUNT);

using ClassSteps = std::array<std::array<Step, CLASS_ROW_STRIDE>, WORD_STATE_COUNT>;

// (state, class) -> step, for characters beyond ASCII.
inline constexpr ClassSteps CLASS_STEPS = [] {
    ClassSteps steps{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (unsigned c = 0; c < WORD_BREAK_CLASS_COUNT; ++c) {
            steps[s][c] = make_step(WORD_TRANSITIONS[s][c]);
        }
    }
    return steps;
}();

// A fast-path byte opens a run where it breaks into a fast-path row and continues one where it
// joins within the fast-path rows; in any other row (pending rows, Katakana, after a Hebrew
// apostrophe) it takes the ordinary step.
constexpr bool run_starts_at(unsigned s, unsigned b) {
    if ((ASCII_FLAGS[b] & FAST_PATH_BYTE) == 0) return false;
    const Transition t = WORD_TRANSITIONS[s][unsigned(ASCII_WORD_BREAK[b])];
    const WordAction opens_or_continues =
        state_in(FAST_PATH_STATE_MASK, s) ? WordAction::Join : WordAction::Break;
    return t.action == opens_or_continues && state_in(FAST_PATH_STATE_MASK, unsigned(t.target));
}

// Rows span every byte value so that the lane learns from the step itself that the next byte opens
// a non-ASCII character: those entries only say that the step leaves the lane (the character is
// classified by the general step). That spares the lane a separate compare per byte.
using AsciiSteps = std::array<std::array<Step, BYTE_VALUES>, WORD_STATE_COUNT>;

// (state, ASCII byte) -> step: the class lookup folded in, with the byte's WORD_LIKE contribution.
inline constexpr AsciiSteps ASCII_STEPS = [] {
    AsciiSteps steps{};
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (unsigned b = ASCII_BYTE_LIMIT; b < BYTE_VALUES; ++b) steps[s][b] = STEP_LEAVES_LANE;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            Step step = CLASS_STEPS[s][unsigned(ASCII_WORD_BREAK[b])];
            step |= Step((ASCII_FLAGS[b] & WORD_LIKE) << STEP_FLAGS_SHIFT);
            if (run_starts_at(s, b)) step |= STEP_RUN;
            // An ASCII mark that makes a word wait for its next character (the "." of "e.g", the
            // "'" of "can't"); the lane decides the join from that character at once.
            const bool joins_pending = step_action(step) == WordAction::Join &&
                                       is_pending_state(WordState(step_target(step)));
            if (joins_pending) step |= STEP_MID_JOIN;
            // The lane takes Breaks, runs, mid-word marks and the Joins of a settled row into a
            // settled row (a space after a space, LF after CR); everything else goes the general
            // way.
            const bool settled_join = step_action(step) == WordAction::Join &&
                                      !is_pending_state(WordState(s)) &&
                                      !is_pending_state(WordState(step_target(step)));
            if (!is_break(step) && !settled_join && (step & (STEP_RUN | STEP_MID_JOIN)) == 0) {
                step |= STEP_LEAVES_LANE;
            }
            steps[s][b] = step;
        }
    }
    return steps;
}();

// The state a run leaves behind, by its last byte: what the per-character Join of that byte would
// enter.
inline constexpr std::array<uint8_t, ASCII_BYTE_LIMIT> RUN_END_STATE = [] {
    std::array<uint8_t, ASCII_BYTE_LIMIT> states{};
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        states[b] = uint8_t(WORD_START_STATE[unsigned(ASCII_WORD_BREAK[b])]);
    }
    return states;
}();

// The fast path is only sound if per-character steps would do exactly what it does: inside a run
// every byte joins, lands where RUN_END_STATE says, and contributes the flags the run adds up.
constexpr bool fast_path_matches_table() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!state_in(FAST_PATH_STATE_MASK, s)) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            if ((ASCII_FLAGS[b] & FAST_PATH_BYTE) == 0) continue;
            const WordBreak c = ASCII_WORD_BREAK[b];
            const Transition t = WORD_TRANSITIONS[s][unsigned(c)];
            const bool same = t.action == WordAction::Join && unsigned(t.target) == RUN_END_STATE[b] &&
                              state_in(FAST_PATH_STATE_MASK, RUN_END_STATE[b]) &&
                              (ASCII_FLAGS[b] & WORD_LIKE) == CLASS_FLAGS[unsigned(c)] &&
                              (ASCII_STEPS[s][b] & STEP_RUN) != 0;
            if (!same) {
                return false;
            }
        }
    }
    return true;
}
static_assert(fast_path_matches_table());

// The lane's WORD_LIKE contribution of an ASCII byte is the automaton's, by the byte's class.
constexpr bool ascii_flags_match_classes() {
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        if ((ASCII_FLAGS[b] & WORD_LIKE) != CLASS_FLAGS[unsigned(ASCII_WORD_BREAK[b])]) return false;
    }
    return true;
}
static_assert(ascii_flags_match_classes());

// The ASCII lane skips the WB3c test and the ZWJ bookkeeping: no ASCII byte is a ZWJ or a
// pictograph.
constexpr bool ascii_needs_no_zwj_handling() {
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        if (ASCII_WORD_BREAK[b] == WordBreak::ZWJ || EMOJI_PICTOGRAPHIC.contains(char32_t(b))) return false;
    }
    return true;
}
static_assert(ascii_needs_no_zwj_handling());

// The ASCII lane leaves the pending bookkeeping alone: a pending row never breaks (it joins,
// absorbs or fails), and its steps never start a run.
constexpr bool pending_rows_stay_out_of_lane() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!is_pending_state(WordState(s))) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            if ((ASCII_STEPS[s][b] & STEP_LEAVES_LANE) == 0) return false;
        }
    }
    return true;
}
static_assert(pending_rows_stay_out_of_lane());

// The lane settles a mid-word mark from the ASCII character after it without the pending
// bookkeeping. That is sound because a pending row meets an ASCII character only with a Join into
// a settled row (the join completes) or a Fail (the mark ends up alone in a segment, and the
// character is examined again from AfterOther): never an Absorb, which would keep the join open.
constexpr bool pending_rows_decide_on_ascii() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!is_pending_state(WordState(s))) continue;
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            const Step step = ASCII_STEPS[s][b];
            const bool completes = step_action(step) == WordAction::Join &&
                                   !is_pending_state(WordState(step_target(step)));
            if (!completes && step_action(step) != WordAction::Fail) return false;
        }
    }
    return true;
}
static_assert(pending_rows_decide_on_ascii());

// The lane takes a character that is neither a run nor a mid-word mark in one step: a Break, or a
// Join from a settled row into a settled row (a space after a space, LF after CR). Such a Join
// needs none of the pending bookkeeping (nothing is pending in a settled row) and no ZWJ test.
constexpr bool lane_single_steps_settle() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
            const Step step = ASCII_STEPS[s][b];
            if ((step & (STEP_LEAVES_LANE | STEP_RUN | STEP_MID_JOIN)) != 0 || is_break(step)) continue;
            if (step_action(step) != WordAction::Join || is_pending_state(WordState(s)) ||
                is_pending_state(WordState(step_target(step)))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(lane_single_steps_settle());
static_assert((ASCII_STEPS[unsigned(WordState::AfterWSegSpace)][' '] & STEP_LEAVES_LANE) == 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterCR)]['\n'] & STEP_LEAVES_LANE) == 0);

// After a space, at the start, after a line end, a run opens; after a letter it continues.
static_assert((ASCII_STEPS[unsigned(WordState::Start)]['a'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterWSegSpace)]['_'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterNewline)]['0'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterALetter)]['7'] & STEP_RUN) != 0 &&
              (ASCII_STEPS[unsigned(WordState::PendingLetterMid)]['a'] & STEP_RUN) == 0 &&
              (ASCII_STEPS[unsigned(WordState::AfterKatakana)]['_'] & STEP_RUN) == 0);

// The commonest sequence of prose is a word, one space and another word. After a run the lane
// checks for it with two byte tests and reports both boundaries at once, with no step lookup for
// the space and no state to settle until the sequence ends. Sound because, after any run, a space
// breaks into AfterWSegSpace with no flags, and after a space every run byte breaks and opens a
// run of its own.
inline constexpr uint8_t SPACE_BYTE = ' ';

constexpr bool space_between_runs_matches_table() {
    for (unsigned s = 0; s < WORD_STATE_COUNT; ++s) {
        if (!state_in(FAST_PATH_STATE_MASK, s)) continue;
        const Step space = ASCII_STEPS[s][SPACE_BYTE];
        if (!is_break(space) || step_target(space) != unsigned(WordState::AfterWSegSpace) ||
            step_flags(space) != 0 || (space & (STEP_RUN | STEP_LEAVES_LANE)) != 0) {
            return false;
        }
    }
    for (unsigned b = 0; b < ASCII_BYTE_LIMIT; ++b) {
        if ((ASCII_FLAGS[b] & FAST_PATH_BYTE) == 0) continue;
        const Step opens = ASCII_STEPS[unsigned(WordState::AfterWSegSpace)][b];
        if (!is_break(opens) || (opens & STEP_RUN) == 0 ||
            step_flags(opens) != unsigned(ASCII_FLAGS[b] & WORD_LIKE)) {
            return false;
        }
    }
    return true;
}
static_assert(space_between_runs_matches_table());

// Takes the run that starts at p and every "space, run" that follows it; flags are the current
// segment's, and the run's state is left for the caller to settle from the last byte.
template <typename OnBoundary>
[[gnu::always_inline]] inline const uint8_t* take_spaced_runs(RunScanner& runs, const uint8_t* p,
                                                              const uint8_t* const begin,
                                                              const uint8_t* const end,
                                                              unsigned& flags,
                                                              OnBoundary& on_boundary) {
    // One copy of the run scan: a second one would crowd the registers of the whole loop.
    for (;;) {
        p = runs.take(p, end, flags);
        if (end - p < 2 || p[0] != SPACE_BYTE || (ASCII_FLAGS[p[1]] & FAST_PATH_BYTE) == 0) return p;
        on_boundary(uint64_t(p - begin), SegmentFlags(flags));
        on_boundary(uint64_t(p + 1 - begin), SegmentFlags(0));
        flags = ASCII_FLAGS[p[1]] & WORD_LIKE;
        ++p;
    }
}

// Takes the ASCII lane from run.position, whose step `step` stays in the lane (see the header).
// Returns true when it stops at an ASCII character that needs the general step, with `step` that
// character's step, so that no byte is looked up twice; false at a non-ASCII byte or the end.
template <typename OnBoundary>
[[gnu::always_inline]] inline bool take_ascii_lane(SegmenterRun& run, RunScanner& runs, Step& step,
                                                   OnBoundary& on_boundary) {
    const uint8_t*& p = run.position;
    WordAutomaton& a = run.automaton;
    a.after_zwj = false;
    for (;;) {
        if (is_break(step)) {
            on_boundary(run.offset(p), SegmentFlags(a.segment_flags));
            a.segment_flags = 0;
        }
        if ((step & (STEP_RUN | STEP_MID_JOIN)) == 0) {
            // One character that settles at once: a Break, or a Join within settled rows (which no
            // pending join can be waiting for here).
            a.segment_flags |= step_flags(step);
            a.state = step_target(step);
            ++p;
        } else if ((step & STEP_RUN) != 0) {
            a.segment_flags |= step_flags(step);
            // A run that opens a word, or one that continues the current word (after an absorbed
            // mark, a completed mid-word join or a non-ASCII letter). One place takes both, so that
            // the lane's code stays small.
            p = take_spaced_runs(runs, p, run.begin, run.end, a.segment_flags, on_boundary);
            a.state = RUN_END_STATE[p[-1]];
        } else {
            // A mid-word mark: its join is decided by the next character alone, and when that is
            // ASCII too the pending bookkeeping is not needed.
            if (run.end - p < 2 || p[1] >= ASCII_BYTE_LIMIT) return true;
            const Step decided = ASCII_STEPS[step_target(step)][p[1]];
            if (step_action(decided) == WordAction::Join) {
                a.segment_flags |= step_flags(step) | step_flags(decided);
                a.state = step_target(decided);
                p += 2;
            } else {
                // Fail: the mark is a segment of its own, and the next character is examined from
                // AfterOther.
                on_boundary(run.offset(p), SegmentFlags(a.segment_flags));
                a.segment_flags = step_flags(step);
                a.state = unsigned(WordState::AfterOther);
                ++p;
            }
        }
        if (p == run.end) return false;
        const uint8_t next = *p;
        step = ASCII_STEPS[a.state][next];
        if ((step & STEP_LEAVES_LANE) != 0) return next < ASCII_BYTE_LIMIT;
    }
}

}  // namespace snippet::detail
