"""Concurrent calls from many threads give exactly the single-threaded results.

The function computes with the interpreter lock released, so calls truly overlap, and the first
calls of a process are the ones that would race for anything initialised on first use (the
word-like character set is constant data; this keeps it so). Each run therefore happens in a fresh
interpreter where 32 threads pass a barrier together and make their first call on a text whose
first word already needs that set; every thread then works through the same tasks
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
    # Hiragana, Katakana and Kanji, then English, then the Tokyo Tower in Katakana and Kanji.
    "\u3072\u3089\u304c\u306a\u3068\u30ab\u30bf\u30ab\u30ca\u3068\u6f22\u5b57\u306e\u6587\u3002 The quick brown fox jumps over the lazy dog; \u6771\u4eac\u30bf\u30ef\u30fc 123.",
    # Chinese (Peking University students), English, German with sharp s and umlauts.
    "\u5317\u4eac\u5927\u5b66\u7684\u5b66\u751f study natural language processing, Gr\u00f6\u00dfe und Stra\u00dfe \u00fcber Br\u00fccken.",
    # Thai without spaces, Russian with an em dash, Greek with a final sigma and capitals.
    "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22\u0e44\u0e21\u0e48\u0e21\u0e35\u0e0a\u0e48\u0e2d\u0e07\u0e27\u0e48\u0e32\u0e07 and \u041c\u043e\u0441\u043a\u0432\u0430 \u2014 \u0441\u0442\u043e\u043b\u0438\u0446\u0430 \u0420\u043e\u0441\u0441\u0438\u0438; \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03a3\u039f\u03a6\u0399\u0391 \u03c3\u03bf\u03c6\u03af\u03b1.",
    # Emoji, a ZWJ family, two flags, a fraction, a circled digit, dotted capital I, a ligature, a titlecase digraph.
    "\U0001f600 emoji \U0001f468\u200d\U0001f469\u200d\U0001f467 families and \U0001f1eb\U0001f1f7\U0001f1e9\U0001f1ea flags, \u00bd \u2460 \u0130stanbul \ufb03 \u01c5.",
    # Hebrew with a gershayim, Arabic with Arabic-Indic digits, Korean, decomposed accents.
    "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05e6\u05d4\"\u05dc, \u0645\u0631\u062d\u0628\u0627 \u0661\u0662\u0663\u066b\u0664\u0665, \ud55c\uad6d\uc5b4 \ubb38\uc7a5\uc740 \ub744\uc5b4\uc4f0\uae30\ub97c \ud569\ub2c8\ub2e4, e\u0301te\u0301.",
]


def make_tasks() -> list[list[object]]:
    tasks: list[list[object]] = []
    for i, first in enumerate(PARAGRAPHS):
        body = " ".join(PARAGRAPHS[(i + k) % len(PARAGRAPHS)] for k in range(len(PARAGRAPHS)))
        content = first + " " + body * (8 + 4 * i)
        for query, window_size, stride, language in [
            ("brown fox", 12, 5, "english"),
            ("stra\u00dfe br\u00fccke", 30, 7, "german"),
            ("\u043c\u043e\u0441\u043a\u0432\u0430 \u0440\u043e\u0441\u0441\u0438\u0438", 8, 1, "russian"),
            ("\u6771\u4eac \u30ab\u30bf\u30ab\u30ca \u6f22\u5b57", 50, 10, "generic"),
            ("\u03c3\u03bf\u03c6\u03b9\u03b1 emoji flags", 3, 2, "generic"),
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
