"""Properties of the result on random texts and parameters.

For texts drawn from letters, digits and separators that never join two words (space, newline,
"!", "?", "-", "(", ")"), a word is simply a maximal run of [0-9A-Za-z]: an independent word test
against which the result's boundaries and its word count can be checked.
"""

from __future__ import annotations

import re

from hypothesis import example, given, settings
from hypothesis import strategies as st

from _snippet import bm25_snippet_with_stride as f

WORD = re.compile(r"[0-9A-Za-z]+")
LANGUAGES = ["english", "generic", "german", "russian"]

words = st.text(alphabet="abcdeXYZ019", min_size=1, max_size=6)
separators = st.text(alphabet=" \n!?-()", min_size=1, max_size=3)


@st.composite
def ascii_texts(draw) -> str:
    parts = draw(st.lists(st.tuples(words, separators), max_size=40))
    lead = draw(st.text(alphabet=" (-", max_size=2))
    return lead + "".join(w + s for w, s in parts) + draw(st.sampled_from(["", "x", "x!"]))


windows = st.integers(min_value=1, max_value=25)
strides = st.integers(min_value=1, max_value=25)
queries = st.lists(words, max_size=4).map(" ".join)
languages = st.sampled_from(LANGUAGES)


@settings(max_examples=300, deadline=None)
@given(ascii_texts(), queries, windows, strides, languages)
def test_ascii_result_is_a_window_of_whole_words(content, query, window_size, stride, language):
    start, end = f(query, content, window_size, stride, language)
    assert 0 <= start <= end <= len(content)
    found = list(WORD.finditer(content))
    if len(found) <= window_size:
        assert (start, end) == (0, len(content))
        return
    passage = content[start:end]
    assert WORD.fullmatch(passage[0]) and WORD.fullmatch(passage[-1])
    assert start == 0 or not WORD.fullmatch(content[start - 1])
    assert end == len(content) or not WORD.fullmatch(content[end])
    assert len(WORD.findall(passage)) == window_size
    # The window starts at a multiple of the stride, or is the last one, ending at the last word.
    first = next(i for i, m in enumerate(found) if m.start() == start)
    assert first % stride == 0 or first == len(found) - window_size


# Hypothesis text excludes surrogates, so every drawn string encodes to UTF-8.
@settings(max_examples=300, deadline=None)
@given(st.text(max_size=80), st.text(max_size=10), windows, strides, languages)
def test_any_text_gives_offsets_in_range(content, query, window_size, stride, language):
    start, end = f(query, content, window_size, stride, language)
    assert 0 <= start <= end <= len(content)


@settings(max_examples=200, deadline=None)
@given(ascii_texts(), queries, windows, strides)
def test_result_is_deterministic_and_ignores_query_case(content, query, window_size, stride):
    result = f(query, content, window_size, stride, "generic")
    assert f(query, content, window_size, stride, "generic") == result
    assert f(query.upper(), content, window_size, stride, "generic") == result


# Words of every ASCII letter, short enough for the keyed path of the scan (at most 15 bytes) and
# longer, and some English stop words; the content mixes them with filler words, and the query
# takes its words from them, so that which window matches depends on the case being folded.
LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
case_words = st.one_of(
    st.text(alphabet=LETTERS + "0123456789_'", min_size=1, max_size=15),
    st.text(alphabet=LETTERS + "0123456789_", min_size=16, max_size=40),
    st.sampled_from(["the", "The", "THE", "of", "and", "don't", "x_y", "3.14"]),
)
fillers = st.sampled_from(["lorem", "ipsum", "dolor", "sit", "amet"])


@st.composite
def texts_and_queries(draw) -> tuple[str, str]:
    vocabulary = draw(st.lists(case_words, min_size=1, max_size=6))
    body = draw(st.lists(st.tuples(st.one_of(st.sampled_from(vocabulary), fillers), separators), max_size=30))
    query = " ".join(draw(st.lists(st.sampled_from(vocabulary), min_size=1, max_size=4)))
    return "".join(w + s for w, s in body), query


# Every letter in a short word and in a long one, in a content where the matching window is not the
# first: a letter that one path does not fold moves the result.
ALPHABET = "abcdefghijklm nopqrstuvwxyz abcdefghijklmnopqrstuvwxyz0123456789"


# Derandomized, so that a fault it finds is found on every run.
@settings(max_examples=300, deadline=None, derandomize=True)
@example((f"lorem ipsum dolor {ALPHABET} sit amet", ALPHABET), 1, 1, "generic")
@example((f"lorem ipsum dolor {ALPHABET.upper()} sit amet", ALPHABET), 1, 1, "english")
@given(texts_and_queries(), st.integers(min_value=1, max_value=6), st.integers(min_value=1, max_value=4), languages)
def test_case_of_ascii_content_does_not_change_the_result(text_and_query, window_size, stride, language):
    content, query = text_and_query
    result = f(query, content, window_size, stride, language)
    for changed in (content.upper(), content.lower(), content.swapcase()):
        assert f(query, changed, window_size, stride, language) == result
