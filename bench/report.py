"""Assembles the one table of scripts/bench.sh from the runs' JSON files, then checks the targets.

    python3 bench/report.py RESULTS_DIR

RESULTS_DIR holds segmenter.json, analyze.json and select.json (Google Benchmark, --benchmark_format
=json), module.json (bench/bench_module.py) and sources.json (bench/language_corpus.py: where each
language's document comes from). Every figure is printed beside its peer from the
same run and the ratio between them; the targets follow, each marked met or not met.
"""

from __future__ import annotations

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_columns  # noqa: E402

LANGUAGES = ("english", "german", "russian", "japanese", "thai", "greek", "arabic", "hebrew", "hindi", "korean",
             "chinese")
# The languages segmented at least 20 times as fast as ICU; every other one at least 15 times.
FASTEST_SEGMENTED = ("english", "german", "japanese")
# The one-megabyte documents of the whole-call rows, and the floor of each in MB/s.
DOCUMENT_LANGUAGES = ("english", "german", "french", "spanish", "russian", "japanese", "chinese", "korean")
ENGLISH_CALL_FLOOR = 450
OTHER_CALL_FLOOR = 250
CALL_TO_SEGMENTER_FLOOR = 0.5
MB = 1e6


def load_benchmarks(path: Path) -> dict[str, dict]:
    if not path.exists():
        return {}
    data = json.loads(path.read_text(encoding="utf-8"))
    return {b["name"]: b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"
            and "error_occurred" not in b}


def rate(bench: dict[str, dict], name: str) -> float | None:
    b = bench.get(name)
    return b["bytes_per_second"] / MB if b and "bytes_per_second" in b else None


def fmt(value: float | None, unit: str = "", digits: int = 1) -> str:
    if value is None:
        return "n/a"
    return f"{value:,.{digits}f}{unit}"


def ratio(a: float | None, b: float | None) -> str:
    if a is None or b is None or b == 0:
        return "n/a"
    return f"{a / b:,.2f} x"


class Table:
    def __init__(self) -> None:
        self.rows: list[tuple[str, str, str, str]] = []

    def section(self, title: str) -> None:
        self.rows.append((title, "", "", ""))

    def row(self, what: str, value: str, peer: str = "", versus: str = "") -> None:
        self.rows.append(("  " + what, value, peer, versus))

    def print(self) -> None:
        header = ("Figure", "Value", "Peer (same run)", "Ratio")
        # Rows with a first column only (sections, notes) print as they are and set no width.
        columns = [header, *(r for r in self.rows if r[1] or r[2])]
        widths = [max(len(r[i]) for r in columns) for i in range(4)]
        line = "  ".join("-" * w for w in widths)
        print("  ".join(h.ljust(w) for h, w in zip(header, widths)))
        print(line)
        for r in self.rows:
            if not r[1] and not r[2]:
                print(r[0])
            else:
                print("  ".join(c.ljust(w) for c, w in zip(r, widths)))


def command_memory(path: Path, t: Table, targets: list[tuple[str, bool | None, str]]) -> None:
    """The command's peak memory with several jobs against one job (bench/bench_cli.py)."""
    if not path.exists():
        return
    cli = json.loads(path.read_text(encoding="utf-8"))
    files, one = cli["files"], cli["peak_rss"]["1"]
    many = cli["peak_rss"][str(files)]
    t.section(f"bm25-snippet over {files} files of {cli['file_bytes'] / MB:,.0f} MB (peak resident MB)")
    t.row(f"--jobs {files}", fmt(many / MB, digits=0), f"--jobs 1: {fmt(one / MB, digits=0)}", ratio(many, one))
    label = f"bm25-snippet --jobs {files} peaks <= 1.25 x --jobs 1 on files over half the bytes-in-flight budget"
    targets.append((label, None if cli["quick"] else many <= 1.25 * one, ratio(many, one)))


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(argv[1])
    segmenter = load_benchmarks(out / "segmenter.json")
    analyze = load_benchmarks(out / "analyze.json")
    select = load_benchmarks(out / "select.json")
    module = json.loads((out / "module.json").read_text(encoding="utf-8"))
    targets: list[tuple[str, bool | None, str]] = []
    t = Table()

    t.section("C++ word segmentation, bench/texts (MB/s)")
    for language in LANGUAGES:
        ours = rate(segmenter, f"BM_Segmenter/{language}")
        icu = rate(segmenter, f"BM_IcuWordBreak/{language}")
        scan = rate(segmenter, f"BM_ByteScan/{language}")
        t.row(f"{language}", fmt(ours, " MB/s"), f"ICU {fmt(icu, ' MB/s')}", ratio(ours, icu))
        t.row(f"{language}: plain byte scan", fmt(scan, " MB/s"), "segmenter", ratio(scan, ours))
    for language in LANGUAGES:
        ours, icu = rate(segmenter, f"BM_Segmenter/{language}"), rate(segmenter, f"BM_IcuWordBreak/{language}")
        floor = 20 if language in FASTEST_SEGMENTED else 15
        targets.append((f"segmentation >= {floor} x ICU's word-break iterator ({language})",
                        None if ours is None or icu is None else ours >= floor * icu, ratio(ours, icu)))

    t.section("C++ term filters (ns per term)")
    for name, label in (("BM_lowercase_ascii", "lowercase_term, ASCII words"),
                        ("BM_lowercase_latin1", "lowercase_term, Latin-1 words"),
                        ("BM_lowercase_cyrillic", "lowercase_term, Cyrillic words"),
                        ("BM_lowercase_cjk", "lowercase_term, CJK words"),
                        ("BM_is_stop_word/english", "is_stop_word, english"),
                        ("BM_is_stop_word/german", "is_stop_word, german"),
                        ("BM_is_stop_word/spanish", "is_stop_word, spanish")):
        b = analyze.get(name)
        value = b["time_per_term"] * 1e9 if b else None
        peer, versus = "", ""
        if name == "BM_is_stop_word/spanish" and "BM_unordered_set_baseline/spanish" in analyze:
            base = analyze["BM_unordered_set_baseline/spanish"]["time_per_term"] * 1e9
            peer, versus = f"std::unordered_set {fmt(base, ' ns')}", ratio(base, value)
        t.row(label, fmt(value, " ns"), peer, versus)

    t.section("C++ select_best_window, English prose, 3-word query, window 50, stride 10")
    for size in ("1mb", "10mb"):
        ours = rate(select, f"BM_SelectBestWindow/english_{size}")
        scan = rate(select, f"BM_ByteScan/english_{size}")
        t.row(f"{size.upper()} document", fmt(ours, " MB/s"), f"byte scan {fmt(scan, ' MB/s')}", ratio(scan, ours))
    sources = {}
    if (out / "sources.json").exists():
        sources = json.loads((out / "sources.json").read_text(encoding="utf-8"))
    sources.setdefault("english", "bench/corpus.py: licence texts and prose of /usr/share/doc")
    t.section("C++ select_best_window, 1 MB per language, 3-word query, window 50, stride 10")
    for language in DOCUMENT_LANGUAGES:
        ours = rate(select, f"BM_SelectBestWindow/{language}_1mb")
        alone = rate(select, f"BM_Segmenter/{language}_1mb")
        t.row(language, fmt(ours, " MB/s"), f"segmenter alone {fmt(alone, ' MB/s')}", ratio(ours, alone))
        t.row(f"  from {sources.get(language, 'n/a')}", "")
        floor = ENGLISH_CALL_FLOOR if language == "english" else OTHER_CALL_FLOOR
        targets.append((f"select_best_window on 1 MB of {language} >= {floor} MB/s",
                        None if ours is None else ours >= floor, fmt(ours, " MB/s")))
        if language == "english":
            targets.append((f"whole call on 1 MB of English >= {CALL_TO_SEGMENTER_FLOOR} x the segmenter alone",
                            None if ours is None or alone is None else ours >= CALL_TO_SEGMENTER_FLOOR * alone,
                            ratio(ours, alone)))
    t.section("C++ UTF-8 check of a column's row (columns/utf8_check), the same 1 MB documents")
    for language in DOCUMENT_LANGUAGES:
        check = rate(select, f"BM_Utf8Check/{language}_1mb")
        call = rate(select, f"BM_SelectBestWindow/{language}_1mb")
        t.row(language, fmt(check, " MB/s"), f"whole call {fmt(call, ' MB/s')}", ratio(check, call))
    memory = select.get("BM_SelectMemory/english_10mb/iterations:3")
    tokens = memory.get("source_tokens") if memory else None
    per_token = memory.get("bytes_per_token") if memory else None
    t.row("peak extra memory, 10 MB (counting allocator)", fmt(per_token, " B/token"),
          f"{fmt(tokens, ' tokens', 0)}")

    short = module["short"]
    sizes = module["sizes"]
    t.section(f"Python {module['python']}: the installed module")
    t.row(f"call on a {short['mean_bytes']:.0f}-byte content", fmt(short["module"] * 1e9, " ns"),
          f"itertools.chain(5 args) {fmt(short['builtin'] * 1e9, ' ns')}", ratio(short["module"], short["builtin"]))
    for name in ("10kb", "1mb", "10mb"):
        t.row(f"{name.upper()} document", fmt(sizes[name] / module["documents"][name] / MB, " MB/s"),
              f"{fmt(module['documents'][name] * 1e3, ' ms/call', 2)}")
    ws = module["window_sizes"]
    for size, seconds in ws.items():
        t.row(f"1MB, window_size {int(size):,}", fmt(sizes["1mb"] / seconds / MB, " MB/s"),
              "window_size 10", ratio(seconds, ws["10"]))
    singles = module.get("threads_single", {})
    for n, throughput in module["threads"].items():
        single = singles.get(n, module["threads"]["1"])
        t.row(f"1MB, {n} thread(s) at once", fmt(throughput / MB, " MB/s"),
              f"{n} x 1 thread ({fmt(single / MB, ' MB/s')})", ratio(throughput, int(n) * single))
    reference, reference_singles = module.get("threads_reference", {}), module.get("threads_reference_single", {})
    for n, throughput in reference.items():
        t.row(f"  machine reference: zlib.compress(1MB, 1), {n} thread(s)", fmt(throughput / MB, " MB/s"),
              f"{n} x 1 thread ({fmt(reference_singles[n] / MB, ' MB/s')})",
              ratio(throughput, int(n) * reference_singles[n]))
    rss = module.get("peak_memory_10mb")
    rss_per_token = rss / tokens if rss is not None and tokens else None
    t.row("peak extra memory of a call, 10 MB (resident set)", fmt(rss_per_token, " B/token"),
          f"{fmt(rss / 2**20 if rss is not None else None, ' MiB')}")

    small = module.get("small_calls")
    if small:
        t.section(f"Python: small calls (query '{module['query']}')")
        t.row(f"{small['sentence_words']}-word sentence, window_size 8, stride 2",
              fmt(small["sentence_window"] * 1e9, " ns"),
              f"default window (whole content) {fmt(small['sentence_whole'] * 1e9, ' ns')}",
              ratio(small["sentence_window"], small["sentence_whole"]))
        if "sentence_window_new_query" in small:
            t.row("  the same, a query other than the last", fmt(small["sentence_window_new_query"] * 1e9, " ns"),
                  "the same query again", ratio(small["sentence_window_new_query"], small["sentence_window"]))
        by_size = small["sizes"]
        one_mb_rate = by_size["1mb"]["bytes"] / by_size["1mb"]["seconds"] / MB
        for key, figures in by_size.items():
            if key == "1mb":
                continue
            speed = figures["bytes"] / figures["seconds"] / MB
            t.row(f"{figures['bytes']:,}-byte English prose", fmt(speed, " MB/s"),
                  f"1 MB document {fmt(one_mb_rate, ' MB/s')}", ratio(speed, one_mb_rate))
            if "seconds_new_query" in figures:
                other = figures["bytes"] / figures["seconds_new_query"] / MB
                t.row("  the same, a query other than the last", fmt(other, " MB/s"),
                      f"1 MB document {fmt(one_mb_rate, ' MB/s')}", ratio(other, one_mb_rate))
        two_kb = by_size["2048"]
        two_kb_rate = two_kb["bytes"] / two_kb["seconds"] / MB
        targets.append(("17-word sentence, window_size 8, stride 2 <= 1.0 us per call",
                        small["sentence_window"] <= 1.0e-6, f"{small['sentence_window'] * 1e9:,.0f} ns"))
        targets.append(("2 KB of English >= 0.75 x the MB/s of 1 MB", two_kb_rate >= 0.75 * one_mb_rate,
                        ratio(two_kb_rate, one_mb_rate)))

    long_queries = module.get("long_queries")
    if long_queries:
        t.section(f"Python: long queries, content {long_queries['short_content_bytes']:,} bytes of prose")
        prose = long_queries["prose"]
        t.row(f"prose query, {prose['bytes']:,} bytes", fmt(prose["as_query"] * 1e3, " ms", 2),
              f"same bytes as content {fmt(prose['as_content'] * 1e3, ' ms', 2)}",
              ratio(prose["as_query"], prose["as_content"]))
        distinct = long_queries["distinct"]
        for figures in distinct.values():
            t.row(f"{figures['words']:,} distinct words, {figures['bytes']:,} bytes",
                  fmt(figures["as_query"] / figures["words"] * 1e9, " ns/word"),
                  f"same bytes as content {fmt(figures['as_content'] * 1e3, ' ms', 2)}",
                  ratio(figures["as_query"], figures["as_content"]))
        memory = long_queries.get("peak_memory")
        per_word = memory / long_queries["memory_words"] if memory is not None else None
        t.row(f"peak extra memory, {long_queries['memory_words']:,} distinct words (resident set)",
              fmt(per_word, " B/word"), fmt(memory / 2**20 if memory is not None else None, " MiB"))
        mid = distinct["160000"]
        per_word_cost = {int(k): v["as_query"] / v["words"] for k, v in distinct.items()}
        smallest, largest = per_word_cost[min(per_word_cost)], per_word_cost[max(per_word_cost)]
        targets.append(("a prose query <= 3 x the same bytes as content", prose["as_query"] <= 3 * prose["as_content"],
                        ratio(prose["as_query"], prose["as_content"])))
        targets.append(("a query of distinct words <= 10 x the same bytes as content (160,000 words)",
                        mid["as_query"] <= 10 * mid["as_content"], ratio(mid["as_query"], mid["as_content"])))
        targets.append(("<= 64 bytes per distinct query term (1,000,000 words)",
                        None if per_word is None else per_word <= 64, fmt(per_word, " B/word")))
        spread = max(smallest, largest) / min(smallest, largest)
        targets.append(("cost per distinct word flat within 2 x from 5,000 to 1,000,000 words", spread <= 2,
                        f"{smallest * 1e9:,.0f} and {largest * 1e9:,.0f} ns/word, {spread:.2f} x"))

    peers = module["peers_1mb"]
    ours_1mb = module["documents"]["1mb"]
    if "columns" in module:
        bench_columns.report(t, targets, module["columns"], fmt, ratio)

    t.section("Peers on the same 1 MB document and query (Python, time per call)")
    t.row("_snippet.bm25_snippet_with_stride", fmt(ours_1mb * 1e3, " ms", 2))
    labels = {"pure_python": "pure Python (bench/pure_python_snippet.py)",
              "fts5": f"SQLite {module['sqlite']} FTS5 insert + snippet()", "tantivy": "tantivy SnippetGenerator"}
    for key, label in labels.items():
        if key in peers:
            t.row(label, fmt(peers[key] * 1e3, " ms", 2), "module", ratio(peers[key], ours_1mb))
        else:
            t.row(label, "not installed")
    t.print()

    fts5, pure = peers.get("fts5"), peers.get("pure_python")
    targets.append(("select_best_window on 1 MB >= 10 x SQLite FTS5", fts5 / ours_1mb >= 10, ratio(fts5, ours_1mb)))
    targets.append(("select_best_window on 1 MB >= 100 x pure Python", pure / ours_1mb >= 100, ratio(pure, ours_1mb)))
    targets.append(("a call on a 100-byte content <= 400 ns", short["module"] <= 400e-9,
                    f"{short['module'] * 1e9:.0f} ns, {ratio(short['module'], short['builtin'])} the built-in call"))
    targets.append(("window_size 10,000 costs <= 1.2 x window_size 10 on 1 MB", ws["10000"] <= 1.2 * ws["10"],
                    ratio(ws["10000"], ws["10"])))
    cores = module.get("cores") or 1
    for n, throughput in module["threads"].items():
        single = singles.get(n, module["threads"]["1"])
        if 1 < int(n) <= cores:
            figure = ratio(throughput, int(n) * single)
            if n in reference:
                figure += (f" (zlib.compress at the same moment: "
                           f"{ratio(reference[n], int(n) * reference_singles[n])})")
            targets.append((f"{n} threads >= 0.85 x {n} x one thread", throughput >= 0.85 * int(n) * single, figure))
    worst = max(v for v in (per_token, rss_per_token) if v is not None) if (per_token or rss_per_token) else None
    targets.append(("peak extra memory < 40 bytes per source token (10 MB)", None if worst is None else worst < 40,
                    f"{fmt(per_token, ' B/token')} allocated, {fmt(rss_per_token, ' B/token')} resident"))

    command_memory(out / "cli.json", t, targets)

    print("\nTargets")
    for label, met, figure in targets:
        verdict = "n/a" if met is None else ("met" if met else "NOT MET")
        print(f"  [{verdict:7}] {label}: {figure}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
