"""What the engine helpers share: argument checks on the driver and the work done per batch.

The Spark and Dask helpers are thin: each hands the engine a function that turns one batch of
rows (a pyarrow RecordBatch from Spark, a pandas partition converted to Arrow for Dask) into the
added columns, and that function is the same for both. It calls the column API once per batch with
`threads=1`, because the engine already runs one task per core; more native threads per task would
only fight the other tasks for the same cores.

Every parameter is checked on the driver, before the engine is given anything to run, by one call
of the column API on a single empty row: a mistyped language or a negative window then fails at
the call, with the column API's own message, instead of in a task minutes into a job.

pyarrow is imported inside the functions, so that importing this module costs nothing and a
missing engine extra is reported by the helper that needs it.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import bm25_snippet

if TYPE_CHECKING:
    import pyarrow as pa

__all__ = ["check_query_arguments", "check_new_columns", "check_span_parameters", "check_passage_parameters",
           "span_columns", "passage_column", "span_arrow_type", "passage_arrow_type"]


def check_query_arguments(query: str | None, query_col: Any,
                          column_types: tuple[type, ...] = (str,)) -> None:
    """Exactly one of a literal query and a query column, each of the right kind."""
    if (query is None) == (query_col is None):
        raise ValueError("give exactly one of query (a str used for every row) and query_col "
                         "(the name of a column of queries)")
    if query is not None and not isinstance(query, str):
        raise TypeError(f"query must be a str, not {type(query).__name__}")
    if query_col is not None and not isinstance(query_col, column_types):
        raise TypeError(f"query_col must be a column name (str), not {type(query_col).__name__}")


def check_new_columns(existing: list[str], names: list[str]) -> None:
    """The added columns must not replace one of the frame's, nor each other."""
    taken = set(existing)
    for name in names:
        if name in taken:
            raise ValueError(f"the DataFrame already has a column {name!r}; name the new column "
                             f"differently")
        taken.add(name)


def check_span_parameters(params: dict[str, Any]) -> None:
    bm25_snippet.best_spans("", [""], threads=1, **params)


def check_passage_parameters(params: dict[str, Any]) -> None:
    bm25_snippet.top_passages("", [""], threads=1, **params)


def span_columns(query: Any, contents: Any, params: dict[str, Any]) -> tuple[pa.Array, pa.Array]:
    """The start and end columns of one batch, null where the content or the query is null.

    `query` is a str or a column of the same length as `contents`."""
    import pyarrow as pa

    spans = pa.array(bm25_snippet.best_spans(query, contents, threads=1, **params))
    # flatten() carries the struct's nulls into its children; the children alone hold whatever
    # the producer left under a null row.
    start, end = spans.flatten()
    return start, end


def passage_column(query: Any, contents: Any, params: dict[str, Any]) -> pa.Array:
    import pyarrow as pa

    return pa.array(bm25_snippet.top_passages(query, contents, threads=1, **params))


def span_arrow_type() -> pa.DataType:
    """The Arrow type of a spans column, read from what best_spans exports."""
    import pyarrow as pa

    return pa.array(bm25_snippet.best_spans("", [None], threads=1)).type


def passage_arrow_type() -> pa.DataType:
    """The Arrow type of a passages column, read from what top_passages exports."""
    import pyarrow as pa

    return pa.array(bm25_snippet.top_passages("", [None], threads=1)).type
