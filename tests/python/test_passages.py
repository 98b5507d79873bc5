"""passages() and best_passage(): the function's windows and scores, with more of the answer.

Three kinds of check. The best passage is the function's window, on every input tried. The scores,
the selection and the matches equal those of a plain BM25 computation written here from the
definitions, on texts where a word is simply a run of letters between separators (so the test's
word rule and Unicode segmentation agree). And the passages keep their invariants -- disjoint,
ranked, each match a query word at a word boundary -- on any text.
"""

from __future__ import annotations

import math
import pathlib
import pickle
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from test_behaviour import CASES as FUNCTION_CASES
from test_properties import ascii_texts, queries, strides, windows

import bm25_snippet as bs
from _snippet import bm25_snippet_with_stride as f

ROOT = pathlib.Path(__file__).resolve().parents[2]
LANGUAGES = bs.LANGUAGES


def stop_words(language: str) -> frozenset[str]:
    if language == "generic":
        return frozenset()
    path = ROOT / "data" / "stopwords" / f"{language}.txt"
    return frozenset(path.read_text(encoding="utf-8").split())


STOP_WORDS = {language: stop_words(language) for language in LANGUAGES}

# --- the reference ---------------------------------------------------------------------------------

SEPARATORS = " \n!?-(),"
WORD = re.compile(rf"[^{re.escape(SEPARATORS)}]+")


def reference_passages(query, content, top_k, window_size, stride, language, overlap):
    """(start, end, score, matches) in code points, ranked, from the definitions alone."""
    stops = STOP_WORDS[language]
    tokens = [(m.start(), m.end(), m.group().lower()) for m in WORD.finditer(content)]
    kept = [t not in stops for _, _, t in tokens]
    query_terms = [w.lower() for w in WORD.findall(query) if w.lower() not in stops]
    unigrams = list(dict.fromkeys(query_terms))
    bigrams = list(dict.fromkeys(zip(query_terms, query_terms[1:])))
    kept_positions = [p for p, k in enumerate(kept) if k]
    content_bigrams = [(a, b) for a, b in zip(kept_positions, kept_positions[1:])]

    n = len(tokens)
    if n <= window_size:
        starts, size, whole = [0], max(n, 1), True
    else:
        last = n - window_size
        starts = list(range(0, last + 1, stride))
        if starts[-1] != last:
            starts.append(last)
        size, whole = window_size, False
    windows_count = len(starts)
    lengths = [sum(kept[s : s + size]) for s in starts]
    bigram_lengths = [max(length - 1, 0) for length in lengths]
    average = sum(lengths) / windows_count
    bigram_average = sum(bigram_lengths) / windows_count

    def add(scores, frequencies, dls, avg):
        df = sum(1 for tf in frequencies if tf)
        if df == 0 or avg == 0.0:
            return
        idf = math.log(((windows_count - df) + 0.5) / (df + 0.5) + 1.0)
        for w, tf in enumerate(frequencies):
            if tf:
                scores[w] += ((tf * 2.2) * idf) / (((dls[w] / avg) * 0.75 + 0.25) * 1.2 + tf)

    scores = [0.0] * windows_count
    for term in unigrams:
        positions = [p for p, (_, _, t) in enumerate(tokens) if kept[p] and t == term]
        add(scores, [sum(s <= p < s + size for p in positions) for s in starts], lengths, average)
    for first, second in bigrams:
        pairs = [(a, b) for a, b in content_bigrams if tokens[a][2] == first and tokens[b][2] == second]
        add(scores, [sum(s <= a and b < s + size for a, b in pairs) for s in starts], bigram_lengths, bigram_average)

    ranked = sorted(range(windows_count), key=lambda w: (-scores[w], w))
    taken: list[int] = []
    for w in ranked:
        if len(taken) == top_k or (scores[w] == 0.0 and taken):
            break
        if overlap or all(abs(starts[w] - starts[t]) >= size for t in taken):
            taken.append(w)
    result = []
    for w in taken:
        first, last = starts[w], starts[w] + size - 1
        span = (0, len(content)) if whole else (tokens[first][0], tokens[last][1])
        inside = range(first, min(last, n - 1) + 1)
        matches = tuple((tokens[p][0], tokens[p][1]) for p in inside if kept[p] and tokens[p][2] in unigrams)
        result.append((*span, scores[w], matches))
    return result


def as_tuples(found):
    return [(p.start, p.end, p.score, p.matches) for p in found]


# --- texts -----------------------------------------------------------------------------------------

# A few stop words of each list (so that dropping matters), ASCII words in any case, and words in
# the scripts of the lists; all of them letters only, so that they are single words.
CONTENT_WORDS = ["alpha", "Beta", "GAMMA", "delta", "x", "kiwi", "\u00e6ble", "stra\u00dfe", "\u0451\u043b\u043a\u0430"]


def word_pool(language: str) -> list[str]:
    stops = sorted(w for w in STOP_WORDS[language] if w.isalpha())[:40]
    return CONTENT_WORDS + stops + [w.capitalize() for w in stops if w.capitalize().lower() == w]


@st.composite
def segmentable(draw, language: str):
    pool = word_pool(language)
    words = draw(st.lists(st.sampled_from(pool), max_size=60))
    separators = st.text(alphabet=SEPARATORS, min_size=1, max_size=2)
    lead = draw(st.text(alphabet=" (", max_size=2))
    content = lead + "".join(w + draw(separators) for w in words)
    query = " ".join(draw(st.lists(st.sampled_from(pool), max_size=4)))
    return query, content


@st.composite
def cases(draw, window_sizes=windows, stride_sizes=strides):
    language = draw(st.sampled_from(LANGUAGES))
    query, content = draw(segmentable(language))
    return query, content, draw(window_sizes), draw(stride_sizes), language


# Small windows and strides give many windows per text, and so many near and adjacent candidates
# for the selection.
many_windows = cases(st.integers(min_value=1, max_value=6), st.integers(min_value=1, max_value=3))


# Any text: words of every script and emoji, joiners and marks among the separators.
ANY_TEXT = st.text(
    alphabet=st.characters(codec="utf-8", categories=["L", "M", "N", "P", "Zs", "So", "Cf"]) | st.sampled_from(" \n"),
    max_size=120,
)


# --- the best passage is the function's window -----------------------------------------------------


@settings(max_examples=400, deadline=None)
@given(cases())
def test_best_passage_is_the_functions_window_in_every_language(case):
    query, content, window_size, stride, language = case
    best = bs.best_passage(query, content, window_size=window_size, stride=stride, language=language)
    assert (best.start, best.end) == f(query, content, window_size, stride, language)
    top = bs.passages(query, content, top_k=4, window_size=window_size, stride=stride, language=language)
    assert top[0] == best


@settings(max_examples=300, deadline=None)
@given(ANY_TEXT, ANY_TEXT.map(lambda t: t[:12]), windows, strides, st.sampled_from(LANGUAGES))
def test_best_passage_is_the_functions_window_on_any_text(content, query, window_size, stride, language):
    best = bs.best_passage(query, content, window_size=window_size, stride=stride, language=language)
    assert (best.start, best.end) == f(query, content, window_size, stride, language)


@settings(max_examples=200, deadline=None)
@given(ascii_texts(), queries, windows, strides)
def test_best_passage_is_the_functions_window_on_its_property_inputs(content, query, window_size, stride):
    for language in ("english", "generic"):
        best = bs.best_passage(query, content, window_size=window_size, stride=stride, language=language)
        assert (best.start, best.end) == f(query, content, window_size, stride, language)


@pytest.mark.parametrize(("marked", "query", "window_size", "stride", "language"), FUNCTION_CASES)
def test_best_passage_on_the_functions_table_of_cases(marked, query, window_size, stride, language):
    content = marked.replace("|", "")
    best = bs.best_passage(query, content, window_size=window_size, stride=stride, language=language)
    assert (best.start, best.end) == f(query, content, window_size, stride, language)
    assert (best.start, best.end) == (marked.index("|"), marked.rindex("|") - 1)


# --- against the reference -------------------------------------------------------------------------


@settings(max_examples=400, deadline=None)
@given(st.one_of(cases(), many_windows), st.integers(min_value=1, max_value=6), st.booleans())
def test_scores_selection_and_matches_equal_the_reference(case, top_k, overlap):
    query, content, window_size, stride, language = case
    found = bs.passages(
        query, content, top_k=top_k, window_size=window_size, stride=stride, language=language, overlap=overlap
    )
    assert as_tuples(found) == reference_passages(query, content, top_k, window_size, stride, language, overlap)


# (content, query, window_size, stride, top_k): each shows one rule of the selection.
SELECTION = [
    pytest.param("a b a b a b", "a", 1, 1, 2, id="equal scores: earlier window first"),
    pytest.param("x a y a z", "a", 3, 1, 3, id="overlapping windows skipped"),
    pytest.param("b y a b", "a b", 2, 1, 3, id="a window ending right before a taken one is taken"),
    pytest.param("a b y a", "a b", 2, 1, 3, id="and one starting right after it"),
    pytest.param("a x x x x x x a", "a", 2, 1, 5, id="windows of score 0 never fill up the list"),
    pytest.param("x x x x x x", "a", 2, 2, 3, id="nothing matches: the first window, score 0"),
    pytest.param("a a", "a", 5, 1, 3, id="short content: one passage, the whole content"),
    pytest.param("  (a, b)  ", "b", 5, 1, 3, id="short content keeps its edges"),
    pytest.param("", "a", 5, 1, 3, id="empty content"),
]  # fmt: skip


@pytest.mark.parametrize(("content", "query", "window_size", "stride", "top_k"), SELECTION)
def test_selection_rules(content, query, window_size, stride, top_k):
    for overlap in (False, True):
        found = bs.passages(
            query, content, top_k=top_k, window_size=window_size, stride=stride, language="generic", overlap=overlap
        )
        expected = reference_passages(query, content, top_k, window_size, stride, "generic", overlap)
        assert as_tuples(found) == expected


def test_order_by_position_returns_the_same_passages_sorted_by_start():
    content = "b x x x a x x x b x x x b a x"
    ranked = bs.passages("a b", content, top_k=4, window_size=2, stride=1)
    by_position = bs.passages("a b", content, top_k=4, window_size=2, stride=1, order="position")
    assert by_position == sorted(ranked, key=lambda p: p.start)
    assert ranked != by_position  # the fixture ranks a later window first


# --- invariants on any text ------------------------------------------------------------------------


@st.composite
def any_text_and_query(draw):
    """A text of any characters and a query made of pieces of it, so that words match."""
    content = draw(ANY_TEXT)
    pieces = []
    for _ in range(draw(st.integers(min_value=0, max_value=3))):
        start = draw(st.integers(min_value=0, max_value=len(content)))
        pieces.append(content[start : start + draw(st.integers(min_value=0, max_value=12))])
    return content, " ".join(pieces)


@settings(max_examples=300, deadline=None)
@given(any_text_and_query(), windows, strides, st.sampled_from(LANGUAGES), st.integers(min_value=1, max_value=8))
def test_passages_are_disjoint_ranked_and_match_query_words(text_and_query, window_size, stride, language, top_k):
    content, query = text_and_query
    found = bs.passages(query, content, top_k=top_k, window_size=window_size, stride=stride, language=language)
    assert 1 <= len(found) <= top_k
    assert all(a.score >= b.score for a, b in zip(found, found[1:]))
    by_start = sorted(found, key=lambda p: p.start)
    assert all(a.end <= b.start for a, b in zip(by_start, by_start[1:]))
    # Ties go to the earlier window.
    assert all(a.start < b.start for a, b in zip(found, found[1:]) if a.score == b.score)
    for passage in found:
        assert 0 <= passage.start <= passage.end <= len(content)
        assert list(passage.matches) == sorted(passage.matches)
        assert (passage.score > 0.0) == bool(passage.matches)
        for start, end in passage.matches:
            assert passage.start <= start < end <= passage.end
            word = content[start:end]
            # On its own the match is one kept word, and the query holds it.
            assert bs.best_passage(word, word, window_size=1, language=language).matches == ((0, len(word)),)
            assert bs.best_passage(word, query, window_size=len(query) + 1, language=language).matches


# --- the value -------------------------------------------------------------------------------------


def test_passage_is_immutable_picklable_hashable_and_ordered():
    passage = bs.best_passage("beta", "alpha beta gamma delta", window_size=2, stride=1)
    assert passage == bs.Passage(0, 10, passage.score, ((6, 10),))
    with pytest.raises(AttributeError):
        passage.start = 3  # type: ignore[misc]
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(passage, protocol)) == passage
    assert hash(passage) == hash(bs.Passage(0, 10, passage.score, ((6, 10),)))
    assert sorted([bs.Passage(5, 6, 1.0), bs.Passage(0, 9, 0.0)]) == [bs.Passage(0, 9, 0.0), bs.Passage(5, 6, 1.0)]
    assert repr(passage).startswith("Passage(start=0, end=10, score=")
    assert type(passage).__module__ == "bm25_snippet"
