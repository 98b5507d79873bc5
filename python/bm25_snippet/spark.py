"""Snippets on Spark DataFrames, computed where the data lives.

    from bm25_snippet import spark as bss
    df = bss.best_spans(df, "body", query="honey bee")            # adds start, end (long)
    df = bss.best_spans(df, "body", query_col="q")                 # one query per row
    df = df.withColumn("span", bss.best_spans_udf("body", query="honey bee"))
    df = bss.top_passages(df, "body", query="honey bee", top_k=3)  # adds passages

Offsets count code points, the unit of Spark's own `substring` and `length`. A row whose content
or query is null gets nulls.

How it runs: `best_spans` and `top_passages` are one `mapInArrow` stage (Spark 3.3 and later).
Each task receives its rows as Arrow record batches, reads the content (and query) column in place
through the column API with one native thread (Spark already runs one Python worker per task
slot, so one task per core keeps every core busy), and appends the new columns to the batch it was
given; the other columns pass through untouched as Arrow, never converted to Python objects.
`best_spans_udf` is a column expression on `arrow_udf` (Spark 4.1 and later); it ships only the
columns it reads to Python, which is cheaper for wide rows, and composes with `select`.

Every argument is checked on the driver when the helper is called: a column that is missing or not
a string, an unknown language, a bad window all raise there, before a task runs.

pyspark is imported when a helper is called, not when this module is; without it the helpers
raise ImportError naming the extra that installs it. The executors need this package installed
in the Python that `PYSPARK_PYTHON` names (see the README for shipping it).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, cast

import bm25_snippet
from bm25_snippet import _engines

if TYPE_CHECKING:
    from pyspark.sql import Column, DataFrame

__all__ = ["best_spans", "best_spans_udf", "top_passages"]

_EXTRA_HINT = "install the engines extra: pip install 'bm25-snippet[engines]'"


def _pyspark_version() -> tuple[int, int]:
    try:
        import pyarrow  # noqa: F401  (the Arrow batches Spark hands to Python need it)
        import pyspark
    except ImportError as exc:
        raise ImportError(f"bm25_snippet.spark needs pyspark and pyarrow: {_EXTRA_HINT}") from exc
    major, minor = pyspark.__version__.split(".")[:2]
    return int(major), int(minor)


def _require_map_in_arrow() -> None:
    if _pyspark_version() < (3, 3):
        import pyspark

        raise ImportError(f"bm25_snippet.spark needs pyspark 3.3 or later (mapInArrow); "
                          f"pyspark {pyspark.__version__} is installed: {_EXTRA_HINT}")


def _string_column(df: DataFrame, name: str, role: str) -> None:
    from pyspark.sql.types import StringType

    fields = {field.name: field for field in df.schema.fields}
    if name not in fields:
        raise ValueError(f"{role} column {name!r} is not in the DataFrame (its columns: "
                         f"{', '.join(fields)})")
    data_type = fields[name].dataType
    if not isinstance(data_type, StringType):
        raise TypeError(f"{role} column {name!r} has type {data_type.simpleString()}; "
                        f"it must be a string column")


def _check_inputs(df: DataFrame, content: str, query: str | None, query_col: str | None,
                  new_columns: list[str]) -> None:
    _engines.check_query_arguments(query, query_col)
    _string_column(df, content, "content")
    if query_col is not None:
        _string_column(df, query_col, "query")
    _engines.check_new_columns(df.columns, new_columns)


def _map_batches(df: DataFrame, compute: Any, content: str, query: str | None,
                 query_col: str | None, added: list[Any]) -> DataFrame:
    """One mapInArrow stage that appends the columns `compute` returns to each batch."""
    from pyspark.sql.types import StructType

    schema = StructType(df.schema.fields + added)
    names = schema.fieldNames()

    def run(batches: Any) -> Any:
        import pyarrow as pa

        for batch in batches:
            rows_query = query if query_col is None else batch.column(query_col)
            new = compute(rows_query, batch.column(content))
            yield pa.RecordBatch.from_arrays([*batch.columns, *new], names=names)

    return df.mapInArrow(run, schema)


def _spark_type(arrow_type: Any) -> Any:
    from pyspark.sql.pandas.types import from_arrow_type

    return from_arrow_type(arrow_type)


def best_spans(df: DataFrame, content: str, *, query: str | None = None,
               query_col: str | None = None, window_size: int = 50, stride: int = 10,
               language: str = "english", start: str = "start", end: str = "end") -> DataFrame:
    """`df` with two long columns `start` and `end`: the best window of each row's content.

    Give exactly one of `query` (used for every row) and `query_col` (a column of queries)."""
    _require_map_in_arrow()
    from pyspark.sql.types import LongType, StructField

    _check_inputs(df, content, query, query_col, [start, end])
    params = {"window_size": window_size, "stride": stride, "language": language}
    _engines.check_span_parameters(params)

    def compute(rows_query: Any, contents: Any) -> Any:
        return _engines.span_columns(rows_query, contents, params)

    added = [StructField(start, LongType(), True), StructField(end, LongType(), True)]
    return _map_batches(df, compute, content, query, query_col, added)


def top_passages(df: DataFrame, content: str, *, query: str | None = None,
                 query_col: str | None = None, top_k: int = 3, window_size: int = 50,
                 stride: int = 10, language: str = "english", overlap: bool = False,
                 order: str = "score", unit: str = "codepoint",
                 passages: str = "passages") -> DataFrame:
    """`df` with one column `passages`: array<struct<start, end, score, matches>> per row, as
    `bm25_snippet.passages` gives for that row (null where the content or query is null)."""
    _require_map_in_arrow()
    from pyspark.sql.types import StructField

    _check_inputs(df, content, query, query_col, [passages])
    params = {"top_k": top_k, "window_size": window_size, "stride": stride,
              "language": language, "overlap": overlap, "order": order, "unit": unit}
    _engines.check_passage_parameters(params)

    def compute(rows_query: Any, contents: Any) -> Any:
        return [_engines.passage_column(rows_query, contents, params)]

    added = [StructField(passages, _spark_type(_engines.passage_arrow_type()), True)]
    return _map_batches(df, compute, content, query, query_col, added)


def best_spans_udf(content: str | Column, *, query: str | None = None,
                   query_col: str | Column | None = None, window_size: int = 50, stride: int = 10,
                   language: str = "english") -> Column:
    """A column expression of type struct<start: long, end: long> (null where the content or the
    query is null), for `select` and `withColumn`. Needs Spark 4.1 or later (`arrow_udf`); on an
    older Spark use `best_spans`, which needs only 3.3."""
    if _pyspark_version() < (4, 1):
        import pyspark

        raise ImportError(f"best_spans_udf needs pyspark 4.1 or later (arrow_udf); pyspark "
                          f"{pyspark.__version__} is installed: use "
                          f"bm25_snippet.spark.best_spans(df, content, ...) instead, which "
                          f"adds the same two columns with mapInArrow")
    from pyspark.sql import Column
    from pyspark.sql import functions

    # Typed loosely: its overloads tell the kind of function by static hints, which these
    # functions get only at run time (below).
    arrow_udf: Any = getattr(functions, "arrow_udf")

    _engines.check_query_arguments(query, query_col, column_types=(str, Column))
    params = {"window_size": window_size, "stride": stride, "language": language}
    _engines.check_span_parameters(params)
    return_type = _spark_type(_engines.span_arrow_type())
    content_name = content if isinstance(content, str) else str(content)

    def spans(rows_query: Any, contents: Any) -> Any:
        import pyarrow as pa

        try:
            return pa.array(bm25_snippet.best_spans(rows_query, contents, threads=1, **params))
        except TypeError as exc:
            raise TypeError(f"best_spans_udf: the content column {content_name} or the query "
                            f"column is not a string column: {exc}") from exc

    # arrow_udf reads the kind of function from its type hints, resolved at run time; pyarrow is
    # imported here rather than at the top of the module, so the hints are set as objects.
    import pyarrow as pa

    if query_col is None:
        def literal_query(contents: Any) -> Any:
            return spans(query, contents)

        literal_query.__annotations__ = {"contents": pa.Array, "return": pa.Array}
        return cast("Column", arrow_udf(literal_query, return_type)(content))
    spans.__annotations__ = {"rows_query": pa.Array, "contents": pa.Array, "return": pa.Array}
    return cast("Column", arrow_udf(spans, return_type)(query_col, content))
