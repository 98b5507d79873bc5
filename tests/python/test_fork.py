"""A child forked while another thread is inside a call can call the function at once.

`multiprocessing` forks by default on Linux (Python 3.12 and 3.13), and a fork copies only the
thread that called it: a lock another thread held at that moment stays held in the child for ever.
The first call that meets a character outside the ASCII lane (here Han) is the moment a one-time
initialiser would run, so each run is a fresh interpreter that starts such a call on a thread,
forks while that call is under way and makes the same call in the child. The delay before the fork
moves across runs so that some fork lands inside the first call's work; the parent gives the child
a few seconds and reports a hang by exit status.
"""

from __future__ import annotations

import pytest

from _helpers import run_child

RUNS = 24
CHILD_SECONDS = 10

CHILD = """
    import os, sys, threading, time, warnings
    import _snippet

    # Forking a process with threads is what is under test.
    warnings.simplefilter("ignore", DeprecationWarning)
    delay = float(sys.argv[1])
    doc = " ".join(["\\u5bb6"] * 60)  # the Han character for "home"
    started = time.perf_counter()
    worker = threading.Thread(target=_snippet.bm25_snippet_with_stride, args=("x", doc))
    worker.start()
    while time.perf_counter() < started + delay:
        pass
    pid = os.fork()
    if pid == 0:
        result = _snippet.bm25_snippet_with_stride("x", doc)
        os._exit(0 if result == (0, 99) else 3)
    worker.join()
    deadline = time.monotonic() + float(sys.argv[2])
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            sys.exit(os.waitstatus_to_exitcode(status))
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    sys.exit("the forked child's call did not return")
"""


@pytest.mark.parametrize("run", range(RUNS))
def test_forked_child_calls_while_a_thread_was_inside_a_call(run: int) -> None:
    delay = 0.0001 * (run % 12)  # 0 to 1.1 ms
    run_child(CHILD, str(delay), str(CHILD_SECONDS), timeout=CHILD_SECONDS + 60)
