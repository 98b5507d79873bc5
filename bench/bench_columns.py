"""Figures of best_spans over columns, and the rows and targets of scripts/bench.sh for them.

Imported by bench/bench_module.py, which writes what columns() returns into module.json under
"columns"; bench/report.py calls report() for the rows and the targets. Measured on pyarrow
arrays made from the 1 MB English document, each beside its peer in the same run:

- one million rows of about 100 bytes (the document cut at spaces) with one query, on one thread,
  all-in: the call from the pyarrow array to the SpanArray (import, UTF-8 check, the rows, the
  result). Peers: a Python loop calling bm25_snippet_with_stride over the same rows as a list of
  str, and the same loop after to_pylist() of the array (what a user without the column call does
  with Arrow data);
- 10,000 rows of 10 KB on 1, 2, 4 and 8 threads, in rows per second; each count is timed in turn
  with a one-thread run, so both see the same load of the (shared) machine, and beside them the
  same thread counts compressing the document with zlib (level 1, a C routine that releases the
  GIL), the machine's own scaling at that moment;
- rows of 1 MB (the document repeated) on one thread, in MB/s, beside the single call on the same
  document.
"""

from __future__ import annotations

import threading
import time
import zlib
from collections.abc import Callable

import _snippet

QUERY = "free software license"
SHORT_ROW_BYTES = 100
SHORT_ROWS = 1_000_000
MEDIUM_ROW_BYTES = 10_000
MEDIUM_ROWS = 10_000
LONG_ROWS = 16
THREAD_COUNTS = (1, 2, 4, 8)
MB = 1e6

snippet = _snippet.bm25_snippet_with_stride


def cut_at_spaces(text: str, piece_bytes: int, count: int) -> list[str]:
    """`count` pieces of about `piece_bytes` bytes of `text`, cut at spaces, wrapping around."""
    pieces: list[str] = []
    start = 0
    while len(pieces) < count:
        end = text.find(" ", start + piece_bytes)
        if end < 0:
            start = 0
            continue
        pieces.append(text[start:end])
        start = end + 1
    return pieces


def zlib_rate(data: bytes, threads: int, calls: int) -> float:
    """Compressions per second of `data` with `threads` threads compressing `calls` times each."""
    def work() -> None:
        for _ in range(calls):
            zlib.compress(data, 1)

    pool = [threading.Thread(target=work) for _ in range(threads)]
    started = time.perf_counter()
    for thread in pool:
        thread.start()
    for thread in pool:
        thread.join()
    return threads * calls / (time.perf_counter() - started)


def columns(one_mb: str, best_time: Callable[..., float], budget: float, quick: bool) -> dict[str, object]:
    # Imported here, so that report() (run by bench/report.py) needs neither.
    import pyarrow as pa

    import bm25_snippet

    scale = 10 if quick else 1
    results: dict[str, object] = {}

    short_rows = cut_at_spaces(one_mb, SHORT_ROW_BYTES, SHORT_ROWS // scale)
    short_array = pa.array(short_rows, pa.string())
    results["short"] = {
        "rows": len(short_rows),
        "mean_bytes": short_array.nbytes / len(short_rows),
        "column": best_time(lambda: bm25_snippet.best_spans(QUERY, short_array, threads=1),
                            min_seconds=budget, repeats=5) / len(short_rows),
        "python_loop": best_time(lambda: [snippet(QUERY, c) for c in short_rows], min_seconds=budget,
                                 repeats=3) / len(short_rows),
        "to_pylist_loop": best_time(lambda: [None if c is None else snippet(QUERY, c) for c in short_array.to_pylist()],
                                    min_seconds=budget, repeats=3) / len(short_rows),
    }
    del short_rows, short_array

    one_mb_bytes = one_mb.encode()
    medium = pa.array(cut_at_spaces(one_mb, MEDIUM_ROW_BYTES, MEDIUM_ROWS // scale), pa.string())
    scaling: dict[str, dict[str, float]] = {}
    for threads in THREAD_COUNTS:
        single = best_time(lambda: bm25_snippet.best_spans(QUERY, medium, threads=1), min_seconds=budget, repeats=3)
        many = best_time(lambda t=threads: bm25_snippet.best_spans(QUERY, medium, threads=t), min_seconds=budget,
                         repeats=3)
        reference = max(zlib_rate(one_mb_bytes, threads, 10) for _ in range(3))
        reference_single = max(zlib_rate(one_mb_bytes, 1, 10) for _ in range(3))
        scaling[str(threads)] = {"rows_per_second": len(medium) / many, "single_rows_per_second": len(medium) / single,
                                 "machine_scaling": reference / (threads * reference_single)}
    results["scaling"] = {"rows": len(medium), "mean_bytes": medium.nbytes / len(medium), "threads": scaling}
    del medium

    long_column = pa.array([one_mb] * (LONG_ROWS // (4 if quick else 1)), pa.string())
    results["long"] = {
        "rows": len(long_column),
        "column_mb_per_second": len(one_mb_bytes) * len(long_column)
        / best_time(lambda: bm25_snippet.best_spans(QUERY, long_column, threads=1), min_seconds=budget, repeats=3) / MB,
        "single_call_mb_per_second": len(one_mb_bytes)
        / best_time(lambda: snippet(QUERY, one_mb), min_seconds=budget, repeats=5) / MB,
    }
    return results


def report(t, targets: list, figures: dict[str, object], fmt: Callable[..., str], ratio: Callable[..., str]) -> None:
    short = figures["short"]
    t.section(f"Python: best_spans over a pyarrow column (query '{QUERY}')")
    per_row = short["column"] * 1e9
    t.row(f"{short['rows']:,} rows of {short['mean_bytes']:.0f} bytes, 1 thread, all-in", fmt(per_row, " ns/row"),
          f"Python loop {fmt(short['python_loop'] * 1e9, ' ns/row')}", ratio(short["python_loop"], short["column"]))
    t.row("  the same rows through to_pylist() and the loop", fmt(short["to_pylist_loop"] * 1e9, " ns/row"),
          "best_spans", ratio(short["to_pylist_loop"], short["column"]))
    targets.append((f"{short['rows']:,} rows of ~100 bytes <= 150 ns per row on one thread, all-in", per_row <= 150,
                    fmt(per_row, " ns/row")))

    scaling = figures["scaling"]
    for n, row in scaling["threads"].items():
        many, single = row["rows_per_second"], row["single_rows_per_second"]
        t.row(f"{scaling['rows']:,} rows of {scaling['mean_bytes'] / 1e3:.0f} KB, {n} thread(s)",
              fmt(many, " rows/s", 0), f"{n} x 1 thread ({fmt(single, ' rows/s', 0)})", ratio(many, int(n) * single))
        if n != "1":
            t.row(f"  machine reference: zlib.compress(1MB, 1), {n} threads", "", f"{n} x 1 thread",
                  f"{row['machine_scaling']:.2f} x")
        if n != "1":
            targets.append((f"{scaling['rows']:,} rows of 10 KB on {n} threads >= 0.9 x {n} x one thread",
                            many >= 0.9 * int(n) * single, ratio(many, int(n) * single)))

    long = figures["long"]
    t.row(f"{long['rows']} rows of 1 MB, 1 thread", fmt(long["column_mb_per_second"], " MB/s"),
          f"single call {fmt(long['single_call_mb_per_second'], ' MB/s')}",
          ratio(long["column_mb_per_second"], long["single_call_mb_per_second"]))
    targets.append(("rows of 1 MB within 5 % of the single call's MB/s",
                    long["column_mb_per_second"] >= 0.95 * long["single_call_mb_per_second"],
                    ratio(long["column_mb_per_second"], long["single_call_mb_per_second"])))
