"""The Spark helpers on a real local Spark: every row against the single-row functions, the
columns passed through, the errors raised on the driver before any job."""

from __future__ import annotations

import contextlib
import os
import sys
from collections.abc import Iterator

import pyarrow as pa
import pyspark
import pytest
from pyspark.sql import SparkSession

from bm25_snippet import spark as bss

from _rows import expected_passages, expected_span, literal_query, passage_tuple, row_query, sample_rows

ROWS = sample_rows()
ROW_SCHEMA = pa.schema([("id", pa.int64()), ("content", pa.string()), ("query", pa.string()),
                        ("weight", pa.float64()), ("tags", pa.list_(pa.string()))])


@pytest.fixture(scope="module")
def spark() -> Iterator[SparkSession]:
    # The workers must run this interpreter, where the package is installed, not the system's.
    os.environ["PYSPARK_PYTHON"] = sys.executable
    session = (
        SparkSession.builder.master("local[2]")
        .appName("bm25-snippet engine tests")
        .config("spark.driver.host", "127.0.0.1")
        .config("spark.driver.bindAddress", "127.0.0.1")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.sql.shuffle.partitions", "4")
        # Small batches, so that every task hands the helper several of them.
        .config("spark.sql.execution.arrow.maxRecordsPerBatch", "400")
        .getOrCreate()
    )
    yield session
    session.stop()


@pytest.fixture(scope="module")
def frame(spark: SparkSession):
    # Three partitions of uneven size, the long documents spread among them.
    return spark.createDataFrame(pa.Table.from_pylist(ROWS, ROW_SCHEMA)).repartition(3)


@contextlib.contextmanager
def large_strings(spark: SparkSession, enabled: bool) -> Iterator[None]:
    """Spark hands strings to Python as large_string (64-bit offsets) when this is set."""
    key = "spark.sql.execution.arrow.useLargeVarTypes"
    before = spark.conf.get(key, "false")
    spark.conf.set(key, "true" if enabled else "false")
    try:
        yield
    finally:
        spark.conf.set(key, before)


def assert_passed_through(got: dict, row: dict) -> None:
    assert (got.content, got.query, got.weight, list(got.tags)) == \
        (row["content"], row["query"], row["weight"], row["tags"])


# (query mode, language, window_size, stride, large strings)
SPAN_CASES = [
    ("literal", "english", 50, 10, False),
    ("column", "german", 12, 5, False),
    ("column", "russian", 30, 30, True),
    ("literal", "generic", 1, 1, True),
]


@pytest.mark.parametrize("mode, language, window_size, stride, large", SPAN_CASES)
def test_best_spans_every_row_equals_the_function(spark, frame, mode, language, window_size,
                                                  stride, large):
    literal = literal_query(language) if mode == "literal" else None
    with large_strings(spark, large):
        result = bss.best_spans(frame, "content", query=literal,
                                query_col=None if literal else "query", window_size=window_size,
                                stride=stride, language=language)
        got = {row.id: row for row in result.collect()}
    assert result.dtypes == frame.dtypes + [("start", "bigint"), ("end", "bigint")]
    assert sorted(got) == [row["id"] for row in ROWS]
    wrong = []
    for row in ROWS:
        out = got[row["id"]]
        assert_passed_through(out, row)
        want = expected_span(row_query(row, literal), row["content"], window_size, stride, language)
        have = None if out.start is None else (out.start, out.end)
        if have != want or (out.start is None) != (out.end is None):
            wrong.append((row["id"], have, want))
    assert wrong == []


# (query mode, language, parameters beyond the window)
PASSAGE_CASES = [
    ("literal", "english", {}),
    ("column", "german", {"top_k": 5, "window_size": 20, "stride": 7, "overlap": True,
                          "order": "position", "unit": "utf16"}),
]


@pytest.mark.parametrize("mode, language, params", PASSAGE_CASES)
def test_top_passages_every_row_equals_passages(frame, mode, language, params):
    literal = literal_query(language) if mode == "literal" else None
    result = bss.top_passages(frame, "content", query=literal,
                              query_col=None if literal else "query", language=language, **params)
    assert result.columns == frame.columns + ["passages"]
    got = {row.id: row for row in result.collect()}
    wrong = []
    for row in ROWS:
        out = got[row["id"]]
        assert_passed_through(out, row)
        have = None if out.passages is None else [
            passage_tuple(p.start, p.end, p.score, p.matches) for p in out.passages]
        want = expected_passages(row_query(row, literal), row["content"], language=language,
                                 **params)
        if have != want:
            wrong.append((row["id"], have, want))
    assert wrong == []


@pytest.mark.parametrize("mode", ["literal", "column"])
def test_best_spans_udf_every_row_equals_the_function(frame, mode):
    literal = literal_query("english") if mode == "literal" else None
    span = bss.best_spans_udf("content", query=literal, query_col=None if literal else "query",
                              window_size=25, stride=4)
    result = frame.select("id", span.alias("span"))
    assert result.schema["span"].dataType.simpleString() == "struct<start:bigint,end:bigint>"
    got = {row.id: row.span for row in result.collect()}
    wrong = []
    for row in ROWS:
        have = None if got[row["id"]] is None else tuple(got[row["id"]])
        want = expected_span(row_query(row, literal), row["content"], 25, 4, "english")
        if have != want:
            wrong.append((row["id"], have, want))
    assert wrong == []


def test_empty_frame_gives_the_columns_and_no_rows(spark):
    empty = spark.createDataFrame([], "content string")
    assert bss.best_spans(empty, "content", query="honey").collect() == []
    assert bss.top_passages(empty, "content", query="honey").columns == ["content", "passages"]


# (helper arguments, exception, message pattern)
ERROR_CASES = [
    ({"content": "weight", "query": "x"}, TypeError, r"content column 'weight' has type double"),
    ({"content": "tags", "query": "x"}, TypeError, r"content column 'tags' has type array<string>"),
    ({"content": "content", "query_col": "id"}, TypeError, r"query column 'id' has type bigint"),
    ({"content": "body", "query": "x"}, ValueError, r"content column 'body' is not in"),
    ({"content": "content", "query_col": "q"}, ValueError, r"query column 'q' is not in"),
    ({"content": "content"}, ValueError, r"exactly one of query"),
    ({"content": "content", "query": "x", "query_col": "query"}, ValueError, r"exactly one of query"),
    ({"content": "content", "query": 3}, TypeError, r"query must be a str"),
    ({"content": "content", "query": "x", "start": "id"}, ValueError, r"already has a column 'id'"),
    ({"content": "content", "query": "x", "end": "start"}, ValueError, r"already has a column 'start'"),
    ({"content": "content", "query": "x", "language": "klingon"}, ValueError, r"klingon"),
    ({"content": "content", "query": "x", "window_size": 0}, ValueError, r"window_size"),
]


@pytest.mark.parametrize("kwargs, error, pattern", ERROR_CASES)
def test_bad_arguments_fail_on_the_driver_before_any_job(spark, frame, kwargs, error, pattern):
    context = spark.sparkContext
    context.setJobGroup("bad-arguments", "a helper called with bad arguments")
    try:
        with pytest.raises(error, match=pattern):
            bss.best_spans(frame, **kwargs)
        assert list(context.statusTracker().getJobIdsForGroup("bad-arguments")) == []
    finally:
        context.setLocalProperty("spark.jobGroup.id", None)


@pytest.mark.parametrize("kwargs, pattern", [
    ({"query": "x", "top_k": 0}, r"top_k"),
    ({"query": "x", "order": "length"}, r"order"),
    ({"query": "x", "language": "klingon"}, r"klingon"),
    ({"query": "x", "passages": "content"}, r"already has a column 'content'"),
])
def test_top_passages_checks_its_own_arguments_on_the_driver(frame, kwargs, pattern):
    with pytest.raises(ValueError, match=pattern):
        bss.top_passages(frame, "content", **kwargs)


def test_udf_checks_the_language_when_built_and_names_the_column_when_run(frame):
    with pytest.raises(ValueError, match="klingon"):
        bss.best_spans_udf("content", query="x", language="klingon")
    with pytest.raises(ValueError, match="exactly one of query"):
        bss.best_spans_udf("content")
    # A column expression has no type until it meets a frame, so a non-string column is found in
    # the task; its error still names the column.
    with pytest.raises(Exception, match=r"content column weight .*not a string column"):
        frame.select(bss.best_spans_udf("weight", query="x")).collect()


def test_udf_on_an_older_spark_points_to_best_spans(monkeypatch):
    monkeypatch.setattr(pyspark, "__version__", "3.5.3")
    with pytest.raises(ImportError, match=r"4\.1 or later.*best_spans\(df"):
        bss.best_spans_udf("content", query="x")


@pytest.mark.parametrize("hidden", ["pyspark", "pyarrow"])
def test_missing_engine_names_the_extra(monkeypatch, frame, hidden):
    monkeypatch.setitem(sys.modules, hidden, None)
    with pytest.raises(ImportError, match=r"bm25-snippet\[engines\]"):
        bss.best_spans(frame, "content", query="x")
