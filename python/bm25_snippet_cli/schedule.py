"""Runs the command's work on a pool of threads, delivering results in input order.

Threads pay because the library releases the interpreter lock while it computes. Two bounds keep
memory flat however many inputs and threads there are:
- bytes in flight: a task starts only while the sizes of the tasks started and not yet finished,
  its own included, stay within `budget`; a task always starts when none is in flight, so one
  input larger than the budget still runs (alone). `--jobs` thus never multiplies the memory of
  big files, only lets small ones run side by side;
- results held back: at most `jobs * RESULTS_AHEAD_PER_JOB` finished results wait while an
  earlier, slower input completes (a result is a few passages, not the input).

The main thread alone delivers, so output needs no lock; it waits on a condition variable, which
a signal interrupts, so Ctrl-C is seen at once rather than when the calls in flight return.
"""

from __future__ import annotations

import threading
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from typing import Callable, Iterable, TypeVar

Task = TypeVar("Task")
Result = TypeVar("Result")

RESULTS_AHEAD_PER_JOB = 2


def run_in_order(
    tasks: Iterable[Task],
    work: Callable[[Task], Result],
    cost: Callable[[Task], int],
    deliver: Callable[[Result], bool],
    *,
    jobs: int,
    budget: int,
) -> None:
    """Calls `deliver(work(task))` for each task in order until `deliver` returns False."""
    if jobs == 1:
        for task in tasks:
            if not deliver(work(task)):
                return
        return

    changed = threading.Condition()
    in_flight = {"tasks": 0, "bytes": 0}

    def finished(size: int) -> None:
        with changed:
            in_flight["tasks"] -= 1
            in_flight["bytes"] -= size
            changed.notify()

    pool = ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="bm25-snippet")
    pending: deque[Future[Result]] = deque()
    try:
        for task in tasks:
            size = cost(task)
            while True:
                while pending and pending[0].done():
                    if not deliver(pending.popleft().result()):
                        return
                with changed:
                    idle = in_flight["tasks"] == 0
                    fits = in_flight["tasks"] < jobs and in_flight["bytes"] + size <= budget
                    if (idle or fits) and len(pending) < jobs * RESULTS_AHEAD_PER_JOB:
                        in_flight["tasks"] += 1
                        in_flight["bytes"] += size
                        break
                    # A completion is announced under this lock, so it cannot slip between
                    # these checks and the wait.
                    if not pending or not pending[0].done():
                        changed.wait()
            future = pool.submit(work, task)
            future.add_done_callback(lambda _, size=size: finished(size))  # type: ignore[misc]
            pending.append(future)
        while pending:
            if not deliver(pending.popleft().result()):
                return
    finally:
        pool.shutdown(wait=False, cancel_futures=True)
