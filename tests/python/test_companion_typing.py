"""What a type checker sees of the companion package: its stubs, run through mypy --strict.

The stubs of the native module must state what the module does: a program that uses the API as
documented passes, each line of a program of misuses is reported, and the stubbed signatures are
the ones the running functions show.
"""

from __future__ import annotations

import ast
import inspect
import pathlib

from test_typing import assert_each_line_rejected, mypy, needs_mypy

import bm25_snippet
from bm25_snippet import _core

ACCEPTED = """\
import html

import bm25_snippet as bs

content = "A document about snippets and passages, and more passages."
found: list[bs.Passage] = bs.passages("passages", content, top_k=2, window_size=3, stride=1,
                                      language="generic", overlap=True, order="position", unit="utf16")
best = bs.best_passage("passages", content, unit="utf8")
reveal_type(best.matches)
start: int = best.start
score: float = best.score
language: bs.Language = bs.LANGUAGES[0]
shown: str = bs.highlight(content, best, escape=html.escape, before="[", after="]", snap=False)
print(found, start, score, language, shown, bs.__version__.split("."))
"""

REJECTED = [
    ('bs.passages("q", "text", language="klingon")', "arg-type"),
    ('bs.passages("q", "text", unit="utf-16")', "arg-type"),
    ('bs.passages("q", "text", order="rank")', "arg-type"),
    ('bs.passages("q", "text", top_k="3")', "arg-type"),
    ('bs.passages("q", "text", 3)', "call-arg"),
    ('bs.best_passage("q", "text", top_k=1)', "call-arg"),
    ('bs.best_passage("q", "text").start = 1', "misc"),
    ('text: str = bs.best_passage("q", "text").score', "assignment"),
    ('bs.highlight("text", (0, 4))', "arg-type"),
    ('bs.highlight("text", bs.best_passage("q", "text"), escape=len)', "arg-type"),
]


@needs_mypy
def test_mypy_strict_accepts_typical_use(tmp_path: pathlib.Path) -> None:
    (tmp_path / "use.py").write_text(ACCEPTED, encoding="utf-8")
    result = mypy(tmp_path, "use.py")
    assert result.returncode == 0, result.stdout + result.stderr
    # mypy before 2.0 qualifies the names with their module.
    assert "tuple[tuple[int, int], ...]" in result.stdout.replace("builtins.", ""), result.stdout


@needs_mypy
def test_mypy_strict_rejects_misuse(tmp_path: pathlib.Path) -> None:
    assert_each_line_rejected(tmp_path, "import bm25_snippet as bs", REJECTED)


def test_stubbed_signatures_are_the_running_ones() -> None:
    stub = pathlib.Path(_core.__file__).with_name("_core.pyi")
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            arguments = node.args
            stubbed = [a.arg for a in arguments.args] + ["*"] + [a.arg for a in arguments.kwonlyargs]
            defaults = [ast.literal_eval(d) for d in arguments.kw_defaults]
            parameters = inspect.signature(getattr(bm25_snippet, node.name)).parameters.values()
            shown = [p.name for p in parameters if p.kind is p.POSITIONAL_OR_KEYWORD] + ["*"]
            shown += [p.name for p in parameters if p.kind is p.KEYWORD_ONLY]
            assert stubbed == shown, node.name
            assert defaults == [p.default for p in parameters if p.kind is p.KEYWORD_ONLY], node.name
