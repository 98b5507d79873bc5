"""End-to-end results on small texts whose best window can be worked out by hand."""

from __future__ import annotations

import pytest

from _snippet import bm25_snippet_with_stride as f


def span_of(content: str, passage: str) -> tuple[int, int]:
    """Character offsets of the first occurrence of `passage`, found with the host's own indices."""
    start = content.index(passage)
    return start, start + len(passage)


@pytest.mark.parametrize("query", ["", "hello", "nothing matches", "the"])
def test_few_words_return_the_whole_content(query):
    content = "  Hello, world!  "
    assert f(query, content) == (0, 17)


@pytest.mark.parametrize(
    "content",
    ["", "   ", " ... !!! ", "\u00e9t\u00e9 \u4e2d", "one two three"],
    ids=["empty", "spaces", "punctuation only", "non-ASCII", "three words"],
)
def test_whole_content_counts_characters(content):
    assert f("x", content, window_size=3) == (0, len(content))


@pytest.mark.parametrize("stride", [1, 2, 3, 10, 2**63 - 1])
def test_one_word_more_than_the_window_switches_to_the_first_window(stride):
    content = " alpha beta gamma."
    assert f("nothing", content, window_size=3, stride=stride) == (0, 18)
    assert f("nothing", content, window_size=2, stride=stride) == (1, 11)


# (content with the chosen passage between bars, query, window_size, stride, language)
CASES = [
    pytest.param("alpha beta |gamma| delta", "GAMMA", 1, 1, "english", id="query is lowercased"),
    pytest.param("alpha beta |Gamma| delta", "gamma", 1, 1, "english", id="content is lowercased"),
    pytest.param("(|alpha, beta|.) gamma", "nothing", 2, 1, "english", id="edge punctuation left out"),
    pytest.param("a b |c d| e f", "c d", 2, 2, "generic", id="unigrams and bigram in one window"),
    pytest.param("beta alpha x |alpha beta|", "alpha beta", 2, 1, "generic", id="bigram in query order wins"),
    pytest.param("|alpha beta| gamma the delta", "the", 2, 1, "english", id="stop-word query has no terms"),
    pytest.param("alpha beta |gamma the| delta", "the", 2, 1, "generic", id="generic keeps every word"),
    pytest.param("the kiwi lime of and lime |to a kiwi|", "kiwi", 3, 2, "english", id="fewer kept words win"),
    pytest.param("x y gamma z w |v gamma|", "gamma", 2, 3, "generic", id="last window ends at last word"),
]  # fmt: skip


# One word per list that is an entry of that list and of no other. Asked by its own language's name
# it leaves the query without a term, so every window scores 0 and the first one wins; asked by any
# other name it is a query term, and its own window wins. So a name that selects another list
# changes an answer here.
OWN_STOP_WORDS = {
    "danish": "anden",
    "dutch": "altijd",
    "english": "into",
    "finnish": "heille",
    "french": "aurais",
    "german": "allem",
    "hungarian": "ahogy",
    "italian": "abbiamo",
    "norwegian": "begge",
    "portuguese": "aquilo",
    "russian": "\u0431\u043e\u043b\u0435\u0435",  # bolee
    "spanish": "contra",
    "swedish": "blivit",
}


@pytest.mark.parametrize("own_language", OWN_STOP_WORDS)
def test_each_language_name_selects_its_own_list(own_language):
    word = OWN_STOP_WORDS[own_language]
    content = f"filler filler filler {word} end"
    for name in (*OWN_STOP_WORDS, "generic"):
        expected = (0, 6) if name == own_language else span_of(content, word)
        assert f(word, content, 1, 1, name) == expected, f"asked as {name}"


@pytest.mark.parametrize(("marked", "query", "window_size", "stride", "language"), CASES)
def test_chosen_passage(marked, query, window_size, stride, language):
    content = marked.replace("|", "")
    start = marked.index("|")
    end = marked.index("|", start + 1) - 1
    assert f(query, content, window_size, stride, language) == (start, end)


@pytest.mark.parametrize(
    "first_word",
    ["\u00e9", "\u00e9\u00e9\u00e9", "\u65e5\u672c", "\U0001d538\U0001d539", "\u0915\u093f"],
    ids=["2-byte", "three 2-byte", "Han", "4-byte letters", "Devanagari with sign"],
)
def test_offsets_count_characters_not_bytes(first_word):
    content = f"{first_word} alpha beta gamma"
    assert f("gamma", content, 2, 1) == span_of(content, "beta gamma")


EMOJI = "\U0001f600"  # a word of its own
LETTERS = "\U0001d538\U0001d539"  # a word of two four-byte letters

# Contents longer than 32 bytes, whose characters are counted eight bytes at a time: four-byte
# characters before the window, inside it and at an odd alignment. (content, query, passage), for
# windows of two words with stride 1.
FOUR_BYTE_CASES = [
    pytest.param(f"{EMOJI * 12} alpha beta gamma", "gamma", "beta gamma", id="before the window"),
    pytest.param(f"{(LETTERS + ' ') * 9}alpha beta gamma", "gamma", "beta gamma", id="four-byte words before"),
    pytest.param(f"alpha beta {LETTERS * 4} gamma delta epsilon zeta", "gamma", f"{LETTERS * 4} gamma",
                 id="inside the window"),
    pytest.param(f"{LETTERS} {EMOJI * 8} x y", "y", "x y", id="odd alignment"),
    pytest.param(f"{LETTERS * 5} {LETTERS * 5}", "x", f"{LETTERS * 5} {LETTERS * 5}", id="whole content"),
]  # fmt: skip


@pytest.mark.parametrize(("content", "query", "passage"), FOUR_BYTE_CASES)
def test_four_byte_characters_in_long_contents(content, query, passage):
    assert len(content.encode("utf-8")) > 32
    assert f(query, content, 2, 1) == span_of(content, passage)


def test_equal_best_scores_pick_the_earliest_window():
    content = "zeta alpha beta zeta alpha beta"
    assert f("alpha beta", content, 2, 1) == span_of(content, "alpha beta")
    assert f("alpha", "alpha beta alpha beta", 2, 1) == (0, 10)


def test_a_matching_window_wins_far_from_the_start():
    filler = " ".join(f"filler{i}" for i in range(200))
    content = f"{filler}, then the kangaroo jumps over it. {filler}"
    start, end = f("kangaroo jumps", content, 10, 5)
    assert "kangaroo jumps" in content[start:end]
    assert len(content[start:end].split()) == 10


def test_window_and_stride_larger_than_the_text():
    content = "alpha beta gamma"
    assert f("beta", content, 1000, 1000) == (0, len(content))
    assert f("gamma", content, 2, 1000) == span_of(content, "beta gamma")
