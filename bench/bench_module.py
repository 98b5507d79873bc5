"""Figures of the installed _snippet module and of its peers, measured in one run on the same inputs.

    python bench/bench_module.py CORPUS_DIR OUT.json [--quick]

CORPUS_DIR holds the documents written by bench/corpus.py. Measured:

- the time of one call on 100-byte contents, beside a trivial built-in call with the same five
  arguments (itertools.chain, which only stores them), in the same loop;
- throughput on 10 KB, 1 MB and 10 MB documents, and on 1 MB with window_size 10, 50, 1,000 and
  10,000;
- 1, 2, 4 and 8 threads calling at once on the 1 MB document, each beside a one-thread run made
  at the same moment; and the same for zlib.compress (level 1) of the document's bytes, a C routine
  of the standard library that also releases the GIL and does comparable byte-by-byte work, as the
  machine's own scaling for such code (on a shared virtual machine cores are not independent:
  siblings of a host core and neighbours' load take throughput away);
- long queries and the fixed cost of small calls (bench/bench_calls.py);
- best_spans over pyarrow columns of short, 10 KB and 1 MB rows (bench/bench_columns.py);
- the peak memory of one call on 10 MB, in a fresh interpreter: the peak resident set is reset
  just before the call (/proc/self/clear_refs), so the figure is what the call added;
- the peers on the 1 MB document with the same 3-word query: the plain-Python version of the same
  job (bench/pure_python_snippet.py), SQLite FTS5 (insert the document into an FTS5 table of an
  in-memory database, then select snippet() with a 50-token window) and, when installed, the
  tantivy package's snippet generator (index the document in RAM, search, snippet).

Every figure is the best of several timed repeats (the least disturbed one); the JSON holds seconds
per call and bytes per call, and bench/report.py turns it into the table.
"""

from __future__ import annotations

import itertools
import json
import os
import sqlite3
import subprocess
import sys
import threading
import time
import zlib
from collections.abc import Callable
from pathlib import Path

import _snippet

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_calls  # noqa: E402
import bench_columns  # noqa: E402
import pure_python_snippet  # noqa: E402

QUERY = "free software license"
WINDOW_SIZE = 50
STRIDE = 10
LANGUAGE = "english"
SHORT_CONTENT_BYTES = 100
SHORT_CONTENT_COUNT = 64
THREAD_COUNTS = (1, 2, 4, 8)
WINDOW_SIZES = (10, 50, 1_000, 10_000)
FTS5_SNIPPET_TOKENS = 50

snippet = _snippet.bm25_snippet_with_stride


def best_time(run: Callable[[], object], *, min_seconds: float, repeats: int) -> float:
    """Seconds per call of `run`: calls are batched so that a batch lasts about min_seconds /
    repeats, and the fastest batch of `repeats` wins."""
    calls = 1
    while True:
        start = time.perf_counter()
        for _ in range(calls):
            run()
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds / repeats / 4 or calls >= 1 << 24:
            break
        calls *= 4
    best = elapsed / calls
    for _ in range(repeats - 1):
        start = time.perf_counter()
        for _ in range(calls):
            run()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def short_contents(text: str) -> list[str]:
    """Distinct pieces of real prose of about 100 bytes, cut at spaces."""
    pieces = []
    words = text.split()
    i = 0
    while len(pieces) < SHORT_CONTENT_COUNT and i < len(words):
        piece = words[i]
        i += 1
        while i < len(words) and len((piece + " " + words[i]).encode()) <= SHORT_CONTENT_BYTES:
            piece += " " + words[i]
            i += 1
        pieces.append(piece)
    return pieces


def per_call_short(contents: list[str], min_seconds: float) -> dict[str, float]:
    def module_loop() -> None:
        for c in contents:
            snippet(QUERY, c, WINDOW_SIZE, STRIDE, LANGUAGE)

    def builtin_loop() -> None:
        for c in contents:
            itertools.chain(QUERY, c, WINDOW_SIZE, STRIDE, LANGUAGE)

    def empty_loop() -> None:
        for c in contents:
            pass

    n = len(contents)
    return {
        "module": best_time(module_loop, min_seconds=min_seconds, repeats=7) / n,
        "builtin": best_time(builtin_loop, min_seconds=min_seconds, repeats=7) / n,
        "loop": best_time(empty_loop, min_seconds=min_seconds, repeats=7) / n,
        "mean_bytes": sum(len(c.encode()) for c in contents) / n,
    }


def threaded_throughput(call: Callable[[], object], threads: int, calls_per_thread: int) -> float:
    """Calls per second of all threads together, each making calls_per_thread calls at once."""
    barrier = threading.Barrier(threads + 1)

    def worker() -> None:
        barrier.wait()
        for _ in range(calls_per_thread):
            call()

    pool = [threading.Thread(target=worker) for _ in range(threads)]
    for t in pool:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    elapsed = time.perf_counter() - start
    return threads * calls_per_thread / elapsed


def thread_scaling(call: Callable[[], object], calls: int, bytes_per_call: int) -> tuple[dict, dict]:
    """Bytes per second for each thread count, and for one thread at the same moment."""
    # Each count is measured beside a single-thread run of the same moment, best of three pairs:
    # other processes on the machine take cores and clock speed away at random moments, and a
    # ratio of two figures from different moments would mostly measure that.
    together, single = {}, {}
    for n in THREAD_COUNTS:
        pairs = [(threaded_throughput(call, 1, calls), threaded_throughput(call, n, calls)) for _ in range(3)]
        single[str(n)] = max(p[0] for p in pairs) * bytes_per_call
        together[str(n)] = max(p[1] for p in pairs) * bytes_per_call
    return together, single


MEMORY_PROBE = r"""
import re, sys, _snippet
def peak_kib():
    return int(re.search(r"VmHWM:\s+(\d+)", open("/proc/self/status").read()).group(1))
text = open(sys.argv[1], encoding="utf-8").read()
# The query argument makes the module cache the text's UTF-8 form; a one-word content returns at
# once. The cached form belongs to the string, not to the call.
_snippet.bm25_snippet_with_stride(text, "x")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak_kib()
_snippet.bm25_snippet_with_stride(sys.argv[2], text, 50, 10, "english")
print((peak_kib() - before) * 1024)
"""


def peak_call_memory(path: Path) -> int | None:
    """Bytes the peak resident set grew by during one call, in a fresh interpreter."""
    try:
        out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(path), QUERY],
                             check=True, capture_output=True, text=True).stdout
        return int(out.strip())
    except (subprocess.CalledProcessError, ValueError, OSError):
        return None


def fts5_snippet(text: str) -> str:
    db = sqlite3.connect(":memory:")
    try:
        db.execute("CREATE VIRTUAL TABLE docs USING fts5(body)")
        db.execute("INSERT INTO docs(body) VALUES (?)", (text,))
        row = db.execute("SELECT snippet(docs, 0, '', '', '', ?) FROM docs WHERE docs MATCH ?",
                         (FTS5_SNIPPET_TOKENS, QUERY)).fetchone()
        return row[0] if row else ""
    finally:
        db.close()


def tantivy_peer() -> Callable[[str], str] | None:
    try:
        import tantivy
    except ImportError:
        return None

    builder = tantivy.SchemaBuilder()
    builder.add_text_field("body", stored=True)
    schema = builder.build()

    def run(text: str) -> str:
        index = tantivy.Index(schema)
        writer = index.writer(heap_size=64 << 20, num_threads=1)
        writer.add_document(tantivy.Document(body=text))
        writer.commit()
        index.reload()
        searcher = index.searcher()
        query = index.parse_query(QUERY, ["body"])
        hits = searcher.search(query, 1).hits
        if not hits:
            return ""
        generator = tantivy.SnippetGenerator.create(searcher, query, schema, "body")
        # About 50 words of English.
        generator.set_max_num_chars(300)
        return generator.snippet_from_doc(searcher.doc(hits[0][1])).fragment()

    return run


def main(argv: list[str]) -> int:
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    corpus = Path(argv[1])
    quick = "--quick" in argv
    budget = 0.2 if quick else 1.0
    texts = {name: (corpus / f"english_{name}.txt").read_text(encoding="utf-8")
             for name in ("10kb", "1mb", "10mb")}
    sizes = {name: len(text.encode()) for name, text in texts.items()}
    one_mb = texts["1mb"]
    results: dict[str, object] = {"python": sys.version.split()[0], "sizes": sizes, "query": QUERY}

    seed = (Path(__file__).resolve().parent / "texts" / "english.txt").read_text(encoding="utf-8")
    results["short"] = per_call_short(short_contents(seed), budget)

    results["documents"] = {
        name: best_time(lambda t=text: snippet(QUERY, t, WINDOW_SIZE, STRIDE, LANGUAGE),
                        min_seconds=budget * (3 if name == "10mb" else 1), repeats=5)
        for name, text in texts.items()
    }
    results["window_sizes"] = {
        str(size): best_time(lambda s=size: snippet(QUERY, one_mb, s, STRIDE, LANGUAGE),
                             min_seconds=budget, repeats=5)
        for size in WINDOW_SIZES
    }

    single = results["documents"]["1mb"]
    calls = max(4, int(budget / single / 2))
    one_mb_bytes = one_mb.encode()
    results["threads"], results["threads_single"] = thread_scaling(
        lambda: snippet(QUERY, one_mb, WINDOW_SIZE, STRIDE, LANGUAGE), calls, len(one_mb_bytes))
    reference_calls = max(4, int(budget / best_time(lambda: zlib.compress(one_mb_bytes, 1), min_seconds=budget, repeats=3) / 2))
    results["threads_reference"], results["threads_reference_single"] = thread_scaling(
        lambda: zlib.compress(one_mb_bytes, 1), reference_calls, len(one_mb_bytes))
    results["cores"] = os.cpu_count()

    results["peak_memory_10mb"] = peak_call_memory(corpus / "english_10mb.txt")
    results["small_calls"] = bench_calls.small_calls(one_mb, best_time, budget)
    results["columns"] = bench_columns.columns(one_mb, best_time, budget, quick)
    results["long_queries"] = bench_calls.long_queries(one_mb, best_time, budget,
                                                       str(Path(__file__).resolve().parent))

    peers: dict[str, float] = {}
    peers["pure_python"] = best_time(lambda: pure_python_snippet.bm25_snippet(QUERY, one_mb, WINDOW_SIZE, STRIDE),
                                     min_seconds=budget * 2, repeats=2)
    peers["fts5"] = best_time(lambda: fts5_snippet(one_mb), min_seconds=budget * 2, repeats=3)
    tantivy_run = tantivy_peer()
    if tantivy_run is not None:
        peers["tantivy"] = best_time(lambda: tantivy_run(one_mb), min_seconds=budget * 2, repeats=3)
    results["peers_1mb"] = peers
    results["sqlite"] = sqlite3.sqlite_version

    Path(argv[2]).write_text(json.dumps(results, indent=2) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
