"""The function releases the interpreter lock while it computes, and first calls may race.

Both checks run in a fresh interpreter: the word-like character set is built on the first
non-ASCII text of the process, so only a new process shows several threads racing for its build.
"""

from __future__ import annotations

import subprocess
import sys
import textwrap

# A few MB of mixed text; the Hiragana and Thai need the word-like set, so the first call builds it.
SCRIPT_PRELUDE = textwrap.dedent(
    """
    import sys
    import threading
    import time

    from _snippet import bm25_snippet_with_stride as f

    SENTENCE = "the quick brown fox jumps over the lazy dog \\u3072\\u3089\\u304c\\u306a \\u0e44\\u0e17\\u0e22 "
    BIG = SENTENCE * 60000 + "needle in the haystack " + SENTENCE * 1000
    """
)

PROGRESS_SCRIPT = SCRIPT_PRELUDE + textwrap.dedent(
    """
    # A long switch interval keeps this thread from handing the lock over on its own between
    # reading the counter and entering the call, so the counter can move during the call only if
    # the call itself releases the lock. The counter gives the lock back at every iteration
    # (sleep(0)), so the call can take it back when it returns.
    sys.setswitchinterval(100.0)
    count = 0
    stop = False

    def counter():
        global count
        while not stop:
            count += 1
            time.sleep(0)

    thread = threading.Thread(target=counter)
    thread.start()
    while count == 0:
        time.sleep(0.001)
    before = count
    start, end = f("needle haystack", BIG, 50, 10)
    after = count
    stop = True
    thread.join()
    assert "needle in the haystack" in BIG[start:end], (start, end)
    print(after - before)
    """
)

RACE_SCRIPT = SCRIPT_PRELUDE + textwrap.dedent(
    """
    THREADS = 8
    queries = [f"fox {i} \\u3072\\u3089\\u304c\\u306a" for i in range(THREADS)]
    contents = [f"word{i} " * i + BIG[: 200000 + 1000 * i] for i in range(THREADS)]
    barrier = threading.Barrier(THREADS)
    results = [None] * THREADS

    def call(i):
        barrier.wait()
        results[i] = f(queries[i], contents[i], 20, 7)

    threads = [threading.Thread(target=call, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    expected = [f(queries[i], contents[i], 20, 7) for i in range(THREADS)]
    assert results == expected, (results, expected)
    print("ok")
    """
)


def run_fresh(script: str) -> str:
    completed = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert completed.returncode == 0, completed.stderr
    return completed.stdout.strip()


def test_other_threads_run_during_a_long_call():
    iterations = int(run_fresh(PROGRESS_SCRIPT))
    assert iterations > 0


def test_concurrent_first_calls_agree_with_sequential_calls():
    assert run_fresh(RACE_SCRIPT) == "ok"
