"""Without the engines, the engine helpers still import (the engines are optional extras), and each
helper says which extra to install. The helpers themselves are tested on real engines by
tests/engines, in the environment scripts/engines.sh makes."""

from __future__ import annotations

import importlib.util

import pytest

import bm25_snippet.dask
import bm25_snippet.spark

HELPERS = [
    ("pyspark", bm25_snippet.spark.best_spans),
    ("pyspark", bm25_snippet.spark.top_passages),
    ("pyspark", lambda _frame, content, **kwargs: bm25_snippet.spark.best_spans_udf(content, **kwargs)),
    ("dask", bm25_snippet.dask.best_spans),
    ("dask", bm25_snippet.dask.top_passages),
]


@pytest.mark.parametrize("engine, helper", HELPERS)
def test_helper_names_the_extra_when_its_engine_is_missing(engine: str, helper: object) -> None:
    if importlib.util.find_spec(engine) is not None:
        pytest.skip(f"{engine} is installed in this environment")
    with pytest.raises(ImportError, match=r"pip install 'bm25-snippet\[engines\]'"):
        helper(None, "content", query="honey")  # type: ignore[operator]
