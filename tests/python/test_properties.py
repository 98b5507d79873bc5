"""Properties of the result on random texts and parameters.

For texts drawn from letters, digits and separators that never join two words (space, newline,
"!", "?", "-", "(", ")"), a word is simply a maximal run of [0-9A-Za-z]: an independent word test
against which the result's boundaries and its word count can be checked.
"""

from __future__ import annotations

import re

from hypothesis import given, settings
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
