"""The README's Ray Data recipe, run as written on a local Ray: every row against the function.

The recipe is a function in the README, not in the package (Ray users compose `map_batches`
themselves); the test reads that code block out of the README so that the documented recipe is the
one that is run.
"""

from __future__ import annotations

import pathlib
import re
from collections.abc import Iterator

import pyarrow as pa
import pytest
import ray

from _rows import expected_span, literal_query, sample_rows

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
ROWS = sample_rows()


def recipe() -> dict:
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.DOTALL)
    [code] = [block for block in blocks if "def add_spans(" in block]
    namespace: dict = {}
    exec(compile(code, str(README), "exec"), namespace)
    return namespace


@pytest.fixture(scope="module")
def local_ray(tmp_path_factory) -> Iterator[None]:
    # Ray keeps its sockets and logs under a temporary folder of its own, not the home directory.
    ray.init(num_cpus=2, include_dashboard=False, log_to_driver=False,
             _temp_dir=str(tmp_path_factory.mktemp("ray")))
    yield
    ray.shutdown()


def test_readme_recipe_every_row_equals_the_function(local_ray):
    table = pa.Table.from_pylist([{"id": row["id"], "text": row["content"]} for row in ROWS])
    query = literal_query("english")
    dataset = ray.data.from_arrow(table).repartition(4).map_batches(
        recipe()["add_spans"], batch_format="pyarrow", batch_size=500, num_cpus=1,
        fn_kwargs={"query": query})
    got = {row["id"]: row for row in dataset.take_all()}
    assert sorted(got) == [row["id"] for row in ROWS]
    wrong = []
    for row in ROWS:
        out = got[row["id"]]
        have = None if out["start"] is None else (out["start"], out["end"])
        want = expected_span(query, row["content"], 50, 10, "english")
        if have != want or out["text"] != row["content"]:
            wrong.append((row["id"], have, want))
    assert wrong == []
