"""The installed `bm25-snippet` command, run as users run it: a subprocess over real files.

Passages are checked against literal text where the winning window is obvious, and otherwise
against the module's own answer: the command's job is to read, call and report, not to score.
"""

from __future__ import annotations

import json
import os
import pathlib
import re
import subprocess
import sys
import sysconfig

import pytest

import _snippet

SCRIPT = pathlib.Path(sysconfig.get_path("scripts")) / "bm25-snippet"

NUMBERS = "one two three four five six seven eight nine ten\n"
# Two letters of two bytes each come before the words, so byte and character offsets differ.
ACCENTED = "\u00c7a va\u00e9. one two three four five six seven eight nine ten\n"  # "Ca vae." with U+00C7 and U+00E9
NARROW = ["--window-size", "2", "--stride", "1"]


def run(*args: str, stdin: bytes = b"", cwd: pathlib.Path | None = None) -> subprocess.CompletedProcess[str]:
    assert SCRIPT.exists(), f"the console script is not installed at {SCRIPT}"
    completed = subprocess.run(
        [str(SCRIPT), *args], input=stdin, capture_output=True, cwd=cwd, timeout=120, check=False
    )
    return subprocess.CompletedProcess(
        completed.args, completed.returncode, completed.stdout.decode("utf-8"), completed.stderr.decode("utf-8")
    )


def json_lines(text: str) -> list[dict[str, object]]:
    return [json.loads(line) for line in text.splitlines()]


@pytest.fixture
def inputs(tmp_path: pathlib.Path) -> pathlib.Path:
    """Good files around a missing one, a directory and one that is not UTF-8."""
    (tmp_path / "numbers.txt").write_text(NUMBERS, encoding="utf-8")
    (tmp_path / "accented.txt").write_text(ACCENTED, encoding="utf-8")
    (tmp_path / "folder").mkdir()
    (tmp_path / "latin1.txt").write_bytes(b"caf\xe9 seven eight")
    (tmp_path / "short.txt").write_text("  seven!\n", encoding="utf-8")
    return tmp_path


MIXED = ["numbers.txt", "missing.txt", "folder", "latin1.txt", "accented.txt", "short.txt"]


def test_text_output_reports_each_good_file_and_one_line_per_bad_one(inputs: pathlib.Path) -> None:
    result = run("Seven EIGHT", *MIXED, *NARROW, cwd=inputs)
    assert result.returncode == 1
    start = ACCENTED.index("seven")
    assert result.stdout == (
        f"numbers.txt: characters {NUMBERS.index('seven')} to {NUMBERS.index(' nine')}\nseven eight\n"
        f"\naccented.txt: characters {start} to {start + len('seven eight')}\nseven eight\n"
        # At most window_size words: the whole file, spaces and punctuation included.
        "\nshort.txt: characters 0 to 9\n  seven!\n\n"
    )
    assert result.stderr.splitlines() == [
        "bm25-snippet: missing.txt: no such file",
        "bm25-snippet: folder: is a directory",
        "bm25-snippet: latin1.txt: not valid UTF-8: byte 0xe9 at byte offset 3",
    ]


def test_json_output_has_one_object_per_input_in_order(inputs: pathlib.Path) -> None:
    result = run("--json", "seven eight", *MIXED, *NARROW, cwd=inputs)
    assert result.returncode == 1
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
        assert set(record) == {"file", "start", "end", "passage"}
        content = (inputs / str(record["file"])).read_text(encoding="utf-8")
        start, end = _snippet.bm25_snippet_with_stride("seven eight", content, 2, 1)
        assert (record["start"], record["end"], record["passage"]) == (start, end, content[start:end])
    assert len(result.stderr.splitlines()) == len(errors)


@pytest.mark.parametrize(
    ("data", "offset", "byte"),
    [
        (b"\xff", 0, 0xFF),  # never valid in UTF-8
        (b"ok caf\xc3\xa9 \x80 more", 9, 0x80),  # a continuation byte with no lead
        (b"word \xc0\xaf", 5, 0xC0),  # overlong encoding of "/"
        (b"x \xed\xa0\x80 y", 2, 0xED),  # an encoded surrogate
        (b"cut \xe2\x82", 4, 0xE2),  # truncated at the end of the file
    ],
)
def test_not_utf8_names_the_first_bad_byte(tmp_path: pathlib.Path, data: bytes, offset: int, byte: int) -> None:
    (tmp_path / "bad.txt").write_bytes(data)
    result = run("word", "bad.txt", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == f"bm25-snippet: bad.txt: not valid UTF-8: byte 0x{byte:02x} at byte offset {offset}\n"


def test_standard_input_when_no_file_or_dash(inputs: pathlib.Path) -> None:
    alone = run("--json", "seven eight", *NARROW, stdin=NUMBERS.encode())
    assert alone.returncode == 0
    start = NUMBERS.index("seven")
    assert json_lines(alone.stdout) == [{"file": "-", "start": start, "end": start + 11, "passage": "seven eight"}]

    among_files = run("seven eight", "short.txt", "-", *NARROW, stdin=ACCENTED.encode(), cwd=inputs)
    assert among_files.returncode == 0
    start = ACCENTED.index("seven")
    assert among_files.stdout.endswith(f"\n<stdin>: characters {start} to {start + 11}\nseven eight\n")

    bad = run("seven", stdin=b"seven \xfe")
    assert (bad.returncode, bad.stdout) == (1, "")
    assert bad.stderr == "bm25-snippet: <stdin>: not valid UTF-8: byte 0xfe at byte offset 6\n"


def test_empty_input_gives_an_empty_passage(tmp_path: pathlib.Path) -> None:
    (tmp_path / "empty.txt").write_bytes(b"")
    result = run("--json", "anything", "empty.txt", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, "")
    assert json_lines(result.stdout) == [{"file": "empty.txt", "start": 0, "end": 0, "passage": ""}]


SUPPORTED = (
    "danish, dutch, english, finnish, french, german, generic, hungarian, italian, norwegian, "
    "portuguese, russian, spanish, swedish"
)


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--window-size", "0"], "window_size must be greater than zero"),
        (["--window-size", "-3", "--stride", "0"], "window_size must be greater than zero"),
        (["--stride", "-1"], "stride must be greater than zero"),
        (["--language", "English"], f'unsupported language "English"; supported values: {SUPPORTED}'),
        (["--language", ""], f'unsupported language ""; supported values: {SUPPORTED}'),
        (["--window-size", "ten"], "argument --window-size: invalid int value: 'ten'"),
        (["--jobs", "0"], "argument --jobs: must be at least 1, got 0"),
        (["--jobs", "many"], "argument --jobs: invalid integer: 'many'"),
        (["--no-such-option"], "unrecognized arguments: --no-such-option"),
    ],
)
def test_bad_option_values_are_usage_errors_before_any_input_is_read(
    inputs: pathlib.Path, options: list[str], message: str
) -> None:
    result = run("seven", "numbers.txt", "missing.txt", *options, cwd=inputs)
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr == f"bm25-snippet: error: {message} (see --help)\n"


def test_window_size_out_of_range_is_reported_by_the_module() -> None:
    result = run("seven", "--window-size", str(2**63), stdin=NUMBERS.encode())
    assert result.returncode == 2
    assert result.stdout == ""
    assert re.fullmatch(r"bm25-snippet: error: .+ \(see --help\)\n", result.stderr)


def test_missing_query_is_a_usage_error() -> None:
    result = run()
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "bm25-snippet: error: the following arguments are required: QUERY (see --help)\n"


def test_help_lists_the_module_languages_and_the_exit_codes() -> None:
    with pytest.raises(ValueError) as raised:
        _snippet.bm25_snippet_with_stride("", "", language="?")
    module_languages = str(raised.value).split("supported values: ")[1].split(", ")
    result = run("--help")
    assert result.returncode == 0
    help_text = " ".join(result.stdout.split())
    listed = help_text.split("one of: ")[1].split(" (default")[0]
    assert listed.split(", ") == module_languages
    for line in ["0 every input was processed", "1 at least one input", "2 bad command line"]:
        assert line in help_text


def test_jobs_give_the_same_output_in_input_order(tmp_path: pathlib.Path) -> None:
    # A long first file finishes after the short ones behind it, so writing results as they come
    # would reorder them.
    words = [f"w{i}" for i in range(40_000)]
    (tmp_path / "long.txt").write_text(" ".join(words[:20_000] + ["needle", "haystack"] + words), encoding="utf-8")
    names = ["long.txt"]
    for i in range(12):
        name = f"f{i:02}.txt"
        (tmp_path / name).write_text(f"intro {i} " * (i + 3) + "needle haystack end", encoding="utf-8")
        names.append(name)
    names[5:5] = ["missing.txt"]
    names[9:9] = ["long.txt"]
    args = ["needle haystack", *names, "--window-size", "4", "--stride", "2"]
    sequential = run(*args, cwd=tmp_path)
    assert sequential.returncode == 1
    assert sequential.stdout.count("needle haystack") == len(names) - 1
    for jobs in ["2", "8"]:
        for extra in [[], ["--json"]]:
            parallel = run(*args, *extra, "--jobs", jobs, cwd=tmp_path)
            reference = sequential if not extra else run(*args, *extra, cwd=tmp_path)
            assert (parallel.returncode, parallel.stdout, parallel.stderr) == (
                reference.returncode,
                reference.stdout,
                reference.stderr,
            ), f"--jobs {jobs} {extra}"


def _stderr_through_terminal(args: list[str], cwd: pathlib.Path) -> tuple[int, bytes]:
    """Runs the command with standard error on a pseudo-terminal; returns its status and bytes."""
    controller, terminal = os.openpty()
    try:
        process = subprocess.Popen([str(SCRIPT), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=terminal)  # fmt: skip
        os.close(terminal)
        received = bytearray()
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal's far side closed: the process is done writing
                break
            if not chunk:
                break
            received += chunk
        return process.wait(timeout=120), bytes(received)
    finally:
        os.close(controller)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="pseudo-terminals are tested on Linux")
def test_progress_only_on_a_terminal_and_only_for_several_inputs(tmp_path: pathlib.Path) -> None:
    names = []
    for i in range(6):
        names.append(f"f{i}.txt")
        (tmp_path / names[-1]).write_text(f"text {i}", encoding="utf-8")
    status, shown = _stderr_through_terminal(["text", *names], tmp_path)
    assert status == 0
    assert b"\rbm25-snippet: 3/6 inputs" in shown
    assert shown.endswith(b"\r\x1b[K"), "the progress line is erased at the end"

    status, shown = _stderr_through_terminal(["text", *names[:2]], tmp_path)
    assert (status, shown) == (0, b"")
    piped = run("text", *names, cwd=tmp_path)
    assert (piped.returncode, piped.stderr) == (0, "")


def test_runs_as_a_module_too(inputs: pathlib.Path) -> None:
    completed = subprocess.run(
        [sys.executable, "-m", "bm25_snippet_cli", "seven eight", "numbers.txt", *NARROW],
        capture_output=True, text=True, cwd=inputs, timeout=120, check=False, encoding="utf-8",
    )  # fmt: skip
    assert (completed.returncode, completed.stdout, completed.stderr) == (
        0,
        f"numbers.txt: characters {NUMBERS.index('seven')} to {NUMBERS.index(' nine')}\nseven eight\n",
        "",
    )


def test_version_is_the_installed_distribution() -> None:
    from importlib import metadata

    result = run("--version")
    assert (result.returncode, result.stdout) == (0, f"bm25-snippet {metadata.version('bm25-snippet')}\n")
