"""top_passages over columns: every row equals passages() on that row, for the accepted Arrow types
and producers, and the result reaches the consumers as a list of passage structs."""

from __future__ import annotations

import random

import duckdb
import polars as pl
import pyarrow as pa
import pytest
from test_columns import arrow_forms, random_texts

import bm25_snippet
from bm25_snippet import passages, top_passages

MATCH = pa.struct([("start", pa.int64()), ("end", pa.int64())])


def expected_rows(queries, contents, **options):
    if isinstance(queries, str):
        queries = [queries] * len(contents)
    return [None if q is None or c is None else passages(q, c, **options)
            for q, c in zip(queries, contents, strict=True)]


def as_records(rows):
    """The rows as an Arrow consumer shows them: dicts of the passage fields."""
    return [None if row is None else [{"start": p.start, "end": p.end, "score": p.score,
                                       "matches": [{"start": s, "end": e} for s, e in p.matches]} for p in row]
            for row in rows]


OPTION_SETS = [
    dict(top_k=3),
    dict(top_k=2, overlap=True, order="position", unit="utf16"),
    dict(top_k=5, unit="utf8", order="score"),
    dict(top_k=1, window_size=2, stride=1),
]


@pytest.mark.parametrize("language", ["english", "german", "russian", "generic"])
@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda o: ",".join(f"{k}={v}" for k, v in o.items()))
def test_every_row_equals_passages_on_that_row(language, options):
    rng = random.Random(f"{language}{options}")
    contents = random_texts(rng, 40, 40)
    queries = random_texts(rng, 40, 3)
    options = dict(window_size=rng.randrange(1, 8), stride=rng.randrange(1, 4), language=language) | options
    one_query = expected_rows("river light \u043c\u0438\u0440", contents, **options)
    per_row = expected_rows(queries, contents, **options)
    query_forms = arrow_forms(queries)
    for name, column in arrow_forms(contents).items():
        assert top_passages("river light \u043c\u0438\u0440", column, **options).tolist() == one_query, name
        assert top_passages(query_forms[name], column, threads=3, **options).tolist() == per_row, name


def test_consumers_take_the_result_as_it_is():
    contents = ["the river and the light of the river", None, "", "stone " * 30 + "river bank " + "stone " * 30]
    result = top_passages("river", contents, top_k=2, window_size=3, stride=1)
    expected = as_records(expected_rows("river", contents, top_k=2, window_size=3, stride=1))
    array = pa.array(result)
    array.validate(full=True)
    assert array.type == pa.list_(pa.field("item", pa.struct([
        ("start", pa.int64()), ("end", pa.int64()), ("score", pa.float64()), ("matches", pa.list_(pa.field("item", MATCH, nullable=False)))]),
        nullable=False))
    assert array.to_pylist() == expected
    assert pa.array(result).to_pylist() == expected  # a second export
    assert pl.Series(result).to_list() == expected
    # A list column is not a table; in a table it is one column like any other.
    frame = pa.table({"result": result})
    assert duckdb.sql("select len(result) from frame").fetchall() == [(None if r is None else len(r),) for r in expected]


def test_the_result_behaves_like_a_read_only_sequence():
    result = top_passages("b", ["a b c", None], window_size=1, stride=1, top_k=2)
    assert len(result) == 2 and result[1] is None and result[-2] == result[0] == passages("b", "a b c", window_size=1,
                                                                                          stride=1, top_k=2)
    assert all(isinstance(p, bm25_snippet.Passage) for p in result[0])
    assert repr(result) == "<PassageArray of 2 rows>"
    with pytest.raises(TypeError):
        bm25_snippet.PassageArray()


@pytest.mark.parametrize(("options", "exception", "message"), [
    (dict(top_k=0), ValueError, "top_k must be greater than zero"),
    (dict(order="random"), ValueError, 'unsupported order "random"'),
    (dict(unit="bytes"), ValueError, 'unsupported unit "bytes"'),
    (dict(overlap=1), TypeError, "must be bool, not int"),
    (dict(threads=0), ValueError, "threads must be at least 1"),
])
def test_bad_options(options, exception, message):
    with pytest.raises(exception, match=message):
        top_passages("q", ["a"], **options)


def test_bad_columns_fail_as_for_best_spans():
    with pytest.raises(ValueError, match=r"^row 0 of the contents is not valid UTF-8 \(byte offset 0\)$"):
        top_passages("q", pa.array([b"\xff"], pa.binary()).cast(pa.string(), safe=False))
    with pytest.raises(TypeError, match="select one column"):
        top_passages("q", pa.table({"text": ["a"]}))
