"""The calling contract of passages() and best_passage(): errors and their order, units, the GIL."""

from __future__ import annotations

import inspect
import itertools

import pytest
import test_gil
from test_behaviour import FOUR_BYTE_CASES, span_of

import bm25_snippet as bs
from _snippet import bm25_snippet_with_stride as f

FUNCTIONS = [bs.passages, bs.best_passage]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


# Bad values of the arguments shared with the function, alone and together.
SHARED_BAD = [
    {"window_size": 0},
    {"window_size": -3, "stride": 0},
    {"stride": 0},
    {"stride": 0, "language": "klingon"},
    {"language": "English"},
    {"language": "en\u0301"},
    {"window_size": "5"},
    {"window_size": 2**64},
    {"stride": 1.5},
    {"stride": Index(ZeroDivisionError("from __index__"))},
    {"language": None},
    {"language": "\ud800"},
    {"window_size": 0, "language": 3},
]


def outcome(call):
    try:
        return ("returned", call())
    except Exception as error:  # noqa: BLE001 - the class and message are what is compared
        return (type(error), str(error))


@pytest.mark.parametrize("bad", SHARED_BAD, ids=repr)
@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda fn: fn.__name__)
def test_shared_arguments_fail_exactly_as_the_function(function, bad):
    def as_if_ours(result):
        kind, message = result
        return kind, message.replace(f"{f.__name__}()", f"{function.__name__}()")

    expected = as_if_ours(outcome(lambda: f("query", "some content", **bad)))
    assert expected[0] != "returned"
    assert outcome(lambda: function("query", "some content", **bad)) == expected
    for text in ("query", "content"):
        arguments = {"query": "q", "content": "c", text: "\udcff"}
        assert outcome(lambda: function(**arguments)) == as_if_ours(outcome(lambda: f(**arguments)))


# The function's own arguments: each bad value alone, with its error.
OWN_BAD = [
    ({"top_k": 0}, ValueError, "top_k must be greater than zero"),
    ({"top_k": -1}, ValueError, "top_k must be greater than zero"),
    ({"top_k": "2"}, TypeError, "argument 'top_k': 'str' object cannot be interpreted as an integer"),
    ({"order": "rank"}, ValueError, 'unsupported order "rank"; supported values: score, position'),
    ({"order": None}, TypeError, "passages() argument 'order' must be str, not NoneType"),
    ({"unit": "utf-16"}, ValueError, 'unsupported unit "utf-16"; supported values: codepoint, utf16, utf8'),
    ({"unit": "UTF8 "}, ValueError, 'unsupported unit "UTF8 "; supported values: codepoint, utf16, utf8'),
    ({"overlap": 1}, TypeError, "passages() argument 'overlap' must be bool, not int"),
    ({"overlap": None}, TypeError, "passages() argument 'overlap' must be bool, not NoneType"),
]  # fmt: skip


@pytest.mark.parametrize(("bad", "kind", "message"), OWN_BAD, ids=[repr(b) for b, _, _ in OWN_BAD])
def test_own_arguments_fail_with_their_message(bad, kind, message):
    with pytest.raises(kind) as excinfo:
        bs.passages("q", "c", **bad)
    assert str(excinfo.value) == message


def test_shared_errors_come_first_then_top_k_order_unit_overlap():
    # Each step of the order: with everything after it also bad, its own error is the one raised.
    steps = [
        ({"window_size": 0}, "window_size must be greater than zero"),
        ({"top_k": 0}, "top_k must be greater than zero"),
        ({"order": "x"}, 'unsupported order "x"'),
        ({"unit": "x"}, 'unsupported unit "x"'),
        ({"overlap": 0}, "argument 'overlap' must be bool"),
    ]
    for i, (_, message) in enumerate(steps):
        arguments = {key: value for bad, _ in steps[i:] for key, value in bad.items()}
        with pytest.raises((ValueError, TypeError)) as excinfo:
            bs.passages("q", "c", **arguments)
        assert message in str(excinfo.value), arguments
    with pytest.raises(ValueError, match="^unsupported unit"):
        bs.best_passage("q", "c", unit="x")


BINDING = [
    (bs.passages, ("q", "c", 3), {}, "passages() takes at most 2 positional arguments (3 given)"),
    (bs.passages, ("q",), {}, "passages() missing required argument 'content' (pos 2)"),
    (bs.passages, ("q", "c"), {"topk": 3}, "passages() got an unexpected keyword argument 'topk'"),
    (bs.best_passage, ("q", "c"), {"top_k": 1}, "best_passage() got an unexpected keyword argument 'top_k'"),
    (bs.best_passage, ("q", "c"), {"query": "q"}, "argument for best_passage() given by name ('query') and position (1)"),
]  # fmt: skip


@pytest.mark.parametrize(("function", "args", "kwargs", "message"), BINDING)
def test_binding_errors(function, args, kwargs, message):
    with pytest.raises(TypeError) as excinfo:
        function(*args, **kwargs)
    assert str(excinfo.value) == message


def test_signatures_and_docstrings():
    assert str(inspect.signature(bs.passages)) == (
        "(query, content, *, top_k=3, window_size=50, stride=10, language='english', overlap=False, "
        "order='score', unit='codepoint')"
    )
    assert str(inspect.signature(bs.best_passage)) == (
        "(query, content, *, window_size=50, stride=10, language='english', unit='codepoint')"
    )
    for function in FUNCTIONS:
        assert "Passage" in function.__doc__


# --- units -----------------------------------------------------------------------------------------

# Word characters of each UTF-8 length: a, U+00E9, U+1E01 (Latin, three bytes), U+10428 (Deseret
# small letter, four bytes and a surrogate pair in UTF-16).
CHARACTERS = ["a", "\u00e9", "\u1e01", "\U00010428"]


def unit_offset(text: str, index: int, unit: str) -> int:
    prefix = text[:index]
    if unit == "utf8":
        return len(prefix.encode("utf-8"))
    if unit == "utf16":
        return len(prefix.encode("utf-16-le")) // 2
    return index


def texts_with_every_position_class():
    """Texts whose passage and match start, contain and end with characters of every length."""
    for first, inner, last in itertools.product(CHARACTERS, repeat=3):
        match = first + inner + last
        filler = f"{inner}{inner} {last} x{first}"
        yield match, f"{last} {filler} {match} {filler}{match} {match}{inner} {first}, {match}"


@pytest.mark.parametrize("unit", ["codepoint", "utf16", "utf8"])
def test_units_agree_with_pythons_encoders(unit):
    for query, content in texts_with_every_position_class():
        for window_size, overlap in ((1, False), (3, True), (100, False)):
            in_code_points = bs.passages(query, content, top_k=5, window_size=window_size, stride=1, overlap=overlap)
            in_unit = bs.passages(
                query, content, top_k=5, window_size=window_size, stride=1, overlap=overlap, unit=unit
            )
            assert len(in_unit) == len(in_code_points) and any(p.matches for p in in_unit)
            for point, converted in zip(in_code_points, in_unit):
                assert converted.score == point.score
                assert converted.start == unit_offset(content, point.start, unit)
                assert converted.end == unit_offset(content, point.end, unit)
                assert converted.matches == tuple(
                    (unit_offset(content, s, unit), unit_offset(content, e, unit)) for s, e in point.matches
                )
            best = bs.best_passage(query, content, window_size=window_size, stride=1, unit=unit)
            assert best == in_unit[0]


@pytest.mark.parametrize("unit", ["codepoint", "utf16", "utf8"])
@pytest.mark.parametrize(("content", "query", "passage"), FOUR_BYTE_CASES)
def test_four_byte_characters_in_long_contents_in_every_unit(content, query, passage, unit):
    start, end = span_of(content, passage)
    best = bs.best_passage(query, content, window_size=2, stride=1, unit=unit)
    assert (best.start, best.end) == (unit_offset(content, start, unit), unit_offset(content, end, unit))


def test_utf8_offsets_slice_the_encoded_content():
    content = "\U0001f600 caf\u00e9 \U00010428b na\u00efve caf\u00e9 \U00010428b"
    encoded = content.encode("utf-8")
    for passage in bs.passages("caf\u00e9 \U00010428b", content, window_size=2, stride=1, unit="utf8"):
        assert [encoded[s:e].decode("utf-8") for s, e in passage.matches] in (
            ["caf\u00e9", "\U00010428b"],
            ["\U00010428b"],
            ["caf\u00e9"],
        )


# --- the interpreter lock --------------------------------------------------------------------------

AS_THE_FUNCTION = {
    "passages": "lambda q, c, w, s: (lambda p: (p.start, p.end))(bm25_snippet.passages(q, c, window_size=w, stride=s)[0])",
    "best_passage": "lambda q, c, w, s: (lambda p: (p.start, p.end))(bm25_snippet.best_passage(q, c, window_size=w, stride=s))",
}  # fmt: skip


@pytest.mark.parametrize("name", sorted(AS_THE_FUNCTION))
def test_other_threads_run_during_a_long_call_and_first_calls_may_race(name):
    # The function's own scripts, with the passage function in its place (as a function of the
    # same arguments returning the first passage's span).
    replacement = f"import bm25_snippet\nf = {AS_THE_FUNCTION[name]}"
    for script, check in ((test_gil.PROGRESS_SCRIPT, lambda out: int(out) > 0), (test_gil.RACE_SCRIPT, "ok".__eq__)):
        assert test_gil.SCRIPT_PRELUDE.count(IMPORT_LINE) == 1
        assert check(test_gil.run_fresh(script.replace(IMPORT_LINE, replacement)))


IMPORT_LINE = "from _snippet import bm25_snippet_with_stride as f"
