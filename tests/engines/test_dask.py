"""The Dask helpers on a real distributed cluster (threads, in this process): every row against the
single-row functions, the meta against what the partitions hold, the errors raised at the call."""

from __future__ import annotations

import sys
from collections.abc import Iterator

import dask
import dask.dataframe as dd
import pandas as pd
import pyarrow as pa
import pytest
from distributed import Client, LocalCluster

from bm25_snippet import dask as bsd

from _rows import expected_passages, expected_span, literal_query, passage_tuple, row_query, sample_rows

# The test frames come from pandas, so their data rides in the graph; Dask warns about that.
pytestmark = pytest.mark.filterwarnings("ignore:Sending large graph")

ROWS = sample_rows()
# Partitions cut across the rows in their given order; a string index (not 0..n-1) shows that
# the helpers keep each partition's own index rather than making a new one.
PARTITIONS = 7
CONTENT_DTYPES = {
    "string[pyarrow]": "string[pyarrow]",
    "object": object,
    "large_string": pd.ArrowDtype(pa.large_string()),
    "category": "category",
}


@pytest.fixture(scope="module")
def client() -> Iterator[Client]:
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=False,
                      dashboard_address=None) as cluster, Client(cluster) as connected:
        yield connected


def pandas_rows(content_dtype: object = "string[pyarrow]") -> pd.DataFrame:
    table = pd.DataFrame(ROWS).drop(columns=["tags"])
    table.index = [f"row{row['id']}" for row in ROWS]
    return table.astype({"content": content_dtype, "query": content_dtype})


def frame(content_dtype: object = "string[pyarrow]") -> dd.DataFrame:
    # Dask would turn object columns into pyarrow strings; keep them as given.
    with dask.config.set({"dataframe.convert-string": False}):
        return dd.from_pandas(pandas_rows(content_dtype), npartitions=PARTITIONS, sort=False)


def null_or(value: object) -> object:
    return None if value is pd.NA or value is None else value


# (query mode, language, window_size, stride, dtype of the string columns)
SPAN_CASES = [
    ("literal", "english", 50, 10, "string[pyarrow]"),
    ("column", "german", 12, 5, "object"),
    ("column", "russian", 30, 30, "large_string"),
    ("literal", "generic", 3, 2, "category"),
]


@pytest.mark.parametrize("mode, language, window_size, stride, dtype", SPAN_CASES)
def test_best_spans_every_row_equals_the_function(client, mode, language, window_size, stride,
                                                  dtype):
    literal = literal_query(language) if mode == "literal" else None
    source = frame(CONTENT_DTYPES[dtype])
    result = bsd.best_spans(source, "content", query=literal,
                            query_col=None if literal else "query", window_size=window_size,
                            stride=stride, language=language)
    computed = result.compute()
    pd.testing.assert_series_equal(result.dtypes, computed.dtypes)
    assert list(computed.columns) == list(source.columns) + ["start", "end"]
    pd.testing.assert_frame_equal(computed[list(source.columns)], pandas_rows(CONTENT_DTYPES[dtype]))
    wrong = []
    for row, index in zip(ROWS, computed.index, strict=True):
        assert index == f"row{row['id']}"
        start, end = null_or(computed.at[index, "start"]), null_or(computed.at[index, "end"])
        have = None if start is None else (start, end)
        want = expected_span(row_query(row, literal), row["content"], window_size, stride, language)
        if have != want or (start is None) != (end is None):
            wrong.append((row["id"], have, want))
    assert wrong == []


@pytest.mark.parametrize("mode, language, params", [
    ("literal", "english", {}),
    ("column", "german", {"top_k": 4, "window_size": 15, "stride": 6, "overlap": True,
                          "order": "position", "unit": "utf8"}),
])
def test_top_passages_every_row_equals_passages(client, mode, language, params):
    literal = literal_query(language) if mode == "literal" else None
    result = bsd.top_passages(frame(), "content", query=literal,
                              query_col=None if literal else "query", language=language, **params)
    computed = result.compute()
    pd.testing.assert_series_equal(result.dtypes, computed.dtypes)
    wrong = []
    for row, value in zip(ROWS, computed["passages"], strict=True):
        have = None if value is None or value is pd.NA else [
            passage_tuple(p["start"], p["end"], p["score"], p["matches"]) for p in value]
        want = expected_passages(row_query(row, literal), row["content"], language=language,
                                 **params)
        if have != want:
            wrong.append((row["id"], have, want))
    assert wrong == []


def test_partitions_of_only_nulls_and_empty_partitions(client):
    source = dd.from_pandas(pd.DataFrame({"content": [None, None, "honey bee", None]},
                                         dtype=object), npartitions=4, sort=False)
    starts = bsd.best_spans(source, "content", query="bee").compute()["start"].tolist()
    assert [null_or(value) for value in starts] == [None, None, 0, None]
    empty = source[source["content"] == "no such row"]
    assert len(bsd.best_spans(empty, "content", query="bee").compute()) == 0


# (helper arguments, exception, message pattern); all raised at the call, before any compute.
ERROR_CASES = [
    ({"content": "weight", "query": "x"}, TypeError, r"content column 'weight' has dtype float64"),
    ({"content": "id", "query": "x"}, TypeError, r"content column 'id' has dtype int64"),
    ({"content": "content", "query_col": "id"}, TypeError, r"query column 'id' has dtype int64"),
    ({"content": "body", "query": "x"}, ValueError, r"content column 'body' is not in"),
    ({"content": "content"}, ValueError, r"exactly one of query"),
    ({"content": "content", "query": "x", "query_col": "query"}, ValueError, r"exactly one of query"),
    ({"content": "content", "query": "x", "start": "id"}, ValueError, r"already has a column 'id'"),
    ({"content": "content", "query": "x", "language": "klingon"}, ValueError, r"klingon"),
    ({"content": "content", "query": "x", "stride": 0}, ValueError, r"stride"),
]


@pytest.mark.parametrize("kwargs, error, pattern", ERROR_CASES)
def test_bad_arguments_fail_at_the_call(kwargs, error, pattern):
    with pytest.raises(error, match=pattern):
        bsd.best_spans(frame(), **kwargs)


@pytest.mark.parametrize("kwargs, pattern", [
    ({"query": "x", "top_k": 0}, r"top_k"),
    ({"query": "x", "unit": "bytes"}, r"unit"),
    ({"query": "x", "language": "klingon"}, r"klingon"),
])
def test_top_passages_checks_its_own_arguments_at_the_call(kwargs, pattern):
    with pytest.raises(ValueError, match=pattern):
        bsd.top_passages(frame(), "content", **kwargs)


@pytest.mark.parametrize("values", [[1, 2, 3], ["honey", 2, None]], ids=["ints", "mixed"])
def test_object_column_of_other_values_names_the_column(client, values):
    with dask.config.set({"dataframe.convert-string": False}):
        source = dd.from_pandas(pd.DataFrame({"body": pd.Series(values, dtype=object)}),
                                npartitions=1)
    with pytest.raises(TypeError, match=r"column 'body'"):
        bsd.best_spans(source, "body", query="honey").compute()


@pytest.mark.parametrize("hidden", ["dask.dataframe", "pyarrow"])
def test_missing_engine_names_the_extra(monkeypatch, hidden):
    source = frame()
    monkeypatch.setitem(sys.modules, hidden, None)
    with pytest.raises(ImportError, match=r"bm25-snippet\[engines\]"):
        bsd.best_spans(source, "content", query="x")
