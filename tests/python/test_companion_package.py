"""The companion package as a whole: its version, its names, its native module's contract."""

from __future__ import annotations

import pathlib
import tomllib
import typing
from importlib import metadata

import pytest
from _helpers import run_child

import _snippet
import bm25_snippet
from bm25_snippet import _core

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]


def test_version_is_the_distributions():
    assert bm25_snippet.__version__ == metadata.version(PROJECT["name"]) == PROJECT["version"]


def test_languages_are_exactly_the_names_the_function_accepts_sorted():
    languages = bm25_snippet.LANGUAGES
    assert isinstance(languages, tuple) and languages == tuple(sorted(languages))
    with pytest.raises(ValueError) as excinfo:
        _snippet.bm25_snippet_with_stride("q", "c", language="klingon")
    listed = str(excinfo.value).split("; supported values: ")[1].split(", ")
    assert sorted(listed) == list(languages)
    for language in languages:
        assert _snippet.bm25_snippet_with_stride("q", "c", language=language) == (0, 1)


def test_internal_error_is_outside_exception():
    assert bm25_snippet.InternalError.__bases__ == (BaseException,)
    assert bm25_snippet.InternalError.__module__ == "bm25_snippet"


def test_native_module_lives_in_the_package_and_is_stable_abi():
    path = pathlib.Path(_core.__file__)
    assert path.parent == pathlib.Path(bm25_snippet.__file__).parent
    assert path.name == "_core.abi3.so"


# The interpreter's private modules for subinterpreters, 3.12 and 3.13 spellings.
SUBINTERPRETER = """\
try:
    import _interpreters as interpreters
except ImportError:
    import _xxsubinterpreters as interpreters
    interpreter = interpreters.create(isolated=True)
    failure = None
    try:
        interpreters.run_string(interpreter, CODE)
    except interpreters.RunFailedError as error:
        failure = str(error)
else:
    interpreter = interpreters.create("isolated")
    failure = interpreters.run_string(interpreter, CODE)
interpreters.destroy(interpreter)
assert failure is None, failure
"""

IN_SUBINTERPRETER = """\
import bm25_snippet
assert bm25_snippet.LANGUAGES[0] == "danish"
assert bm25_snippet.InternalError.__bases__ == (BaseException,)
"""


def test_imports_in_a_subinterpreter_with_its_own_lock_beside_the_main_one():
    # An isolated subinterpreter has its own GIL and refuses any extension that does not declare
    # support for that; the main interpreter's module object must stay apart from the other's.
    source = f"CODE = {IN_SUBINTERPRETER!r}\nimport bm25_snippet\n" + SUBINTERPRETER
    source += "assert bm25_snippet.InternalError.__bases__ == (BaseException,)\n"
    run_child(source)


def test_literal_types_name_what_the_module_accepts():
    assert typing.get_args(bm25_snippet.Language) == bm25_snippet.LANGUAGES
