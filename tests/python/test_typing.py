"""What a type checker and the interpreter's introspection see of the installed module.

mypy is run on small programs against the installed package, as a user's project would run it:
one that must pass under --strict and one whose every marked line must be reported.
"""

from __future__ import annotations

import ast
import importlib.util
import inspect
import pathlib
import pydoc
import re
import subprocess
import sys

import pytest

import _snippet

ROOT = pathlib.Path(__file__).resolve().parents[2]
FUNCTION = _snippet.bm25_snippet_with_stride
SENTENCE = "Select the most relevant fixed-size source-token window with unigram and bigram BM25."
TEXT_SIGNATURE = '(query, content, window_size=50, stride=10, language="english")'

needs_mypy = pytest.mark.skipif(
    importlib.util.find_spec("mypy") is None, reason="mypy is not installed (pip install '.[test]' brings it)"
)


def mypy(tmp_path: pathlib.Path, *targets: str) -> subprocess.CompletedProcess[str]:
    # Run outside the checkout so that nothing but the installed package can be found.
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--show-error-codes",
         "--cache-dir", str(tmp_path / "mypy-cache"), *targets],
        capture_output=True, text=True, cwd=tmp_path, timeout=300, check=False,
    )  # fmt: skip


ACCEPTED = """\
import _snippet

content = "A document about snippets and passages."
start, end = _snippet.bm25_snippet_with_stride(
    "passages", content, window_size=3, stride=1, language="generic"
)
passage: str = content[start:end]
span: tuple[int, int] = _snippet.bm25_snippet_with_stride(content="text", query="q")
by_position = _snippet.bm25_snippet_with_stride("q", "text", 50, 10, "english")
reveal_type(by_position)
print(passage, span, sorted(_snippet.__all__))
"""

# Each line that mypy must reject, with the error code it must give on that line.
REJECTED = [
    ('_snippet.bm25_snippet_with_stride("q", "text", window_size="50")', "arg-type"),
    ('_snippet.bm25_snippet_with_stride(b"q", "text")', "arg-type"),
    ('_snippet.bm25_snippet_with_stride("q", "text", language=None)', "arg-type"),
    ('_snippet.bm25_snippet_with_stride("q", "text", windowsize=5)', "call-arg"),
    ('_snippet.bm25_snippet_with_stride("q")', "call-arg"),
    ('_snippet.bm25_snippet_with_stride("q", "text", 1, 2, "english", 3)', "call-arg"),
    ('a, b, c = _snippet.bm25_snippet_with_stride("q", "text")', "misc"),
    ('text: str = _snippet.bm25_snippet_with_stride("q", "text")[0]', "assignment"),
    ("_snippet.no_such_function()", "attr-defined"),
]


@needs_mypy
def test_mypy_strict_accepts_typical_use(tmp_path: pathlib.Path) -> None:
    (tmp_path / "use.py").write_text(ACCEPTED, encoding="utf-8")
    result = mypy(tmp_path, "use.py")
    assert result.returncode == 0, result.stdout + result.stderr
    # mypy before 2.0 qualifies the names with their module.
    assert re.search(r'Revealed type is "tuple\[(builtins\.)?int, (builtins\.)?int\]"', result.stdout), result.stdout


def assert_each_line_rejected(tmp_path: pathlib.Path, import_line: str, rejected: list[tuple[str, str]]) -> None:
    """mypy --strict must reject every line of `rejected`, each with its own error code."""
    lines = [import_line, *(line for line, _ in rejected)]
    (tmp_path / "misuse.py").write_text("\n".join(lines) + "\n", encoding="utf-8")
    result = mypy(tmp_path, "misuse.py")
    assert result.returncode == 1, result.stdout + result.stderr
    for number, (line, code) in enumerate(rejected, start=2):
        reported = [entry for entry in result.stdout.splitlines() if entry.startswith(f"misuse.py:{number}: error:")]
        assert any(entry.endswith(f"[{code}]") for entry in reported), f"{line!r} not rejected: {result.stdout}"


@needs_mypy
def test_mypy_strict_rejects_wrong_calls(tmp_path: pathlib.Path) -> None:
    assert_each_line_rejected(tmp_path, "import _snippet", REJECTED)


@needs_mypy
def test_command_line_tool_passes_mypy_strict(tmp_path: pathlib.Path) -> None:
    result = mypy(tmp_path, str(ROOT / "python" / "bm25_snippet_cli"))
    assert result.returncode == 0, result.stdout + result.stderr


def test_introspection_shows_the_signature_and_the_sentence() -> None:
    assert FUNCTION.__text_signature__ == TEXT_SIGNATURE
    assert FUNCTION.__doc__ == SENTENCE
    assert str(inspect.signature(FUNCTION)) == "(query, content, window_size=50, stride=10, language='english')"
    shown = pydoc.render_doc(FUNCTION, renderer=pydoc.plaintext)
    # help() on 3.13 puts a long signature one parameter a line; compare without the layout.
    unspaced = "".join(shown.split())
    assert "bm25_snippet_with_stride(query,content,window_size=50,stride=10,language='english')" in unspaced
    assert SENTENCE in shown


def _stub_signature(stub: pathlib.Path) -> list[tuple[str, object]]:
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    [function] = [node for node in tree.body if isinstance(node, ast.FunctionDef)]
    arguments = function.args
    assert not (arguments.posonlyargs or arguments.kwonlyargs or arguments.vararg or arguments.kwarg)
    defaults: list[object] = [inspect.Parameter.empty] * (len(arguments.args) - len(arguments.defaults))
    defaults += [ast.literal_eval(default) for default in arguments.defaults]
    return [(argument.arg, default) for argument, default in zip(arguments.args, defaults)]


def test_installed_stubs_match_the_running_module() -> None:
    module_dir = pathlib.Path(_snippet.__file__).parent
    runtime = [(name, parameter.default) for name, parameter in inspect.signature(FUNCTION).parameters.items()]
    beside = module_dir / "_snippet.pyi"
    package = module_dir / "_snippet-stubs" / "__init__.pyi"
    assert _stub_signature(beside) == runtime
    assert package.read_text(encoding="utf-8") == beside.read_text(encoding="utf-8")
    stub_all = next(
        ast.literal_eval(node.value)
        for node in ast.parse(beside.read_text(encoding="utf-8")).body
        if isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "__all__" for t in node.targets)
    )
    assert stub_all == list(_snippet.__all__)


def test_the_checked_programs_behave_alike_at_run_time() -> None:
    # The stub and the module must agree both ways: the accepted program runs, and the argument
    # types that mypy rejects are refused by the module too.
    program = ACCEPTED.replace("reveal_type(by_position)", "by_position")
    exec(compile(program, "use.py", "exec"), {"print": lambda *shown: None})
    for query, keywords in [("q", {"window_size": "50"}), ("q", {"language": None}), (b"q", {})]:
        with pytest.raises(TypeError):
            FUNCTION(query, "text", **keywords)
