"""Peak memory of the `bm25-snippet` command with several jobs against one job, over big files.

    python bench/bench_cli.py OUT.json [--quick]

Three files, each larger than half the command's budget for bytes in flight, so that the budget
lets only one run at a time: `--jobs 3` must then peak near `--jobs 1`, not at three times it.
The peak is the child's maximum resident set size as the kernel reports it (wait4), the best of
two runs each; the files are made of the committed English texts repeated.
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys
import sysconfig
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent
SCRIPT = pathlib.Path(sysconfig.get_path("scripts")) / "bm25-snippet"
FILES = 3


def peak_rss_bytes(args: list[str]) -> int:
    process = subprocess.Popen([str(SCRIPT), *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0, 1):
        raise SystemExit(f"bench_cli.py: {args[:3]} ... exited with {process.returncode}")
    return usage.ru_maxrss * 1024  # kilobytes on Linux


def main(argv: list[str]) -> int:
    out = pathlib.Path(argv[1])
    quick = "--quick" in argv
    # Just over half of the 256 MiB budget, so two never fit together; a quarter of that when quick
    # (the figure then shows threads side by side, not the budget).
    size = (140 if not quick else 35) * 1024 * 1024
    english = "\n".join(p.read_text(encoding="utf-8") for p in [ROOT / "texts" / "english.txt"])
    with tempfile.TemporaryDirectory() as folder:
        names = []
        for index in range(FILES):
            path = pathlib.Path(folder) / f"big{index}.txt"
            with open(path, "w", encoding="utf-8") as stream:
                written = 0
                while written < size:
                    stream.write(english)
                    written += len(english)
            names.append(str(path))
        figures = {}
        for jobs in (1, FILES):
            figures[str(jobs)] = min(peak_rss_bytes(["install software", *names, "--jobs", str(jobs)]) for _ in range(2))
    result = {"file_bytes": size, "files": FILES, "quick": quick, "peak_rss": figures}
    out.write_text(json.dumps(result, indent=2), encoding="utf-8")
    print(f"bench_cli.py: peak RSS --jobs 1 {figures['1'] / 1e6:.0f} MB, --jobs {FILES} {figures[str(FILES)] / 1e6:.0f} MB",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
