"""The installed `bm25-snippet` command, run as users run it: a subprocess over real files.

Passages are checked against literal text where the winning window is obvious, and otherwise
against the library's own answer: the command's job is to read, call and report, not to score.
"""

from __future__ import annotations

import json
import pathlib
import re
import subprocess
import sys
from importlib import metadata

import pytest

import _snippet
import bm25_snippet
from cli_helpers import NUMBERS, json_lines, run, run_on_terminal

ACCENTED = "\u00c7a va\u00e9. one two three four five six seven eight nine ten\n"  # "Ca vae." with U+00C7 and U+00E9
NARROW = ["--window-size", "2", "--stride", "1"]


def header(name: str, text: str, start: int, end: int) -> str:
    line = text.count("\n", 0, start) + 1
    column = start - (text.rfind("\n", 0, start) + 1) + 1
    return f"{name}:{line}:{column}: characters {start} to {end}\n"


@pytest.fixture
def inputs(tmp_path: pathlib.Path) -> pathlib.Path:
    """Good files around a missing one, a directory, one that is not UTF-8 and one with no match."""
    (tmp_path / "numbers.txt").write_text(NUMBERS, encoding="utf-8")
    (tmp_path / "accented.txt").write_text(ACCENTED, encoding="utf-8")
    (tmp_path / "folder").mkdir()
    (tmp_path / "latin1.txt").write_bytes(b"caf\xe9 seven eight")
    (tmp_path / "short.txt").write_text("  seven!\n", encoding="utf-8")
    (tmp_path / "other.txt").write_text("nothing to see here\n", encoding="utf-8")
    return tmp_path


MIXED = ["numbers.txt", "missing.txt", "folder", "latin1.txt", "accented.txt", "short.txt", "other.txt"]


def test_text_output_reports_each_good_file_and_one_line_per_bad_one(inputs: pathlib.Path) -> None:
    result = run("Seven EIGHT", *MIXED, *NARROW, cwd=inputs)
    assert result.returncode == 2  # files failed, even though others matched
    start, accented_start = NUMBERS.index("seven"), ACCENTED.index("seven")
    assert result.stdout == (
        header("numbers.txt", NUMBERS, start, start + 11) + "  seven eight\n"
        "\n" + header("accented.txt", ACCENTED, accented_start, accented_start + 11) + "  seven eight\n"
        # At most window_size words: the whole file, spaces and punctuation included.
        "\nshort.txt:1:1: characters 0 to 9\n    seven!\n  \n"
        "\nother.txt: no match\n"
    )
    assert result.stderr.splitlines() == [
        "bm25-snippet: missing.txt: no such file",
        "bm25-snippet: folder: is a directory",
        "bm25-snippet: latin1.txt: not valid UTF-8: byte 0xe9 at byte offset 3",
    ]
    only = run("Seven EIGHT", *MIXED, *NARROW, "--matches-only", cwd=inputs)
    assert only.stdout == result.stdout.removesuffix("\nother.txt: no match\n")


def test_json_output_has_one_object_per_passage_with_score_and_matches(inputs: pathlib.Path) -> None:
    result = run("--json", "seven eight", *MIXED, *NARROW, cwd=inputs)
    assert result.returncode == 2
    records = json_lines(result.stdout)
    assert [record["file"] for record in records] == MIXED
    errors = {str(record["file"]): record["error"] for record in records if "error" in record}
    assert errors == {
        "missing.txt": "no such file",
        "folder": "is a directory",
        "latin1.txt": "not valid UTF-8: byte 0xe9 at byte offset 3",
    }
    for record in records:
        if "error" in record:
            assert set(record) == {"file", "error"}
            continue
        assert set(record) == {"file", "start", "end", "passage", "score", "matches", "line", "column"}
        content = (inputs / str(record["file"])).read_text(encoding="utf-8")
        start, end = _snippet.bm25_snippet_with_stride("seven eight", content, 2, 1)
        assert (record["start"], record["end"], record["passage"]) == (start, end, content[start:end])
        (best,) = bm25_snippet.passages("seven eight", content, top_k=1, window_size=2, stride=1)
        assert (record["score"], record["matches"]) == (best.score, [list(span) for span in best.matches])
    assert records[-1]["score"] == 0.0 and records[-1]["matches"] == []
    assert len(result.stderr.splitlines()) == len(errors)


@pytest.mark.parametrize(
    ("data", "offset", "byte"),
    [
        (b"\xff", 0, 0xFF),  # never valid in UTF-8
        (b"ok caf\xc3\xa9 \x80 more", 9, 0x80),  # a continuation byte with no lead
        (b"word \xc0\xaf", 5, 0xC0),  # overlong encoding of "/"
        (b"x \xed\xa0\x80 y", 2, 0xED),  # an encoded surrogate
        (b"cut \xe2\x82", 4, 0xE2),  # truncated at the end of the file
        (b"\xef\xbb\xbfsay \xff", 7, 0xFF),  # after a byte-order mark: offsets count the file's bytes
    ],
)
def test_not_utf8_names_the_first_bad_byte(tmp_path: pathlib.Path, data: bytes, offset: int, byte: int) -> None:
    (tmp_path / "bad.txt").write_bytes(data)
    result = run("word", "bad.txt", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr == f"bm25-snippet: bad.txt: not valid UTF-8: byte 0x{byte:02x} at byte offset {offset}\n"


def test_standard_input_has_one_name_in_text_and_json(inputs: pathlib.Path) -> None:
    alone = run("--json", "seven eight", *NARROW, stdin=NUMBERS.encode())
    assert alone.returncode == 0
    start = NUMBERS.index("seven")
    assert [(r["file"], r["start"], r["passage"]) for r in json_lines(alone.stdout)] == [("<stdin>", start, "seven eight")]

    among_files = run("seven eight", "short.txt", "-", *NARROW, stdin=ACCENTED.encode(), cwd=inputs)
    assert among_files.returncode == 0
    start = ACCENTED.index("seven")
    assert among_files.stdout.endswith("\n" + header("<stdin>", ACCENTED, start, start + 11) + "  seven eight\n")

    bad = run("seven", stdin=b"seven \xfe")
    assert (bad.returncode, bad.stdout) == (2, "")
    assert bad.stderr == "bm25-snippet: <stdin>: not valid UTF-8: byte 0xfe at byte offset 6\n"


def test_empty_input_gives_an_empty_passage_and_no_match(tmp_path: pathlib.Path) -> None:
    (tmp_path / "empty.txt").write_bytes(b"")
    result = run("--json", "anything", "empty.txt", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (1, "")
    assert json_lines(result.stdout) == [
        {"file": "empty.txt", "start": 0, "end": 0, "passage": "", "score": 0.0, "matches": [], "line": 1, "column": 1}
    ]


@pytest.fixture
def mix(tmp_path: pathlib.Path) -> pathlib.Path:
    (tmp_path / "hit.txt").write_text("a needle in a haystack\n", encoding="utf-8")
    (tmp_path / "miss.txt").write_text("only hay here\n", encoding="utf-8")
    (tmp_path / "dir").mkdir()
    return tmp_path


# "dir" and "gone" cannot be read; with -q a match wins over an error, as search tools have it.
@pytest.mark.parametrize(
    ("args", "status", "stdout"),
    [
        (["hit.txt"], 0, None),
        (["miss.txt"], 1, "miss.txt: no match\n"),
        (["miss.txt", "hit.txt"], 0, None),
        (["hit.txt", "gone"], 2, None),
        (["miss.txt", "dir"], 2, "miss.txt: no match\n"),
        (["-l", "hit.txt", "miss.txt", "gone"], 2, "hit.txt\n"),
        (["-l", "miss.txt", "hit.txt", "miss.txt", "hit.txt"], 0, "hit.txt\nhit.txt\n"),
        (["-l", "miss.txt"], 1, ""),
        (["-L", "hit.txt", "miss.txt", "dir"], 2, "miss.txt\n"),
        (["-L", "miss.txt", "hit.txt"], 0, "miss.txt\n"),
        (["-q", "gone", "hit.txt"], 0, ""),
        (["-q", "miss.txt", "gone"], 2, ""),
        (["-q", "miss.txt"], 1, ""),
        (["--files-with-matches", "--json", "hit.txt"], 2, ""),  # one report at a time
    ],
)
def test_exit_status_says_whether_anything_matched(mix: pathlib.Path, args: list[str], status: int, stdout: str | None) -> None:
    result = run("needle", *args, cwd=mix)
    assert result.returncode == status, result.stderr
    if stdout is not None:
        assert result.stdout == stdout
    assert "Traceback" not in result.stderr


def test_quiet_stops_at_the_first_match(mix: pathlib.Path) -> None:
    # Inputs after the first match are not read: a missing one there leaves no complaint.
    result = run("-q", "needle", "miss.txt", "hit.txt", "gone", cwd=mix)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


def test_default_stride_never_skips_words_of_a_small_window(tmp_path: pathlib.Path) -> None:
    # Word 7 lies between windows [0, 5) and [10, 15) of stride 10: only a stride of 5 finds it.
    words = [f"w{i}" for i in range(30)]
    words[7] = "needle"
    (tmp_path / "words.txt").write_text(" ".join(words), encoding="utf-8")
    cases = [
        (["-w", "5"], 0, ""),
        (["-w", "5", "-s", "10"], 1, "bm25-snippet: warning: --stride 10 is larger than --window-size 5: "
         "5 of every 10 words are in no passage\n"),
        (["-w", "20"], 0, ""),
        (["-w", "5", "-s", "5"], 0, ""),
    ]  # fmt: skip
    for options, status, stderr in cases:
        result = run("needle", "words.txt", *options, cwd=tmp_path)
        assert (result.returncode, result.stderr) == (status, stderr), options


SUPPORTED = ", ".join(bm25_snippet.LANGUAGES)


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--window-size", "0"], "--window-size must be at least 1, got 0"),
        (["-w", "-3", "--stride", "0"], "--window-size must be at least 1, got -3"),
        (["--stride", "-1"], "--stride must be at least 1, got -1"),
        (["-w", str(2**63)], f"--window-size must be at most {2**63 - 1}, got {2**63}"),
        (["--language", "English"], f"--language must be one of: {SUPPORTED}; got 'English'"),
        (["--window-size", "ten"], "--window-size must be a whole number, got 'ten'"),
        (["-j", "0"], "--jobs must be at least 1, got 0"),
        (["--jobs", "many"], "--jobs must be a whole number, got 'many'"),
        (["-k", "0"], "--top must be at least 1, got 0"),
        (["--encoding", "no-such-codec"], "--encoding: unknown text encoding 'no-such-codec'"),
        (["--encoding", "base64"], "--encoding: unknown text encoding 'base64'"),  # bytes to bytes
        (["--errors", "ignore"], "--errors must be one of: strict, replace; got 'ignore'"),
        (["--color", "yes"], "--color must be one of: auto, always, never; got 'yes'"),
        (["--no-such-option"], "unrecognized arguments: --no-such-option"),
        (["-l", "-L"], "argument -L/--files-without-match: not allowed with argument -l/--files-with-matches"),
    ],
)
def test_bad_option_values_are_usage_errors_before_any_input_is_read(
    inputs: pathlib.Path, options: list[str], message: str
) -> None:
    result = run("seven", "numbers.txt", "missing.txt", *options, cwd=inputs)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"bm25-snippet: {message} (see --help)\n"


@pytest.mark.parametrize(
    ("args", "word"),
    [
        (["-foo", "numbers.txt"], "-foo"),
        (["--bar", "numbers.txt"], "--bar"),
        (["-lax", "numbers.txt"], "-lax"),  # -l is an option, -a is not
    ],
)
def test_a_query_taken_for_an_option_gets_a_hint(inputs: pathlib.Path, args: list[str], word: str) -> None:
    result = run(*args, cwd=inputs)
    assert result.returncode == 2
    assert f'to search for "{word}", put -- before the query: bm25-snippet [OPTION ...] -- {word} [FILE ...]' in result.stderr
    assert run("--", word, "numbers.txt", cwd=inputs).returncode == 1


def test_missing_query_is_a_usage_error() -> None:
    result = run()
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "bm25-snippet: the following arguments are required: QUERY (see --help)\n"


def test_short_options_are_the_long_ones(inputs: pathlib.Path) -> None:
    files = ["numbers.txt", "other.txt", "accented.txt"]
    pairs = [
        (["-w", "3", "-s", "2", "-k", "2", "-j", "2"], ["--window-size", "3", "--stride", "2", "--top", "2", "--jobs", "2"]),
        (["-l"], ["--files-with-matches"]),
        (["-L"], ["--files-without-match"]),
        (["-b"], ["--byte-offset"]),
        (["-w3", "-lb"], ["--window-size=3", "--files-with-matches", "--byte-offset"]),
    ]
    for short, long in pairs:
        a, b = run("seven", *files, *short, cwd=inputs), run("seven", *files, *long, cwd=inputs)
        assert (a.returncode, a.stdout, a.stderr) == (b.returncode, b.stdout, b.stderr), short
        assert a.returncode == 0 and a.stdout


def test_help_reads_as_a_synopsis_and_lists_the_library_languages() -> None:
    result = run("--help")
    assert result.returncode == 0
    assert result.stdout.startswith("usage: bm25-snippet [OPTION ...] QUERY [FILE ...]\n")
    help_text = " ".join(result.stdout.split())
    listed = help_text.split("one of: ")[1].split(" (default")[0]
    assert listed.split(", ") == list(bm25_snippet.LANGUAGES)
    for line in ["0 at least one input matched", "1 no input matched", "2 an input could not be read", "130 interrupted"]:
        assert line in help_text
    # Python 3.13 shows an option's value once ("-w, --window-size N"), 3.12 after each name.
    for short, long, value in [("-w", "--window-size", " N"), ("-s", "--stride", " N"), ("-k", "--top", " K"),
                               ("-j", "--jobs", " N"), ("-r", "--recursive", ""), ("-z", "--decompress", ""),
                               ("-l", "--files-with-matches", ""), ("-L", "--files-without-match", ""),
                               ("-q", "--quiet", ""), ("-b", "--byte-offset", "")]:  # fmt: skip
        assert re.search(f"{short}({value})?, {long}{value}", help_text), long
    for option in ["--color WHEN", "--encoding NAME", "--errors HOW", "--matches-only", "NO_COLOR"]:
        assert option in help_text


def test_top_prints_several_disjoint_passages_best_first(tmp_path: pathlib.Path) -> None:
    text = "apple banana. " * 3 + "filler words only here. " * 6 + "apple cherry banana apple. " + "more filler text. " * 4
    (tmp_path / "fruit.txt").write_text(text, encoding="utf-8")
    result = run("--json", "-k", "3", "-w", "4", "-s", "2", "apple banana", "fruit.txt", cwd=tmp_path)
    assert result.returncode == 0
    records = json_lines(result.stdout)
    expected = bm25_snippet.passages("apple banana", text, top_k=3, window_size=4, stride=2)
    assert [(r["start"], r["end"], r["score"]) for r in records] == [(p.start, p.end, p.score) for p in expected]
    assert len(records) > 1
    for record in records:
        assert record["passage"] == text[record["start"] : record["end"]]
        for start, end in record["matches"]:
            assert record["start"] <= start < end <= record["end"]
            assert text[start:end].lower() in {"apple", "banana"}
    text_output = run("-k", "3", "-w", "4", "-s", "2", "apple banana", "fruit.txt", cwd=tmp_path).stdout
    assert text_output.count("fruit.txt:") == len(records)


def test_a_passage_with_blank_lines_cannot_be_taken_for_the_separator(tmp_path: pathlib.Path) -> None:
    (tmp_path / "a.txt").write_text("first needle\n\n\nsecond part\n", encoding="utf-8")
    (tmp_path / "b.txt").write_text("another needle\n", encoding="utf-8")
    result = run("needle", "a.txt", "b.txt", cwd=tmp_path)
    assert result.returncode == 0
    # Records are split by an empty line; every passage line, a blank one too, is indented.
    records = result.stdout.split("\n\n")
    assert [record.splitlines()[0].split(":")[0] for record in records] == ["a.txt", "b.txt"]
    assert records[0].splitlines()[1:] == ["  first needle", "  ", "  ", "  second part", "  "]


@pytest.mark.parametrize(
    ("data", "options", "start", "byte_start", "line", "column"),
    [
        # Latin-1: one byte per character, so byte and character offsets agree.
        (b"Ol\xe9! caf\xe9 cr\xe8me\nthe needle here", ["--encoding", "latin-1"], 20, 20, 2, 5),
        # A byte-order mark is not part of the text, but it is part of the file's bytes.
        (b"\xef\xbb\xbfna\xc3\xafve\nneedle", [], 6, 10, 2, 1),
        # Replaced bytes: U+FFFD is one character, and byte offsets still count the file's bytes.
        (b"\xff\xfe bad \xe9\xe9\xe9 then needle", ["--errors", "replace"], 16, 16, 1, 17),
        (b"\xc3\xa9\xff\xc3\xa9 needle", ["--errors", "replace"], 4, 6, 1, 5),
        # Replaced bytes in a codec that cannot write the replacement character.
        (b"\x80 a needle", ["--encoding", "ascii", "--errors", "replace"], 4, 4, 1, 5),
        # A codec of two bytes per character, its byte-order mark included in the byte offsets.
        ("x\nneedle".encode("utf-16"), ["--encoding", "utf-16"], 2, 6, 2, 1),
    ],
)
def test_encodings_give_offsets_into_the_decoded_text(
    tmp_path: pathlib.Path, data: bytes, options: list[str], start: int, byte_start: int, line: int, column: int
) -> None:
    (tmp_path / "doc.txt").write_bytes(data)
    result = run("--json", "-b", "-w", "1", "needle", "doc.txt", *options, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    (record,) = json_lines(result.stdout)
    assert record["passage"] == "needle"
    assert (record["start"], record["byte_start"], record["line"], record["column"]) == (start, byte_start, line, column)
    bytes_per_letter = 2 if "utf-16" in options else 1
    assert record["byte_end"] == byte_start + len("needle") * bytes_per_letter
    text = run("-b", "-w", "1", "needle", "doc.txt", *options, cwd=tmp_path).stdout
    assert text.startswith(f"doc.txt:{line}:{column}: characters {start} to {start + 6}, bytes {byte_start} to {record['byte_end']}\n")


def test_latin1_without_the_encoding_is_an_error_and_with_it_a_match(tmp_path: pathlib.Path) -> None:
    (tmp_path / "latin1.txt").write_bytes("Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e".encode("latin-1"))  # "Cafe creme brulee", accented
    assert run("cr\u00e8me", "latin1.txt", cwd=tmp_path).returncode == 2
    result = run("--json", "cr\u00e8me", "latin1.txt", "--encoding", "latin-1", cwd=tmp_path)
    assert result.returncode == 0
    (record,) = json_lines(result.stdout)
    assert record["matches"] == [[5, 10]]
    assert record["passage"] == "Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e"


def test_recursive_search_skips_binary_files_and_links(tmp_path: pathlib.Path) -> None:
    (tmp_path / "docs" / "deep" / "deeper").mkdir(parents=True)
    (tmp_path / "docs" / "b.txt").write_text("needle here", encoding="utf-8")
    (tmp_path / "docs" / "a.txt").write_text("hay only", encoding="utf-8")
    (tmp_path / "docs" / "deep" / "c.txt").write_text("needle there", encoding="utf-8")
    (tmp_path / "docs" / "deep" / "deeper" / "d.txt").write_text("a needle", encoding="utf-8")
    (tmp_path / "docs" / "image.bin").write_bytes(b"needle\0\x01\x02")
    (tmp_path / "docs" / "loop").symlink_to(tmp_path / "docs")
    (tmp_path / "top.txt").write_text("needle at the top", encoding="utf-8")
    listed = run("-r", "-l", "needle", "docs", "top.txt", cwd=tmp_path)
    assert (listed.returncode, listed.stderr) == (0, "")
    assert listed.stdout.splitlines() == ["docs/b.txt", "docs/deep/c.txt", "docs/deep/deeper/d.txt", "top.txt"]
    implicit = run("-r", "-L", "needle", cwd=tmp_path / "docs")
    assert (implicit.returncode, implicit.stdout) == (0, "a.txt\n")
    # Without -r a directory is an input that cannot be read.
    assert run("needle", "docs", cwd=tmp_path).returncode == 2
    # Named on the command line, a file with a NUL byte is searched all the same.
    assert run("-l", "needle", "docs/image.bin", cwd=tmp_path).stdout == "docs/image.bin\n"


@pytest.mark.skipif(hasattr(__import__("os"), "geteuid") and __import__("os").geteuid() == 0,
                    reason="permissions do not stop the superuser")  # fmt: skip
def test_recursive_search_reports_unreadable_entries(tmp_path: pathlib.Path) -> None:
    (tmp_path / "locked").mkdir()
    (tmp_path / "secret.txt").write_text("needle", encoding="utf-8")
    (tmp_path / "open.txt").write_text("needle", encoding="utf-8")
    (tmp_path / "locked").chmod(0)
    (tmp_path / "secret.txt").chmod(0)
    try:
        result = run("-r", "-l", "needle", ".", cwd=tmp_path)
    finally:
        (tmp_path / "locked").chmod(0o755)
        (tmp_path / "secret.txt").chmod(0o644)
    assert (result.returncode, result.stdout) == (2, "./open.txt\n")
    assert result.stderr.splitlines() == ["bm25-snippet: ./secret.txt: permission denied", "bm25-snippet: ./locked: permission denied"]


def test_decompress_reads_gzip_and_leaves_other_files_alone(tmp_path: pathlib.Path) -> None:
    import gzip

    (tmp_path / "doc.txt.gz").write_bytes(gzip.compress(b"a needle in gzip"))
    (tmp_path / "plain.txt").write_bytes(b"a needle in plain text")
    (tmp_path / "broken.gz").write_bytes(gzip.compress(b"needle")[:12])
    result = run("-z", "--json", "needle", "doc.txt.gz", "plain.txt", "broken.gz", cwd=tmp_path)
    assert result.returncode == 2
    records = json_lines(result.stdout)
    assert [r.get("passage") for r in records[:2]] == ["a needle in gzip", "a needle in plain text"]
    assert records[2]["file"] == "broken.gz" and str(records[2]["error"]).startswith("not valid gzip data")
    stdin = run("-z", "-l", "needle", stdin=gzip.compress(b"needle from a pipe"))
    assert (stdin.returncode, stdin.stdout) == (0, "<stdin>\n")
    assert run("needle", "doc.txt.gz", cwd=tmp_path).returncode == 2  # not UTF-8 unless decompressed


@pytest.mark.parametrize(
    ("args", "environment", "colored"),
    [
        ([], {}, True),
        ([], {"NO_COLOR": "1"}, False),
        ([], {"NO_COLOR": ""}, True),  # set but empty does not count
        ([], {"TERM": "dumb"}, False),
        (["--color", "never"], {}, False),
        (["--color", "always"], {"NO_COLOR": "1"}, True),  # asked for in so many words
    ],
)
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="pseudo-terminals are tested on Linux")
def test_color_on_a_terminal(mix: pathlib.Path, args: list[str], environment: dict[str, str], colored: bool) -> None:
    status, shown = run_on_terminal(["needle haystack", "hit.txt", *args], cwd=mix, environment=environment)
    assert status == 0
    if colored:
        assert b"\x1b[1;31mneedle\x1b[m in a \x1b[1;31mhaystack\x1b[m" in shown
        assert b"\x1b[35mhit.txt\x1b[m" in shown
    else:
        assert b"\x1b[" not in shown
        assert b"needle in a haystack" in shown


def test_no_color_through_a_pipe_unless_asked(mix: pathlib.Path) -> None:
    assert "\x1b[" not in run("needle", "hit.txt", cwd=mix).stdout
    assert "\x1b[1;31mneedle\x1b[m" in run("--color", "always", "needle", "hit.txt", cwd=mix).stdout
    assert "\x1b[" not in run("--color", "always", "--json", "needle", "hit.txt", cwd=mix).stdout


def test_failures_end_in_one_line_not_a_traceback(mix: pathlib.Path) -> None:
    with open("/dev/full", "wb") as full:
        for args in [["needle", "hit.txt"], ["--json", "needle", "hit.txt"], ["--help"], ["--version"]]:
            completed = subprocess.run([str(run.script), *args], stdout=full, stderr=subprocess.PIPE, cwd=mix,
                                       timeout=120, check=False)  # fmt: skip
            assert (completed.returncode, completed.stderr) == (2, b"bm25-snippet: write error: No space left on device\n"), args
    bad_query = subprocess.run([str(run.script), b"caf\xe9", "hit.txt"], capture_output=True, cwd=mix, timeout=120, check=False)
    assert (bad_query.returncode, bad_query.stdout) == (2, b"")
    assert bad_query.stderr == b"bm25-snippet: the query is not valid UTF-8: byte 0xe9 at byte offset 3 (see --help)\n"


def test_a_file_name_that_is_not_utf8_is_written_as_given(tmp_path: pathlib.Path) -> None:
    name = b"caf\xe9.txt"
    (tmp_path / name.decode("utf-8", "surrogateescape")).write_text("needle", encoding="utf-8")
    listed = subprocess.run([str(run.script), "-l", "needle", name], capture_output=True, cwd=tmp_path, timeout=120, check=False)
    assert (listed.returncode, listed.stdout) == (0, name + b"\n")
    as_json = subprocess.run([str(run.script), "--json", "needle", name], capture_output=True, cwd=tmp_path, timeout=120, check=False)
    assert json.loads(as_json.stdout)["file"] == "caf\udce9.txt"  # the escape Python's own file names use


def test_runs_as_a_module_too(inputs: pathlib.Path) -> None:
    completed = subprocess.run(
        [sys.executable, "-m", "bm25_snippet_cli", "seven eight", "numbers.txt", *NARROW],
        capture_output=True, text=True, cwd=inputs, timeout=120, check=False, encoding="utf-8",
    )  # fmt: skip
    start = NUMBERS.index("seven")
    assert (completed.returncode, completed.stdout, completed.stderr) == (
        0, header("numbers.txt", NUMBERS, start, start + 11) + "  seven eight\n", "",
    )  # fmt: skip


def test_version_is_the_installed_distribution() -> None:
    result = run("--version")
    assert (result.returncode, result.stdout) == (0, f"bm25-snippet {metadata.version('bm25-snippet')}\n")
