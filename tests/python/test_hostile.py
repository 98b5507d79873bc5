"""Hostile arguments: every call raises the documented exception or returns a valid span, and the
interpreter goes on working afterwards.

Each case names what must happen: a given exception class, a valid span, the span of an equivalent
plain call, or the unsupported-language error. The whole table runs once more in a fresh
interpreter in development mode, whose debug allocator hooks catch a buffer overrun of an
interpreter object or an allocation made without the interpreter lock.
"""

from __future__ import annotations

import pathlib
import sys
import warnings
from dataclasses import dataclass, field
from typing import Any

import pytest
from _helpers import run_child

from _snippet import bm25_snippet_with_stride as f

SUPPORTED_SUFFIX = (
    "; supported values: danish, dutch, english, finnish, french, german, generic, hungarian, italian, "
    "norwegian, portuguese, russian, spanish, swedish"
)
CONTENT = "alpha beta gamma delta epsilon zeta eta theta"
INT64_MAX = 2**63 - 1


class Valid:
    """The call returns a span inside the content."""


@dataclass(frozen=True)
class Same:
    """The call returns what a call with these plain arguments returns."""

    args: tuple
    kwargs: dict = field(default_factory=dict)


class UnsupportedLanguage:
    """A ValueError worded as the unsupported-language error."""


@dataclass(frozen=True)
class Case:
    name: str
    args: tuple
    kwargs: dict
    expected: Any  # an exception class, Valid, Same(...) or UnsupportedLanguage
    also: tuple = ()  # further exception classes that are acceptable too


# --- hostile objects --------------------------------------------------------------------------------


class Boom(Exception):
    pass


class DeepBoom(BaseException):
    """Not an Exception: a call must let it through exactly as raised."""


class LyingStr(str):
    """A str subclass whose Python-level methods all lie; only its character data counts."""

    def __str__(self):
        return "lie"

    def __len__(self):
        return 10**6

    def __eq__(self, other):
        return False

    def __hash__(self):
        return 0

    def encode(self, *args, **kwargs):
        raise Boom("encode must not be called")

    def __getattribute__(self, name):
        if name.startswith("__") and name.endswith("__"):
            return super().__getattribute__(name)
        raise Boom(f"attribute {name} must not be read")


class LyingInt(int):
    """An int subclass whose __index__ disagrees with its value."""

    def __index__(self):
        return 1000


class Index:
    def __init__(self, value=None, error=None):
        self.value, self.error = value, error

    def __index__(self):
        if self.error is not None:
            raise self.error
        return self.value


class ReentrantIndex:
    """Calls the function again from inside the conversion of an argument."""

    def __index__(self):
        assert f("gamma", CONTENT, 1, 1) == (11, 16)
        return 2


class PretendsToBeStr:
    __class__ = str  # isinstance() is fooled; the C type check is not

    def __str__(self):
        return CONTENT


class PretendsToBeInt:
    __class__ = int

    def __int__(self):
        return 3


def kwcall(**kwargs):
    return kwargs


# --- the table --------------------------------------------------------------------------------------

WRONG_TYPES = [
    ("query", value) for value in (None, 5, b"alpha", bytearray(b"alpha"), memoryview(b"alpha"), ["alpha"], PretendsToBeStr())
] + [
    ("content", value) for value in (None, 5, CONTENT.encode(), bytearray(b"a b"), ["a", "b"], PretendsToBeStr())
] + [
    ("window_size", value) for value in (None, "5", 5.0, 5.5, 1j, [5], PretendsToBeInt(), Index(value="5"), Index(value=5.0), Index(value=None))
] + [
    ("stride", value) for value in (None, "1", 1.0, PretendsToBeInt(), Index(value=[]))
] + [
    ("language", value) for value in (None, b"english", 2, ["english"], PretendsToBeStr())
]  # fmt: skip

DEFAULT_ARGS = {"query": "gamma", "content": CONTENT, "window_size": 2, "stride": 1, "language": "english"}


def with_argument(name: str, value) -> dict:
    arguments = dict(DEFAULT_ARGS)
    arguments[name] = value
    return arguments


CASES: list[Case] = [
    Case(f"{name} of type {type(value).__name__}", (), with_argument(name, value), TypeError)
    for name, value in WRONG_TYPES
]

CASES += [
    # str and int subclasses count by their data and value, whatever their methods say.
    Case("lying str query", (LyingStr("gamma"), CONTENT, 2, 1), {}, Same(("gamma", CONTENT, 2, 1))),
    Case("lying str content", ("gamma", LyingStr(CONTENT), 2, 1), {}, Same(("gamma", CONTENT, 2, 1))),
    Case("lying str language", ("gamma", CONTENT, 2, 1, LyingStr("generic")), {}, Same(("gamma", CONTENT, 2, 1, "generic"))),
    Case("lying str not a language", ("gamma", CONTENT, 2, 1, LyingStr("English")), {}, UnsupportedLanguage),
    Case("lying int window_size", ("gamma", CONTENT, LyingInt(3), 1), {}, Same(("gamma", CONTENT, 3, 1))),
    Case("lying int stride", ("gamma", CONTENT, 2, LyingInt(1)), {}, Same(("gamma", CONTENT, 2, 1))),
    Case("bool window_size", ("gamma", CONTENT, True, True), {}, Same(("gamma", CONTENT, 1, 1))),
    Case("bool False window_size", ("gamma", CONTENT, False), {}, ValueError),
    # __index__ that raises passes its exception through; huge values overflow or fail the check.
    Case("__index__ raises", ("gamma", CONTENT, Index(error=Boom("x"))), {}, Boom),
    Case("__index__ raises BaseException", ("gamma", CONTENT, 2, Index(error=DeepBoom("x"))), {}, DeepBoom),
    Case("__index__ raises MemoryError", ("gamma", CONTENT, Index(error=MemoryError())), {}, MemoryError),
    Case("__index__ raises RecursionError", ("gamma", CONTENT, 2, Index(error=RecursionError())), {}, RecursionError),
    Case("__index__ 2**63 - 1", ("gamma", CONTENT, Index(INT64_MAX), Index(INT64_MAX)), {}, Same(("gamma", CONTENT, 50, 10))),
    Case("__index__ 2**63", ("gamma", CONTENT, Index(2**63)), {}, OverflowError),
    Case("__index__ 10**100", ("gamma", CONTENT, 2, Index(10**100)), {}, OverflowError),
    Case("__index__ -2**63", ("gamma", CONTENT, Index(-(2**63))), {}, ValueError),
    Case("__index__ -2**63 - 1", ("gamma", CONTENT, 2, Index(-(2**63) - 1)), {}, OverflowError),
    Case("__index__ returns a bool", ("gamma", CONTENT, Index(True)), {}, Same(("gamma", CONTENT, 1))),
    Case("__index__ calls the function", ("gamma", CONTENT, ReentrantIndex(), ReentrantIndex()), {}, Same(("gamma", CONTENT, 2, 2))),
    Case("int 2**63 - 1 stride", ("gamma", CONTENT, 2, INT64_MAX), {}, Same(("gamma", CONTENT, 2, 10**6))),
    Case("int -2**63 stride", ("gamma", CONTENT, 2, -(2**63)), {}, ValueError),
    # Lone surrogates in each string argument.
    Case("surrogate query", ("\ud800", CONTENT), {}, UnicodeEncodeError),
    Case("surrogate inside query", ("gam\udc80ma", CONTENT), {}, UnicodeEncodeError),
    Case("surrogate content", ("gamma", CONTENT + "\udfff"), {}, UnicodeEncodeError),
    Case("reversed pair content", ("gamma", "\udc00\ud800" + CONTENT), {}, UnicodeEncodeError),
    Case("surrogate language", ("gamma", CONTENT, 2, 1, "english\ud800"), {}, UnicodeEncodeError),
    Case("surrogate language with bad sizes", ("gamma", CONTENT, 0, 0, "\udc80"), {}, UnicodeEncodeError),
    # NUL characters are ordinary characters.
    Case("NUL in query", ("gam\x00ma", CONTENT, 2, 1), {}, Valid),
    Case("NUL in content", ("gamma", CONTENT.replace(" ", "\x00"), 1, 1), {}, Valid),
    Case("NUL-only content", ("gamma", "\x00" * 1000, 1, 1), {}, Same(("gamma", " " * 1000, 1, 1))),
    Case("NUL after language", ("gamma", CONTENT, 2, 1, "english\x00"), {}, UnsupportedLanguage),
    Case("NUL language", ("gamma", CONTENT, 2, 1, "\x00"), {}, UnsupportedLanguage),
    # Language names that need escaping, or that are merely close.
    *(
        Case(f"language {name[:20]!r} of {len(name)}", ("gamma", CONTENT, 2, 1, name), {}, UnsupportedLanguage)
        for name in (
            '"', "\\", '"english"', "english\\", "\t\n\r", "\x01\x7f\x9f", "e\u0301nglish", "\u200benglish",
            "english\u00a0", "\ue000", "\U000e0001", "\U0010ffff", "\U0001f600", "'english'", "ENGLISH",
            " english", "engl\u0131sh", "\u0435nglish", "english" * 100_000, "",
        )
    ),
    # Characters outside the BMP.
    Case("astral content", ("\U0001d518", "\U0001d518\U0001d52b \U0001f600 \U00020000\U00020001 " * 500, 3, 2), {}, Valid),
    Case("astral query", ("\U00010400\U00010428 \U0001f1eb\U0001f1f7", CONTENT + " \U00010428\U00010428", 2, 1), {}, Valid),
    # Binding that a C caller or ** unpacking can produce.
    Case("str subclass keyword", ("gamma",), {LyingStr("content"): CONTENT}, Same(("gamma", CONTENT))),
    Case("surrogate keyword", ("gamma", CONTENT), {"\ud800": 1}, TypeError),
    Case("long keyword", ("gamma", CONTENT), {"window_size" * 10_000: 1}, TypeError),
    Case("six positional", ("gamma", CONTENT, 2, 1, "english", None), {}, TypeError),
    Case("a hundred positional", ("gamma",) * 100, {}, TypeError),
    Case("keyword and position", ("gamma", CONTENT, 2), kwcall(window_size=3), TypeError),
]  # fmt: skip


def content_of(case: Case) -> str | None:
    content = case.kwargs.get("content", case.args[1] if len(case.args) > 1 else None)
    for key, value in case.kwargs.items():
        if str.__eq__(key, "content"):
            content = value
    return content if isinstance(content, str) else None


def check_span(span, content: str) -> None:
    assert type(span) is tuple and len(span) == 2
    start, end = span
    assert type(start) is int and type(end) is int
    assert 0 <= start <= end <= str.__len__(content)


def run_case(case: Case) -> None:
    expected = case.expected
    with warnings.catch_warnings():
        # An __index__ that returns an int subclass is deprecated, not refused.
        warnings.simplefilter("ignore", DeprecationWarning)
        if isinstance(expected, type) and issubclass(expected, BaseException):
            with pytest.raises((expected, *case.also)):
                f(*case.args, **case.kwargs)
        elif expected is UnsupportedLanguage:
            with pytest.raises(ValueError) as excinfo:
                f(*case.args, **case.kwargs)
            message = str(excinfo.value)
            assert message.startswith('unsupported language "') and message.endswith('"' + SUPPORTED_SUFFIX)
        elif isinstance(expected, Same):
            assert f(*case.args, **case.kwargs) == f(*expected.args, **expected.kwargs)
        else:
            assert expected is Valid
            check_span(f(*case.args, **case.kwargs), content_of(case))
    # The interpreter is unharmed: no exception is left pending and the next call works.
    assert sys.exc_info() == (None, None, None)
    assert f("gamma", CONTENT, 1, 1) == (11, 16)


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_hostile_argument(case):
    run_case(case)


def test_every_case_under_the_debug_allocator():
    here = pathlib.Path(__file__).resolve().parent
    child = run_child(
        """
        import sys
        sys.path.insert(0, sys.argv[1])
        import test_hostile
        assert sys.flags.dev_mode
        for case in test_hostile.CASES:
            test_hostile.run_case(case)
        print(len(test_hostile.CASES))
        """,
        str(here),
        interpreter_options=("-X", "dev"),
    )
    assert int(child.stdout) == len(CASES)
