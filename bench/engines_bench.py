"""The engine helpers at scale: the same documents through Spark local[1], local[4], local[8], Dask
clusters of 1, 4 and 8 worker processes, and a plain thread pool over the column API, in one run.

    python bench/engines_bench.py OUT_DIR [--megabytes 1024] [--quick]

The documents (about 10 KB each, 1 GB by default) are assembled at run time into OUT_DIR as a
Parquet file: slices of the machine's English documentation (bench/corpus.py) and of the committed
texts in five scripts, cut at random places with a fixed seed. Nothing of it is committed.

Every configuration computes `best_spans` with one literal query over every row and discards the
result inside the engine (Spark's `noop` sink, a sum in Dask), so that what is timed is reading the
documents, moving them to Python and computing; each runs once to start its workers, then the best
of two timed runs counts. Beside the Spark figures stand two of Spark's own costs measured the same way: reading the
Parquet file alone, and the same stage with a `mapInArrow` that passes the batches through
untouched (the JVM-to-Python transfer and back), and `best_spans_udf`, whose `arrow_udf` sends the
documents to Python but only the two offsets back. The thread pool reads the same table in this
process and hands chunks of 1,000 rows to `bm25_snippet.best_spans(threads=1)` on N threads: the
ceiling for N cores.

Prints one table (rows per second, MB/s, the ratio to N times one core) and the status of the
target local[8] >= 0.7 x 8 x local[1]; writes the figures to OUT_DIR/engines.json.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import random
import sys
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))

import corpus  # noqa: E402  (bench/corpus.py, beside this file)

QUERY = "license source code modified program"
DOCUMENT_CHARS = 10_000
ROWS_PER_GROUP = 1_000
CORES = (1, 4, 8)
TARGET_CORES, TARGET_EFFICIENCY = 8, 0.7
SEED = 1729


def assemble(out: pathlib.Path, megabytes: int) -> pathlib.Path:
    import pyarrow as pa
    import pyarrow.parquet as pq

    path = out / f"documents-{megabytes}mb.parquet"
    if path.exists():
        return path
    english = corpus.build(32 * corpus.MIB)
    others = [p.read_text(encoding="utf-8") for p in sorted((ROOT / "bench" / "texts").glob("*.txt"))]
    rng = random.Random(SEED)
    writer = None
    written = 0
    index = 0
    while written < megabytes * corpus.MIB:
        texts = []
        for _ in range(ROWS_PER_GROUP):
            source = english if rng.random() < 0.8 else rng.choice(others)
            start = rng.randrange(0, max(1, len(source) - DOCUMENT_CHARS))
            texts.append(source[start:start + DOCUMENT_CHARS])
        batch = pa.table({"id": pa.array(range(index, index + len(texts)), pa.int64()),
                          "text": pa.array(texts, pa.string())})
        index += len(texts)
        written += batch.column("text").nbytes
        if writer is None:
            writer = pq.ParquetWriter(path.with_suffix(".tmp"), batch.schema, compression="none")
        writer.write_table(batch, row_group_size=ROWS_PER_GROUP)
    writer.close()
    path.with_suffix(".tmp").rename(path)
    return path


FAMILIES = ("thread pool over the column API", "Spark best_spans", "Spark best_spans_udf",
            "Spark: Parquet read alone", "Spark: pass-through mapInArrow",
            "Dask best_spans, worker processes")


def record(seconds: dict[str, dict[int, float]], family: str, cores: int, value: float) -> None:
    seconds[family][cores] = value
    print(f"  {family}, {cores} cores: {value:.2f} s", file=sys.stderr, flush=True)


def timed(run: Callable[[], object], repeats: int = 2) -> float:
    """The best of `repeats` timed runs after one that starts the workers and fills the page cache:
    on a shared machine the other jobs only ever add time."""
    run()
    best = float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - started)
    return best


def thread_pool(path: pathlib.Path, threads: int) -> float:
    import pyarrow.parquet as pq

    import bm25_snippet

    column = pq.read_table(path, columns=["text"]).column("text")
    chunks = [column.slice(offset, ROWS_PER_GROUP) for offset in range(0, len(column), ROWS_PER_GROUP)]

    def run() -> None:
        with ThreadPoolExecutor(threads) as pool:
            for spans in pool.map(lambda chunk: bm25_snippet.best_spans(QUERY, chunk, threads=1), chunks):
                len(spans)

    return timed(run)


def spark_runs(path: pathlib.Path, cores: int) -> dict[str, float]:
    from pyspark.sql import SparkSession

    from bm25_snippet import spark as bss

    session = (
        SparkSession.builder.master(f"local[{cores}]")
        .appName("bm25-snippet engines benchmark")
        .config("spark.driver.host", "127.0.0.1")
        .config("spark.driver.bindAddress", "127.0.0.1")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.driver.memory", "4g")
        # Tasks of about 16 MB, so that eight cores get several each; batches of 1,000 rows (10 MB).
        .config("spark.sql.files.maxPartitionBytes", str(16 * corpus.MIB))
        .config("spark.sql.execution.arrow.maxRecordsPerBatch", str(ROWS_PER_GROUP))
        .getOrCreate()
    )
    session.sparkContext.setLogLevel("ERROR")
    try:
        frame = session.read.parquet(str(path))

        def sink(df) -> None:
            df.write.format("noop").mode("overwrite").save()

        return {
            "spans": timed(lambda: sink(bss.best_spans(frame, "text", query=QUERY))),
            "udf": timed(lambda: sink(frame.withColumn("span", bss.best_spans_udf("text", query=QUERY)))),
            "read": timed(lambda: sink(frame)),
            "pass_through": timed(lambda: sink(frame.mapInArrow(lambda batches: batches, frame.schema))),
        }
    finally:
        session.stop()


def dask_run(path: pathlib.Path, workers: int) -> float:
    import dask.dataframe as dd
    from distributed import Client, LocalCluster

    from bm25_snippet import dask as bsd

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        frame = dd.read_parquet(str(path), split_row_groups=1)  # partitions of 1,000 rows
        return timed(lambda: bsd.best_spans(frame, "text", query=QUERY)["start"].sum().compute())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--megabytes", type=int, default=1024)
    parser.add_argument("--quick", action="store_true", help="128 MB, for trying the script")
    args = parser.parse_args()
    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    args.out.mkdir(parents=True, exist_ok=True)
    megabytes = 128 if args.quick else args.megabytes
    path = assemble(args.out, megabytes)

    import pyarrow.parquet as pq

    metadata = pq.ParquetFile(path).metadata
    rows = metadata.num_rows
    text_bytes = sum(metadata.row_group(i).column(1).total_uncompressed_size
                     for i in range(metadata.num_row_groups))
    print(f"{rows} documents, {text_bytes / corpus.MIB:.0f} MB of text in {path.name}; "
          f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the start", flush=True)

    # family -> cores -> seconds
    seconds: dict[str, dict[int, float]] = {family: {} for family in FAMILIES}
    for n in CORES:
        record(seconds, "thread pool over the column API", n, thread_pool(path, n))
    for n in CORES:
        runs = spark_runs(path, n)
        record(seconds, "Spark best_spans", n, runs["spans"])
        record(seconds, "Spark best_spans_udf", n, runs["udf"])
        record(seconds, "Spark: Parquet read alone", n, runs["read"])
        record(seconds, "Spark: pass-through mapInArrow", n, runs["pass_through"])
    for n in CORES:
        record(seconds, "Dask best_spans, worker processes", n, dask_run(path, n))

    print("\n| configuration | cores | rows/s | MB/s | vs N x 1 core |")
    print("|---|---:|---:|---:|---:|")
    for family, by_cores in seconds.items():
        for n, value in by_cores.items():
            ratio = "" if n == 1 else f"{by_cores[1] / value / n:.2f}"
            print(f"| {family} | {n} | {rows / value:,.0f} | {text_bytes / corpus.MIB / value:,.0f} | {ratio} |")
    spark = seconds["Spark best_spans"]
    efficiency = spark[1] / spark[TARGET_CORES] / TARGET_CORES
    status = "MET" if efficiency >= TARGET_EFFICIENCY else "NOT MET"
    print(f"\ntarget Spark local[{TARGET_CORES}] >= {TARGET_EFFICIENCY} x {TARGET_CORES} x local[1]: "
          f"{efficiency:.2f} x -> {status} (load average at the end {os.getloadavg()[0]:.1f})")
    (args.out / "engines.json").write_text(json.dumps(
        {"rows": rows, "text_bytes": text_bytes, "seconds": seconds,
         "local8_efficiency": efficiency, "status": status}, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
