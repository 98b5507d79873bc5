"""Concurrent calls from many threads give exactly the single-threaded results.

The function computes with the interpreter lock released, so calls truly overlap, and the first
calls of a process race for the one-time build of the word-like character set. Each run therefore
happens in a fresh interpreter where 32 threads pass a barrier together and make their first call
on a text whose first word already needs that set; every thread then works through the same tasks
from a different starting point, so that different calls overlap in every run.
"""

from __future__ import annotations

import json

from _helpers import run_child
from _snippet import bm25_snippet_with_stride

THREADS = 32
CALLS_PER_THREAD = 250
RUNS = 4

# Each content opens with a word that needs the word-like set (Hiragana, Han, Thai, emoji are of the
# Word_Break class Other), followed by a mix of scripts, numbers and punctuation.
PARAGRAPHS = [
    "ひらがなとカタカナと漢字の文。 The quick brown fox jumps over the lazy dog; 東京タワー 123.",
    "北京大学的学生 study natural language processing, Größe und Straße über Brücken.",
    "ภาษาไทยไม่มีช่องว่าง and Москва — столица России; Ελληνικά ΣΟΦΙΑ σοφία.",
    "😀 emoji 👨\u200d👩\u200d👧 families and 🇫🇷🇩🇪 flags, ½ ① İstanbul ﬃ ǅ.",
    "שלום עולם צה\"ל, مرحبا ١٢٣٫٤٥, 한국어 문장은 띄어쓰기를 합니다, e\u0301te\u0301.",
]


def make_tasks() -> list[list[object]]:
    tasks: list[list[object]] = []
    for i, first in enumerate(PARAGRAPHS):
        body = " ".join(PARAGRAPHS[(i + k) % len(PARAGRAPHS)] for k in range(len(PARAGRAPHS)))
        content = first + " " + body * (8 + 4 * i)
        for query, window_size, stride, language in [
            ("brown fox", 12, 5, "english"),
            ("straße brücke", 30, 7, "german"),
            ("москва россии", 8, 1, "russian"),
            ("東京 カタカナ 漢字", 50, 10, "generic"),
            ("σοφια emoji flags", 3, 2, "generic"),
        ]:
            tasks.append([query, content, window_size, stride, language])
    return tasks


CHILD = """
    import json
    import sys
    import threading

    from _snippet import bm25_snippet_with_stride

    threads, calls = int(sys.argv[1]), int(sys.argv[2])
    tasks = json.loads(sys.stdin.read())
    # Switch often so that the Python-side steps of the calls interleave as well.
    sys.setswitchinterval(1e-6)
    barrier = threading.Barrier(threads)
    results = [None] * threads
    failures = []

    def work(k):
        done = []
        try:
            barrier.wait()
            for r in range(calls):
                i = (k + r) % len(tasks)
                done.append([i, list(bm25_snippet_with_stride(*tasks[i]))])
        except BaseException as error:
            failures.append(repr(error))
        results[k] = done

    workers = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if failures:
        sys.exit("thread failures: " + "; ".join(failures))
    print(json.dumps(results))
"""


def test_concurrent_calls_match_single_threaded_results():
    tasks = make_tasks()
    expected = [list(bm25_snippet_with_stride(*task)) for task in tasks]
    # The tasks must not all give the same span, or a mix-up between threads would go unseen.
    assert len({tuple(span) for span in expected}) > len(tasks) // 2

    payload = json.dumps(tasks)
    for run in range(RUNS):
        child = run_child(CHILD, str(THREADS), str(CALLS_PER_THREAD), stdin=payload)
        per_thread = json.loads(child.stdout)
        assert len(per_thread) == THREADS
        for k, done in enumerate(per_thread):
            assert len(done) == CALLS_PER_THREAD, f"run {run}, thread {k}"
            for i, span in done:
                assert span == expected[i], f"run {run}, thread {k}, task {i}"
