"""Runs of the installed `bm25-snippet` command over many inputs: threads, progress, Ctrl-C.

The bound on bytes in flight is checked on the scheduler itself, with tasks that record what runs
beside them: from outside the process, only memory figures would show it, and those belong to the
benchmarks.
"""

from __future__ import annotations

import pathlib
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

from bm25_snippet_cli import schedule
from cli_helpers import SCRIPT, TerminalReader, run, run_on_terminal

linux_only = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="pseudo-terminals are tested on Linux")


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
    assert sequential.returncode == 2
    assert sequential.stdout.count("needle haystack") == len(names) - 1
    for jobs in ["2", "8"]:
        for extra in [[], ["--json"], ["-k", "2"]]:
            parallel = run(*args, *extra, "--jobs", jobs, cwd=tmp_path)
            reference = sequential if not extra else run(*args, *extra, cwd=tmp_path)
            assert (parallel.returncode, parallel.stdout, parallel.stderr) == (
                reference.returncode,
                reference.stdout,
                reference.stderr,
            ), f"--jobs {jobs} {extra}"


@linux_only
def test_progress_only_on_a_terminal_and_only_for_several_inputs(tmp_path: pathlib.Path) -> None:
    names = []
    for i in range(6):
        names.append(f"f{i}.txt")
        (tmp_path / names[-1]).write_text(f"text {i}", encoding="utf-8")
    status, shown = run_on_terminal(["text", *names], tmp_path, stream="stderr")
    assert status == 0
    assert b"\rbm25-snippet: 3/6 inputs" in shown
    assert shown.endswith(b"\r\x1b[K"), "the progress line is erased at the end"

    status, shown = run_on_terminal(["text", *names[:2]], tmp_path, stream="stderr")
    assert (status, shown) == (0, b"")
    piped = run("text", *names, cwd=tmp_path)
    assert (piped.returncode, piped.stderr) == (0, "")


@linux_only
def test_interrupt_stops_at_once_with_status_130_and_a_clean_line(tmp_path: pathlib.Path) -> None:
    # One file of a few MB named many times: hours of work in all if the interrupt were ignored.
    (tmp_path / "big.txt").write_text("lorem ipsum dolor sit amet " * 200_000 + "needle", encoding="utf-8")
    inputs = ["big.txt"] * 2_000
    for extra in [["--jobs", "4"], []]:
        reader = TerminalReader()
        process = subprocess.Popen([str(SCRIPT), "needle", *inputs, *extra], cwd=tmp_path, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=reader.terminal)  # fmt: skip
        reader.start()
        assert process.stdout is not None
        first = process.stdout.readline()  # the run is under way
        assert first.startswith(b"big.txt:")
        process.send_signal(signal.SIGINT)
        rest = process.stdout.read()
        status = process.wait(timeout=120)
        shown = reader.finish()
        assert status == 130, extra
        assert (first + rest).count(b"big.txt:") < len(inputs)
        assert b"Traceback" not in shown and b"KeyboardInterrupt" not in shown
        assert shown.endswith(b"\r\x1b[K"), "the progress line (and an echoed ^C) is erased"


def test_a_reader_that_goes_away_ends_the_command_silently(tmp_path: pathlib.Path) -> None:
    (tmp_path / "doc.txt").write_text("a needle\n", encoding="utf-8")
    process = subprocess.Popen([str(SCRIPT), "needle", *["doc.txt"] * 5_000], cwd=tmp_path, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)  # fmt: skip
    assert process.stdout is not None and process.stderr is not None
    assert process.stdout.readline().startswith(b"doc.txt:")
    process.stdout.close()  # as `| head -1` does
    status = process.wait(timeout=120)
    assert (status, process.stderr.read()) == (-signal.SIGPIPE, b"")


def test_bytes_in_flight_stay_within_the_budget() -> None:
    # Sizes on both sides of the budget, some alone larger than it: such a task must run alone.
    budget = 100
    generator = random.Random(7)
    sizes = [generator.choice([1, 10, 30, 60, 99, 100, 150]) for _ in range(300)]
    lock = threading.Lock()
    running: list[int] = []
    seen: list[tuple[int, ...]] = []

    def work(index: int) -> int:
        with lock:
            running.append(sizes[index])
            seen.append(tuple(running))
        time.sleep(0.0005)  # long enough for the others to start beside it
        with lock:
            running.remove(sizes[index])
        return index

    delivered: list[int] = []
    schedule.run_in_order(range(len(sizes)), work, sizes.__getitem__, lambda i: delivered.append(i) or True,
                          jobs=4, budget=budget)  # fmt: skip
    assert delivered == list(range(len(sizes)))
    assert max(len(together) for together in seen) > 1, "small tasks do run side by side"
    for together in seen:
        assert len(together) <= 4
        assert len(together) == 1 or sum(together) <= budget, together


def test_delivery_can_stop_the_run_early() -> None:
    started: list[int] = []
    schedule.run_in_order(range(1000), lambda i: started.append(i) or i, lambda i: 1, lambda i: i < 3,
                          jobs=3, budget=10)  # fmt: skip
    assert len(started) < 50
