"""best_spans over columns: every row equals the single-row function, for every accepted Arrow type
and producer, and the result reaches every consumer as struct<start: int64, end: int64>."""

from __future__ import annotations

import random

import duckdb
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest
from _helpers import run_child

import _snippet
import bm25_snippet
from bm25_snippet import best_spans

WORDS = ["river", "stone", "the", "and", "\u00e9t\u00e9", "bridge", "of", "light", "\u043c\u0438\u0440", "x",
         "\U0001f600", "Stra\u00dfe", "und", "le", "\u00e5r"]  # été, мир, an emoji, Straße, år
SPAN_TYPE = pa.struct([("start", pa.int64()), ("end", pa.int64())])


def random_texts(rng: random.Random, count: int, most_words: int, null_share: float = 0.15) -> list[str | None]:
    texts: list[str | None] = []
    for _ in range(count):
        if rng.random() < null_share:
            texts.append(None)
            continue
        words = [rng.choice(WORDS) for _ in range(rng.randrange(most_words + 1))]
        texts.append(" ".join(w + ("," if rng.random() < 0.2 else "") for w in words))
    return texts


def expected_spans(queries, contents, **options) -> list[tuple[int, int] | None]:
    if isinstance(queries, str):
        queries = [queries] * len(contents)
    return [None if q is None or c is None else _snippet.bm25_snippet_with_stride(q, c, **options)
            for q, c in zip(queries, contents, strict=True)]


def arrow_forms(texts: list[str | None]) -> dict[str, object]:
    """The same rows as every accepted Arrow type and shape."""
    base = pa.array(texts, pa.string())
    padded = pa.array(["pad", None, *texts, "tail"], pa.string())
    third = len(texts) // 3
    forms: dict[str, object] = {}
    for name, arrow_type in [("string", pa.string()), ("large_string", pa.large_string()),
                             ("string_view", pa.string_view())]:
        forms[name] = base.cast(arrow_type)
        forms[f"{name} slice"] = padded.cast(arrow_type)[2:2 + len(texts)]
        forms[f"{name} chunks"] = pa.chunked_array(
            [base[:third].cast(arrow_type), pa.array([], arrow_type), base[third:].cast(arrow_type)])
        for index_type in (pa.int8(), pa.uint16(), pa.int32(), pa.int64()):
            forms[f"dictionary<{index_type}, {name}>"] = pa.DictionaryArray.from_arrays(
                base.dictionary_encode().indices.cast(index_type), base.dictionary_encode().dictionary.cast(arrow_type))
        forms[f"{name} dictionary slice"] = padded.cast(arrow_type).dictionary_encode()[2:2 + len(texts)]
    forms["polars"] = pl.Series(texts, dtype=pl.String)
    forms["polars categorical"] = pl.Series(texts, dtype=pl.Categorical)
    forms["pandas arrow"] = pd.Series(texts, dtype=pd.ArrowDtype(pa.string()))
    forms["pandas str"] = pd.Series(texts, dtype="str")
    forms["python list"] = list(texts)
    forms["python tuple"] = tuple(texts)
    return forms


@pytest.mark.parametrize("language", bm25_snippet.LANGUAGES)
def test_every_row_equals_the_single_call_for_every_accepted_type(language):
    rng = random.Random(language)
    contents = random_texts(rng, 60, 30)
    queries = random_texts(rng, 60, 3)
    options = dict(window_size=rng.randrange(1, 9), stride=rng.randrange(1, 5), language=language)
    # Stop words of several languages: the query's analysis depends on the language.
    query = "the river und light le \u043c\u0438\u0440 of"
    one_query = expected_spans(query, contents, **options)
    per_row = expected_spans(queries, contents, **options)
    query_forms = arrow_forms(queries)
    for name, column in arrow_forms(contents).items():
        assert best_spans(query, column, **options).tolist() == one_query, name
        assert best_spans(query_forms[name], column, threads=3, **options).tolist() == per_row, name


def test_a_dictionary_of_few_queries_gives_each_row_its_own_query():
    # Few distinct queries over many rows: each value is analysed once for the call and shared by
    # its rows, which must still each get their own. The values have equal sizes and share
    # prefixes, so telling them apart by anything short of their own view would fail.
    rng = random.Random(8)
    contents = random_texts(rng, 400, 60, null_share=0.05)
    values = ["river", "stone", "light", "mir x", "x mir", None]
    queries = [rng.choice(values) for _ in contents]
    expected = expected_spans(queries, contents, window_size=4, stride=2)
    for index_type in (pa.int8(), pa.int32()):
        for value_type in (pa.string(), pa.large_string(), pa.string_view()):
            encoded = pa.array(queries, value_type).dictionary_encode()
            column = pa.DictionaryArray.from_arrays(encoded.indices.cast(index_type), encoded.dictionary)
            for threads in (1, 4):
                assert best_spans(column, contents, window_size=4, stride=2, threads=threads).tolist() == expected
    assert best_spans(pl.Series(queries, dtype=pl.Categorical), contents, window_size=4, stride=2).tolist() == expected


def test_threads_do_not_change_a_row_and_a_huge_row_is_fine():
    rng = random.Random(5)
    contents = random_texts(rng, 3000, 80)
    contents[1234] = " ".join(rng.choice(WORDS) for _ in range(200_000))
    expected = expected_spans("stone bridge", contents, window_size=20, stride=5)
    for threads in (1, 2, 8, None):
        assert best_spans("stone bridge", contents, window_size=20, stride=5, threads=threads).tolist() == expected


def test_the_result_behaves_like_a_read_only_sequence():
    spans = best_spans("b", ["a b c", None, "c"], window_size=1, stride=1)
    assert len(spans) == 3
    assert (spans[0], spans[1], spans[2], spans[-1], spans[-3]) == ((2, 3), None, (0, 1), (0, 1), (2, 3))
    assert list(spans) == spans.tolist() == [(2, 3), None, (0, 1)]
    assert repr(spans) == "<SpanArray of 3 rows>"
    for bad in (3, -4):
        with pytest.raises(IndexError):
            spans[bad]
    with pytest.raises(TypeError, match="indices must be integers, not str"):
        spans["0"]
    with pytest.raises(TypeError):
        bm25_snippet.SpanArray()
    with pytest.raises(AttributeError):
        spans.extra = 1


def test_consumers_take_the_result_as_it_is():
    contents = ["one river two", None, "", "\u00e9t\u00e9 river \U0001f600 x"]
    spans = best_spans("river", contents, window_size=1, stride=1)
    expected = [{"start": 4, "end": 9}, None, {"start": 0, "end": 0}, {"start": 4, "end": 9}]

    array = pa.array(spans)
    array.validate(full=True)
    assert array.type == SPAN_TYPE and array.to_pylist() == expected
    # Exported twice, independently; the fields carry the nulls too.
    assert pa.array(spans).field("start").to_pylist() == [4, None, 0, 4]
    assert pa.chunked_array(spans).to_pylist() == expected
    assert pl.Series(spans).to_list() == expected
    assert pd.Series.from_arrow(spans).tolist()[:2] == [{"start": 4, "end": 9}, None]
    # A table consumer reads the stream as record batches, whose rows pyarrow does not let be null:
    # a result without null rows is a frame of two columns.
    no_nulls = best_spans("river", ["one river two"], window_size=1, stride=1)
    assert pd.DataFrame.from_arrow(no_nulls).to_dict("list") == {"start": [4], "end": [9]}
    assert duckdb.sql("select start, \"end\" from spans").fetchall() == [(4, 9), (None, None), (0, 0), (4, 9)]
    # The code points are what the consumers' own slicing counts.
    sliced = [None if s is None else contents[i][s["start"]:s["end"]] for i, s in enumerate(expected)]
    assert sliced == ["river", None, "", "river"]


def test_the_exports_outlive_the_result_object():
    spans = best_spans("river", ["a river", "b"] * 1000)
    schema_capsule, array_capsule = spans.__arrow_c_array__()
    stream_capsule = spans.__arrow_c_stream__(requested_schema=None)
    del spans
    array = pa.Array._import_from_c_capsule(schema_capsule, array_capsule)
    reader = pa.RecordBatchReader._import_from_c_capsule(stream_capsule)
    assert array.to_pylist()[:2] == reader.read_all().to_pylist()[:2] == [{"start": 0, "end": 7}, {"start": 0, "end": 1}]


def test_producers_of_other_libraries():
    contents = ["first river text", None, "second text"]
    expected = expected_spans("river", contents, window_size=2, stride=1)
    con = duckdb.connect()
    con.execute("set produce_arrow_string_view = true")
    documents = pa.table({"text": contents})
    relation = con.sql("select text from documents")
    duck_views = (relation.to_arrow_table() if hasattr(relation, "to_arrow_table") else relation.arrow()).column("text")
    polars_frame = pl.DataFrame({"text": contents})
    for column in (duck_views, polars_frame["text"], pd.DataFrame({"text": contents}).convert_dtypes(
            dtype_backend="pyarrow")["text"]):
        assert best_spans("river", column, window_size=2, stride=1).tolist() == expected


def test_without_pyarrow_through_nanoarrow():
    run_child("""
        import sys
        sys.modules["pyarrow"] = None
        import nanoarrow as na
        import bm25_snippet
        contents = na.c_array(["a river here", None, "x"], na.string())
        spans = bm25_snippet.best_spans("river", contents, window_size=1, stride=1)
        assert spans.tolist() == [(2, 7), None, (0, 1)], spans.tolist()
        back = na.Array(spans)
        assert back.schema.type == na.Type.STRUCT, back.schema
        assert back.to_pylist() == [{"start": 2, "end": 7}, None, {"start": 0, "end": 1}], back.to_pylist()
        assert "pyarrow" not in sys.modules or sys.modules["pyarrow"] is None
    """)
