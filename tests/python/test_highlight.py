"""highlight(): marks, escaping, snapping to whole tokens, ellipses, and what it refuses."""

from __future__ import annotations

import html

import pytest

import bm25_snippet as bs

P = bs.Passage


# (content, passage, keywords, expected)
CASES = [
    pytest.param("alpha beta gamma", P(6, 10, 1.0, ((6, 10),)), {}, "\u2026<mark>beta</mark>\u2026", id="marks and ellipses"),
    pytest.param("alpha beta", P(0, 10, 1.0, ((0, 5), (6, 10))), {}, "<mark>alpha</mark> <mark>beta</mark>", id="whole content: no ellipsis"),
    pytest.param("  alpha  ", P(2, 7, 1.0, ((2, 7),)), {}, "<mark>alpha</mark>", id="only spaces left out: no ellipsis"),
    pytest.param("see gzip(1) now", P(4, 10, 1.0, ((4, 8),)), {}, "\u2026<mark>gzip</mark>(1)\u2026", id="snap to the token's end"),
    pytest.param("(see S), then", P(5, 6, 1.0, ((5, 6),)), {}, "\u2026<mark>S</mark>),\u2026", id="snap forward over punctuation"),
    pytest.param("x S), then", P(2, 3, 1.0, ((2, 3),)), {"snap": False}, "\u2026<mark>S</mark>\u2026", id="snap off"),
    pytest.param("x ab" + "c" * 40 + " y", P(2, 4, 0.5, ((2, 4),)), {}, "\u2026<mark>ab</mark>" + "c" * 32 + "\u2026", id="snap at most 32 characters"),
    pytest.param("q" * 40 + "ab y", P(40, 42, 0.5, ((40, 42),)), {}, "\u2026" + "q" * 32 + "<mark>ab</mark>\u2026", id="snap back at most 32"),
    pytest.param("a <b> & c", P(2, 9, 1.0, ((3, 4),)), {"escape": html.escape}, "\u2026&lt;<mark>b</mark>&gt; &amp; c", id="escape the text, never the marks"),
    pytest.param("one two", P(4, 7, 1.0, ((4, 7),)), {"before": "[", "after": "]", "ellipsis": "..."}, "...[two]", id="own marks and ellipsis"),
    pytest.param("one two", P(0, 3, 0.0), {}, "one\u2026", id="no matches"),
    pytest.param("", P(0, 0, 0.0), {}, "", id="empty content"),
    pytest.param("\U0001f600 caf\u00e9 \U0001f600", P(2, 6, 1.0, ((2, 6),)), {}, "\u2026<mark>caf\u00e9</mark>\u2026", id="code points, not bytes"),
]  # fmt: skip


@pytest.mark.parametrize(("content", "passage", "keywords", "expected"), CASES)
def test_highlight(content, passage, keywords, expected):
    assert bs.highlight(content, passage, **keywords) == expected


def test_highlight_of_computed_passages_marks_exactly_the_matches():
    content = "The gzip(1) tool compresses; see also gzip(1) and zcat(1). Compression is lossless."
    for passage in bs.passages("gzip compression", content, top_k=3, window_size=3, stride=1):
        shown = bs.highlight(content, passage, before="[", after="]", ellipsis="", snap=False)
        assert shown.replace("[", "").replace("]", "") == content[passage.start : passage.end]
        assert shown.count("[") == len(passage.matches)


REFUSED = [
    pytest.param("abc", P(0, 2, 0.0, unit="utf16"), ValueError, "needs a passage in code points", id="utf16"),
    pytest.param("abc", P(0, 2, 0.0, unit="utf8"), ValueError, "needs a passage in code points", id="utf8"),
    pytest.param("abc", P(0, 4, 0.0), ValueError, "outside the content", id="past the end"),
    pytest.param("abc", P(2, 1, 0.0), ValueError, "outside the content", id="reversed"),
    pytest.param("abc def", P(0, 3, 1.0, ((4, 7),)), ValueError, "inside the passage", id="match outside"),
    pytest.param("abc def", P(0, 7, 1.0, ((4, 7), (0, 3))), ValueError, "in order", id="matches out of order"),
    pytest.param("abc", (0, 3), TypeError, "must be Passage", id="not a passage"),
]  # fmt: skip


@pytest.mark.parametrize(("content", "passage", "kind", "message"), REFUSED)
def test_highlight_refuses(content, passage, kind, message):
    with pytest.raises(kind, match=message):
        bs.highlight(content, passage)


def test_a_passage_in_another_unit_names_its_unit():
    passage = bs.best_passage("beta", "alpha beta", unit="utf16")
    with pytest.raises(ValueError, match="unit='utf16'"):
        bs.highlight("alpha beta", passage)
