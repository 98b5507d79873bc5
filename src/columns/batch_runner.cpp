/*
 * Orders ranges by cost and works through them in a loop that the calling thread shares with its
 * helpers. Each pass claims the next index from one atomic counter, so no range is run twice. The
 * first failure is kept under a mutex and rethrown once the helpers are joined.
 */
#include "columns/batch_runner.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace snippet::columns {

void order_by_cost(std::vector<RowRange>& ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const RowRange& a, const RowRange& b) { return a.cost > b.cost; });
}

void run_ranges(std::span<const RowRange> ranges, unsigned threads, const std::function<void(const RowRange&)>& work) {
    // 8 threads and 3 ranges give 3 workers, 2 of them started here; 0 threads count as 1.
    const size_t workers = std::min<size_t>(std::max(threads, 1u), ranges.size());
    if (workers <= 1) {
        for (const RowRange& range : ranges) work(range);
        return;
    }

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first_failure;
    std::mutex failure_mutex;
    auto drain = [&]() noexcept {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= ranges.size() || failed.load(std::memory_order_relaxed)) return;
            try {
                work(ranges[i]);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                if (!first_failure) first_failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };

    std::vector<std::thread> started;
    // Reserved before a thread runs: an allocation failure while one was joinable would end the
    // process during unwinding.
    started.reserve(workers - 1);
    try {
        for (size_t t = 1; t < workers; ++t) started.emplace_back(drain);
    } catch (...) {
        // Starting a thread can fail (resource limits); the threads already running and this one
        // finish the work.
    }
    drain();
    for (std::thread& thread : started) thread.join();
    if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace snippet::columns
