"""The calling contract of bm25_snippet_with_stride: binding, conversion, checks and their order."""

from __future__ import annotations

import ctypes
import importlib.util
import inspect
import itertools
import pydoc
import re

import pytest

import _snippet

f = _snippet.bm25_snippet_with_stride

CONTENT = "alpha beta gamma delta"
LANGUAGES = (
    "danish", "dutch", "english", "finnish", "french", "german", "hungarian",
    "italian", "norwegian", "portuguese", "russian", "spanish", "swedish", "generic",
)  # fmt: skip
SUPPORTED = (
    "danish, dutch, english, finnish, french, german, generic, hungarian, italian, norwegian, "
    "portuguese, russian, spanish, swedish"
)
SIGNATURE = "(query, content, window_size=50, stride=10, language='english')"
SENTENCE = "Select the most relevant fixed-size source-token window with unigram and bigram BM25."


def unsupported(quoted: str) -> str:
    return f"unsupported language {quoted}; supported values: {SUPPORTED}"


# --- binding ---------------------------------------------------------------------------------------

BINDING_ERRORS = [
    pytest.param(("q", "c", 1, 1, "english", 6), {}, "bm25_snippet_with_stride() takes at most 5 arguments (6 given)", id="six positional"),
    pytest.param(("q", "c"), {"windowsize": 3}, "bm25_snippet_with_stride() got an unexpected keyword argument 'windowsize'", id="unknown keyword"),
    pytest.param(("q", "c"), {"Query": "q"}, "bm25_snippet_with_stride() got an unexpected keyword argument 'Query'", id="keyword case"),
    pytest.param(("q",), {"query": "q", "content": "c"}, "argument for bm25_snippet_with_stride() given by name ('query') and position (1)", id="query twice"),
    pytest.param(("q", "c", 5, 5, "english"), {"language": "english"}, "argument for bm25_snippet_with_stride() given by name ('language') and position (5)", id="language twice"),
    pytest.param((), {}, "bm25_snippet_with_stride() missing required argument 'query' (pos 1)", id="no arguments"),
    pytest.param(("q",), {}, "bm25_snippet_with_stride() missing required argument 'content' (pos 2)", id="no content"),
    pytest.param((), {"content": "c"}, "bm25_snippet_with_stride() missing required argument 'query' (pos 1)", id="no query"),
    pytest.param((), {"query": "q", "window_size": 3}, "bm25_snippet_with_stride() missing required argument 'content' (pos 2)", id="keywords without content"),
]  # fmt: skip


@pytest.mark.parametrize(("args", "kwargs", "message"), BINDING_ERRORS)
def test_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as excinfo:
        f(*args, **kwargs)
    assert str(excinfo.value) == message


def vectorcall(positional: tuple, keyword_names: tuple, keyword_values: tuple):
    """Calls the function the way C code may, with keyword names the interpreter would refuse."""
    api = ctypes.pythonapi
    api.PyObject_Vectorcall.restype = ctypes.py_object
    api.PyObject_Vectorcall.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.py_object]
    items = positional + keyword_values
    vector = (ctypes.py_object * len(items))(*items)
    return api.PyObject_Vectorcall(f, ctypes.addressof(vector), len(positional), keyword_names)


def test_keyword_given_twice_by_name():
    with pytest.raises(TypeError, match=re.escape("bm25_snippet_with_stride() got multiple values for argument 'content'")):
        vectorcall(("q",), ("content", "content"), ("c", "c"))


def test_keyword_name_not_a_string():
    with pytest.raises(TypeError, match="keywords must be strings"):
        vectorcall(("q", "c"), (1,), (5,))


def test_vectorcall_reference_path_matches_python_call():
    assert vectorcall(("alpha",), ("content", "window_size"), (CONTENT, 2)) == f("alpha", CONTENT, 2)


def test_keywords_in_any_order():
    values = {"query": "gamma", "content": CONTENT, "window_size": 2, "stride": 1, "language": "generic"}
    expected = f(*values.values())
    for order in itertools.permutations(values):
        assert f(**{name: values[name] for name in order}) == expected, order


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        pytest.param((), {"content": CONTENT, "query": "beta"}, id="content and query by keyword"),
        pytest.param(("beta",), {"content": CONTENT}, id="content by keyword"),
        pytest.param(("beta", CONTENT), {"language": "english", "stride": 10}, id="trailing keywords"),
        pytest.param(("beta", CONTENT, 50, 10, "english"), {}, id="all positional"),
    ],
)
def test_defaults_equal_explicit_values(args, kwargs):
    assert f(*args, **kwargs) == f("beta", CONTENT, 50, 10, "english")


# --- order of conversions and checks ----------------------------------------------------------------

CHECK_ORDER = [
    pytest.param({"window_size": 0, "stride": 0, "language": "klingon"}, ValueError, "window_size must be greater than zero", id="window first"),
    pytest.param({"window_size": 5, "stride": 0, "language": "klingon"}, ValueError, "stride must be greater than zero", id="stride second"),
    pytest.param({"window_size": 5, "stride": 5, "language": "klingon"}, ValueError, unsupported('"klingon"'), id="language last"),
    pytest.param({"window_size": -3}, ValueError, "window_size must be greater than zero", id="negative window"),
    pytest.param({"stride": -3}, ValueError, "stride must be greater than zero", id="negative stride"),
    pytest.param({"window_size": -(2**63)}, ValueError, "window_size must be greater than zero", id="smallest 64-bit"),
    pytest.param({"window_size": 0, "language": 5}, TypeError, "argument 'language' must be str, not int", id="language type before window value"),
    pytest.param({"window_size": 0, "stride": None}, TypeError, "argument 'stride'", id="stride type before window value"),
    pytest.param({"window_size": 2**63, "stride": 0}, OverflowError, "argument 'window_size'", id="overflow before stride value"),
    pytest.param({"window_size": 0, "stride": 2**63}, OverflowError, "argument 'stride'", id="overflow before window value"),
    pytest.param({"window_size": -(2**63) - 1}, OverflowError, "argument 'window_size'", id="below 64-bit"),
    pytest.param({"window_size": 2**63, "stride": None}, OverflowError, "argument 'window_size'", id="window converted before stride"),
    pytest.param({"window_size": 0, "content": b"bytes"}, TypeError, "argument 'content' must be str, not bytes", id="content type before window value"),
    pytest.param({"window_size": 2**63, "query": None}, TypeError, "argument 'query' must be str, not NoneType", id="query converted first"),
]  # fmt: skip


@pytest.mark.parametrize(("overrides", "error", "message"), CHECK_ORDER)
def test_conversions_then_checks_in_order(overrides, error, message):
    arguments = {"query": "q", "content": CONTENT} | overrides
    with pytest.raises(error) as excinfo:
        f(**arguments)
    assert type(excinfo.value) is error
    assert message in str(excinfo.value)


@pytest.mark.parametrize("name", ["query", "content", "window_size", "stride", "language"])
def test_explicit_none_is_a_type_error_naming_the_argument(name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        f(**{"query": "q", "content": CONTENT, name: None})


@pytest.mark.parametrize("value", [2.0, "3", b"3", [3]], ids=repr)
@pytest.mark.parametrize("name", ["window_size", "stride"])
def test_non_integers_rejected(name, value):
    with pytest.raises(TypeError, match=f"^argument '{name}': '{type(value).__name__}' object cannot be interpreted as an integer$"):
        f("q", CONTENT, **{name: value})


@pytest.mark.parametrize("name", ["query", "content", "language"])
def test_lone_surrogate_is_an_encoding_error_naming_the_argument(name):
    with pytest.raises(UnicodeEncodeError) as excinfo:
        f(**{"query": "q", "content": CONTENT, "window_size": 0, name: "ab\ud800"})
    error = excinfo.value
    assert (error.encoding, error.object, error.start, error.end) == ("utf-8", "ab\ud800", 2, 3)
    assert f"argument '{name}'" in str(error)


def test_largest_64_bit_values_accepted():
    assert f("q", CONTENT, 2**63 - 1, 2**63 - 1) == (0, len(CONTENT))


def test_bool_is_an_integer():
    assert f("alpha", CONTENT, True, True) == (0, 5)
    assert f("alpha", CONTENT, window_size=True) == f("alpha", CONTENT, window_size=1)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexFailure(Exception):
    pass


class RaisingIndex:
    def __init__(self, error: BaseException):
        self.error = error

    def __index__(self):
        raise self.error


def test_index_objects_accepted():
    assert f("gamma", CONTENT, Index(2), Index(1)) == f("gamma", CONTENT, 2, 1)


@pytest.mark.parametrize("error_type", [IndexFailure, TypeError, OverflowError])
@pytest.mark.parametrize("name", ["window_size", "stride"])
def test_exception_inside_index_passes_through_unmarked(name, error_type):
    error = error_type("raised by __index__")
    with pytest.raises(error_type) as excinfo:
        f("q", CONTENT, **{name: RaisingIndex(error)})
    assert excinfo.value is error
    assert excinfo.value.args == ("raised by __index__",)


def test_index_returning_a_non_int_is_a_type_error():
    with pytest.raises(TypeError, match="__index__ returned non-int"):
        f("q", CONTENT, window_size=Index("3"))


def test_index_overflow_is_marked():
    with pytest.raises(OverflowError, match="argument 'stride'"):
        f("q", CONTENT, stride=Index(2**64))


# --- language names ------------------------------------------------------------------------------


@pytest.mark.parametrize("language", LANGUAGES)
def test_every_language_accepted(language):
    assert f("gamma", CONTENT, 2, 1, language) == f("gamma", CONTENT, 2, 1, language=language)


# (name given, its quoted form in the message). Non-ASCII names use escapes for readability.
NEAR_MISSES = [
    ("English", '"English"'),
    (" english", '" english"'),
    ("english ", '"english "'),
    ("", '""'),
    ("engl", '"engl"'),
    ("en", '"en"'),
    ("englisch", '"englisch"'),
    ("danish,dutch", '"danish,dutch"'),
    ("it's", '"it\'s"'),
    ('say "hi"', '"say \\"hi\\""'),
    ("back\\slash", '"back\\\\slash"'),
    ("tab\there", '"tab\\there"'),
    ("line\nfeed\r", '"line\\nfeed\\r"'),
    ("english\0", '"english\\0"'),
    ("\x1b[0m", '"\\u{1b}[0m"'),
    ("\x7f", '"\\u{7f}"'),
    ("e\u0301", '"e\\u{301}"'),
    ("\u0301english", '"\\u{301}english"'),
    ("\u200benglish", '"\\u{200b}english"'),
    ("\xa0english", '"\\u{a0}english"'),
    ("\u2028", '"\\u{2028}"'),
    ("\ue000", '"\\u{e000}"'),
    ("\U0010ffff", '"\\u{10ffff}"'),
    ("\U0001f600", '"\U0001f600"'),
    ("fran\xe7ais", '"fran\xe7ais"'),
    ("\u0440\u0443\u0441\u0441\u043a\u0438\u0439", '"\u0440\u0443\u0441\u0441\u043a\u0438\u0439"'),
    ("\uff45nglish", '"\uff45nglish"'),
]


@pytest.mark.parametrize(("name", "quoted"), NEAR_MISSES, ids=[ascii(n) for n, _ in NEAR_MISSES])
def test_near_misses_rejected_with_quoted_name(name, quoted):
    with pytest.raises(ValueError) as excinfo:
        f("q", CONTENT, language=name)
    assert type(excinfo.value) is ValueError
    assert excinfo.value.args == (unsupported(quoted),)


# --- result and argument types --------------------------------------------------------------------


class Text(str):
    pass


def test_str_subclasses_accepted():
    assert f(Text("gamma"), Text(CONTENT), 2, 1, Text("english")) == f("gamma", CONTENT, 2, 1, "english")


@pytest.mark.parametrize(
    ("query", "content", "window_size", "stride"),
    [
        ("", "", 50, 10),
        ("gamma", CONTENT, 1, 1),
        ("gamma", CONTENT, 3, 100),
        ("nothing", " \u00e9t\u00e9 \u4e2d\u6587 \U0001f600 end ", 1, 1),
    ],
)
def test_result_is_a_pair_of_ints_in_range(query, content, window_size, stride):
    result = f(query, content, window_size, stride)
    assert type(result) is tuple and len(result) == 2
    start, end = result
    assert type(start) is int and type(end) is int
    assert 0 <= start <= end <= len(content)


# --- the module ----------------------------------------------------------------------------------


def test_module_holds_only_the_function():
    public = {name for name in vars(_snippet) if not (name.startswith("__") and name.endswith("__"))}
    assert public == {"bm25_snippet_with_stride"}
    assert _snippet.__all__ == ["bm25_snippet_with_stride"]
    assert type(_snippet.__all__) is list
    assert _snippet.__name__ == "_snippet"
    assert _snippet.__doc__ == ""
    assert f.__module__ == "_snippet"
    assert f.__self__ is _snippet
    assert f.__name__ == f.__qualname__ == "bm25_snippet_with_stride"


def test_documentation_and_signature():
    assert f.__doc__ == SENTENCE
    assert f.__text_signature__ == '(query, content, window_size=50, stride=10, language="english")'
    assert str(inspect.signature(f)) == SIGNATURE
    parameters = inspect.signature(f).parameters
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in parameters.values())
    text = pydoc.render_doc(f, renderer=pydoc.plaintext)
    # Python 3.13 breaks a long signature over several lines.
    squeezed = "".join(text.split())
    assert "".join(f"bm25_snippet_with_stride{SIGNATURE}".split()) in squeezed
    assert SENTENCE in text


def test_a_second_module_object_gets_its_own_function():
    found = importlib.util.find_spec("_snippet")
    fresh = importlib.util.module_from_spec(found)
    found.loader.exec_module(fresh)
    assert fresh is not _snippet
    assert fresh.__all__ == ["bm25_snippet_with_stride"]
    assert fresh.__all__ is not _snippet.__all__
    assert fresh.bm25_snippet_with_stride is not f
    assert fresh.bm25_snippet_with_stride.__self__ is fresh
    assert fresh.bm25_snippet_with_stride("gamma", CONTENT, 2, 1) == f("gamma", CONTENT, 2, 1)
