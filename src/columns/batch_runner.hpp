// The rows of a column on native threads: how they are split into tasks and run.
//
// split_rows cuts rows 0..n into contiguous ranges of about equal cost, where a row costs its
// bytes plus ROW_OVERHEAD_BYTES (the fixed part of a call, set from the one-thread figures of
// short rows). A range is cut before the row that would carry it past the target, so a row larger
// than the target is a range of its own; the ranges are then ordered by cost, largest first.
// Taken in that order from a shared counter, the threads start the long documents at once and fill
// the time they take with the short ones: one huge row never leaves the others idle behind it, as
// it would were it the last range of the column. The target is the total over TASKS_PER_THREAD
// ranges per thread, and never below MIN_TASK_BYTES, so that a small column runs on fewer threads
// (one, below that size) than it would spend starting them.
//
// run_ranges runs work(range) for every range on at most `threads` threads, the calling one among
// them; with one thread, or one range, nothing is started. Threads are started per call and joined
// before it returns: no pool outlives a call, so nothing is left running when the host forks. The
// first exception a task throws stops the tasks not yet started and is rethrown after the join.
//
// Thread-safety: work is called concurrently on distinct ranges; it must write only to the rows of
// its range (each row's result has its own slot).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace snippet::columns {

struct RowRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t cost = 0;

    friend constexpr bool operator==(const RowRange&, const RowRange&) = default;
};

inline constexpr uint64_t ROW_OVERHEAD_BYTES = 64;
inline constexpr uint64_t TASKS_PER_THREAD = 32;
inline constexpr uint64_t MIN_TASK_BYTES = uint64_t(64) << 10;

// Sorts by decreasing cost, ties kept in row order.
void order_by_cost(std::vector<RowRange>& ranges);

// Ranges covering rows [0, rows) in order of decreasing cost (ties in row order); bytes(row) is
// the size of a row.
template <typename RowBytes>
std::vector<RowRange> split_rows(uint64_t rows, const RowBytes& bytes, unsigned threads) {
    uint64_t total = 0;
    for (uint64_t row = 0; row < rows; ++row) total += bytes(row) + ROW_OVERHEAD_BYTES;
    const uint64_t tasks = uint64_t(threads > 1 ? threads : 1) * TASKS_PER_THREAD;
    const uint64_t target = total / tasks > MIN_TASK_BYTES ? total / tasks : MIN_TASK_BYTES;

    std::vector<RowRange> ranges;
    RowRange current;
    for (uint64_t row = 0; row < rows; ++row) {
        const uint64_t cost = bytes(row) + ROW_OVERHEAD_BYTES;
        if (current.end != current.begin && current.cost + cost > target) {
            ranges.push_back(current);
            current = RowRange{row, row, 0};
        }
        current.end = row + 1;
        current.cost += cost;
    }
    if (current.end != current.begin) ranges.push_back(current);
    order_by_cost(ranges);
    return ranges;
}

void run_ranges(std::span<const RowRange> ranges, unsigned threads, const std::function<void(const RowRange&)>& work);

}  // namespace snippet::columns
