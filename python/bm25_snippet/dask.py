"""Snippets on Dask DataFrames, one native call per partition.

    from bm25_snippet import dask as bsd
    ddf = bsd.best_spans(ddf, "body", query="honey bee")       # adds start, end (Int64)
    ddf = bsd.best_spans(ddf, "body", query_col="q")            # one query per row
    ddf = bsd.top_passages(ddf, "body", query="honey bee")      # adds passages

Offsets count code points, the unit of pandas' `str.slice` and of Python's own slicing. A row
whose content or query is null (None, NaN or NA) gets nulls: `start` and `end` are pandas' nullable
`Int64`; `passages` is an Arrow-backed column of `list<struct<start, end, score, matches>>`, so that
a million rows of passages stay in Arrow buffers instead of becoming Python objects.

How it runs: `map_partitions` with the result's `meta` given, so Dask never calls the function on
a sample to guess it. Each partition's string column goes to the column API as Arrow (in place for
the `string[pyarrow]` columns Dask makes by default, converted once for object columns), with one
native thread: Dask already runs one task per worker thread, and the GIL is released for the whole
call, so the threaded scheduler and a `LocalCluster` of threads both keep every core busy.

Every argument is checked when the helper is called, on the client, before anything is computed: a
missing or non-string column, an unknown language, a bad window all raise there.

dask is imported when a helper is called; without it the helpers raise ImportError naming the
extra that installs it.
"""

from __future__ import annotations

import functools
from typing import TYPE_CHECKING, Any, cast

from bm25_snippet import _engines

if TYPE_CHECKING:
    import dask.dataframe as dd
    import pandas as pd

__all__ = ["best_spans", "top_passages"]


def _require_dask() -> None:
    try:
        import dask.dataframe  # noqa: F401
        import pandas  # noqa: F401
        import pyarrow  # noqa: F401
    except ImportError as exc:
        raise ImportError("bm25_snippet.dask needs dask[dataframe], pandas and pyarrow: install "
                          "the engines extra: pip install 'bm25-snippet[engines]'") from exc


def _is_string_dtype(dtype: Any) -> bool:
    import pandas as pd
    import pyarrow as pa

    if isinstance(dtype, pd.StringDtype):
        return True
    if isinstance(dtype, pd.ArrowDtype):
        arrow = dtype.pyarrow_dtype
        return bool(pa.types.is_string(arrow) or pa.types.is_large_string(arrow) or
                    pa.types.is_string_view(arrow))
    if isinstance(dtype, pd.CategoricalDtype):
        # Dask often does not know a categorical's categories until it computes them; the Arrow
        # conversion of each partition checks the values then.
        categories = dtype.categories
        return categories is None or _is_string_dtype(categories.dtype)
    # object columns are what pandas has long used for text: their values are checked per
    # partition when they are converted to Arrow.
    return bool(dtype == object)


def _check_string_column(ddf: dd.DataFrame, name: str, role: str) -> None:
    if name not in ddf.columns:
        raise ValueError(f"{role} column {name!r} is not in the DataFrame (its columns: "
                         f"{', '.join(map(str, ddf.columns))})")
    dtype = ddf.dtypes[name]
    if not _is_string_dtype(dtype):
        raise TypeError(f"{role} column {name!r} has dtype {dtype}; it must be a column of "
                        f"strings")


def _check_inputs(ddf: dd.DataFrame, content: str, query: str | None, query_col: str | None,
                  new_columns: list[str]) -> None:
    _engines.check_query_arguments(query, query_col)
    _check_string_column(ddf, content, "content")
    if query_col is not None:
        _check_string_column(ddf, query_col, "query")
    _engines.check_new_columns(list(ddf.columns), new_columns)


def _arrow_strings(series: pd.Series, name: str) -> Any:
    """The partition's column as Arrow strings, or TypeError naming the column."""
    import pyarrow as pa

    try:
        column = pa.array(series, from_pandas=True)
    except (pa.ArrowInvalid, pa.ArrowTypeError) as exc:
        raise TypeError(f"column {name!r} holds values that are not strings: {exc}") from exc
    value_type = column.type.value_type if pa.types.is_dictionary(column.type) else column.type
    # A partition of only nulls converts to Arrow's null type; it holds no text either way.
    if pa.types.is_null(value_type):
        return pa.nulls(len(column), pa.string())
    if not (pa.types.is_string(value_type) or pa.types.is_large_string(value_type) or
            pa.types.is_string_view(value_type)):
        raise TypeError(f"column {name!r} holds values of Arrow type {column.type}; it must be a "
                        f"column of strings")
    return column


def _partition_query(part: pd.DataFrame, query: str | None, query_col: str | None) -> Any:
    return query if query_col is None else _arrow_strings(part[query_col], query_col)


def _spans_partition(part: pd.DataFrame, content: str, query: str | None, query_col: str | None,
                     start: str, end: str, params: dict[str, Any]) -> pd.DataFrame:
    import pandas as pd

    starts, ends = _engines.span_columns(_partition_query(part, query, query_col),
                                         _arrow_strings(part[content], content), params)
    integers = pd.Int64Dtype()
    return part.assign(**{start: pd.Series(integers.__from_arrow__(starts), index=part.index),
                          end: pd.Series(integers.__from_arrow__(ends), index=part.index)})


def _passages_partition(part: pd.DataFrame, content: str, query: str | None,
                        query_col: str | None, passages: str,
                        params: dict[str, Any]) -> pd.DataFrame:
    import pandas as pd

    column = _engines.passage_column(_partition_query(part, query, query_col),
                                     _arrow_strings(part[content], content), params)
    values = pd.Series(pd.arrays.ArrowExtensionArray(column), index=part.index)
    return part.assign(**{passages: values})


def best_spans(ddf: dd.DataFrame, content: str, *, query: str | None = None,
               query_col: str | None = None, window_size: int = 50, stride: int = 10,
               language: str = "english", start: str = "start",
               end: str = "end") -> dd.DataFrame:
    """`ddf` with two nullable Int64 columns `start` and `end`: the best window of each row.

    Give exactly one of `query` (used for every row) and `query_col` (a column of queries)."""
    _require_dask()
    import pandas as pd

    _check_inputs(ddf, content, query, query_col, [start, end])
    params = {"window_size": window_size, "stride": stride, "language": language}
    _engines.check_span_parameters(params)
    meta = ddf._meta.assign(**{start: pd.Series([], dtype="Int64"),
                               end: pd.Series([], dtype="Int64")})
    compute = functools.partial(_spans_partition, content=content, query=query,
                                query_col=query_col, start=start, end=end, params=params)
    return cast("dd.DataFrame", ddf.map_partitions(compute, meta=meta))  # type: ignore[no-untyped-call]


def top_passages(ddf: dd.DataFrame, content: str, *, query: str | None = None,
                 query_col: str | None = None, top_k: int = 3, window_size: int = 50,
                 stride: int = 10, language: str = "english", overlap: bool = False,
                 order: str = "score", unit: str = "codepoint",
                 passages: str = "passages") -> dd.DataFrame:
    """`ddf` with one Arrow-backed column `passages`: per row, the list of passages that
    `bm25_snippet.passages` gives (null where the content or query is null)."""
    _require_dask()
    import pandas as pd

    _check_inputs(ddf, content, query, query_col, [passages])
    params = {"top_k": top_k, "window_size": window_size, "stride": stride,
              "language": language, "overlap": overlap, "order": order, "unit": unit}
    _engines.check_passage_parameters(params)
    dtype = pd.ArrowDtype(_engines.passage_arrow_type())
    meta = ddf._meta.assign(**{passages: pd.Series([], dtype=dtype)})
    compute = functools.partial(_passages_partition, content=content, query=query,
                                query_col=query_col, passages=passages, params=params)
    return cast("dd.DataFrame", ddf.map_partitions(compute, meta=meta))  # type: ignore[no-untyped-call]
