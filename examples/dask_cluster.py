"""Best passages of many documents on a Dask cluster of worker processes.

    python examples/dask_cluster.py [WORKERS]

Cuts the GPL text beside this script into paragraphs, asks each paragraph for the words of a few
queries on a `LocalCluster` of worker processes (one thread each, as a real cluster would run
them), prints a passage for each query, and checks every row against the single-row
function in this process. Exits non-zero if a row differs.

A cluster of processes starts its workers by running this file again in each of them, so all the
work sits under the `if __name__ == "__main__":` guard; without it every worker would start a
cluster of its own.
"""

from __future__ import annotations

import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
QUERIES = ["conveying verbatim copies", "source code of the work", "patent license", "warranty"]


def main(workers: int) -> int:
    import _snippet
    import dask.dataframe as dd
    import pandas as pd
    from distributed import Client, LocalCluster

    from bm25_snippet import dask as bsd

    paragraphs = [p for p in (HERE / "gpl-3.0.txt").read_text(encoding="utf-8").split("\n\n")
                  if p.strip()]
    rows = pd.DataFrame({
        "paragraph": [p for p in paragraphs for _ in QUERIES],
        "query": [q for _ in paragraphs for q in QUERIES],
    })
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        frame = dd.from_pandas(rows, npartitions=workers * 2)
        spans = bsd.best_spans(frame, "paragraph", query_col="query", window_size=12, stride=4)
        result = spans.compute()

    for query in QUERIES:
        # The first paragraph that holds the query's first word, to show a passage that matched.
        hits = result[(result["query"] == query) &
                      result["paragraph"].str.contains(query.split()[0], regex=False)]
        row = hits.iloc[0]
        print(f"{query!r}: {' '.join(row.paragraph[row.start:row.end].split())!r}")
    wrong = [row.Index for row in result.itertuples()
             if (row.start, row.end) != _snippet.bm25_snippet_with_stride(
                 row.query, row.paragraph, 12, 4, "english")]
    print(f"{len(result)} rows on {workers} worker processes; {len(wrong)} differ from "
          f"bm25_snippet_with_stride")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 2))
