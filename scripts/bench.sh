#!/usr/bin/env bash
# The project's benchmark command. Installs what it needs on a fresh machine (Google Benchmark and
# ICU with apt-get, the module and the tantivy peer with pip into build/bench-venv), builds the C++
# benchmarks in build/bench, assembles the large English documents from the machine's installed
# documentation (bench/corpus.py) and the one-megabyte documents of seven other languages from
# Debian's translated manual pages and catalogues, downloaded with apt-get into build/bench/debs
# (bench/language_corpus.py), runs the C++ and Python benchmarks with their peers in one go
# and prints one table, ending with the performance targets and whether each is met; then the
# passage functions of the companion package beside the function, with their own targets.
#
#   scripts/bench.sh            the full run (a few minutes)
#   SNIPPET_BENCH_QUICK=1 scripts/bench.sh   shorter timings, for trying the script itself
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build/bench"
RESULTS="$BUILD/results"
VENV="$ROOT/build/bench-venv"
QUICK=${SNIPPET_BENCH_QUICK:-0}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

log() { printf '== %s\n' "$*" >&2; }

# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"

PY312=$(find_python 3.12) || { echo "bench.sh: Python 3.12 not found" >&2; exit 1; }
missing=()
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
[ -f /usr/include/unicode/ubrk.h ] || missing+=(libicu-dev)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v c++ >/dev/null 2>&1 || missing+=(g++)
apt_install "${missing[@]}"
ensure_cmake "$PY312" "$ROOT"

log "building the C++ benchmarks in build/bench"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

log "installing the module and the peers into build/bench-venv"
[ -x "$VENV/bin/python" ] || "$PY312" -m venv "$VENV"
"$VENV/bin/python" -m pip install -q --upgrade pip >/dev/null
"$VENV/bin/python" -m pip install -q . --config-settings=build-dir="$ROOT/build/bench-skbuild" >/dev/null
"$VENV/bin/python" -m pip install -q tantivy >/dev/null 2>&1 || log "tantivy did not install; its row is left out"
# The columns' rows read pyarrow arrays.
"$VENV/bin/python" -m pip install -q pyarrow >/dev/null

log "assembling the English documents from the installed documentation"
mkdir -p "$RESULTS"
"$VENV/bin/python" bench/corpus.py "$BUILD/corpus" >&2
log "assembling the documents in other languages from Debian's translated documentation"
# apt-get download needs the package lists, which a fresh image may not have fetched yet.
compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null || as_root apt-get update -qq
"$VENV/bin/python" bench/language_corpus.py "$BUILD/corpus" "$BUILD/debs" >&2
cp "$BUILD/corpus/sources.json" "$RESULTS/sources.json"

min_time=1
[ "$QUICK" = 1 ] && min_time=0.1
run_cpp() {
  local name=$1 out=$2
  shift 2
  log "running $name"
  SNIPPET_BENCH_CORPUS="$BUILD/corpus" "$BUILD/$name" --benchmark_format=json \
    --benchmark_min_time="$min_time" "$@" >"$RESULTS/$out" 2>/dev/null
}
run_cpp segmenter_bench segmenter.json
run_cpp analyze_bench analyze.json --benchmark_min_time=0.2
run_cpp select_bench select.json

log "running the Python benchmark and its peers"
quick_flag=()
[ "$QUICK" = 1 ] && quick_flag=(--quick)
"$VENV/bin/python" bench/bench_module.py "$BUILD/corpus" "$RESULTS/module.json" "${quick_flag[@]}"
log "running the command's memory benchmark (--jobs over big files)"
"$VENV/bin/python" bench/bench_cli.py "$RESULTS/cli.json" "${quick_flag[@]}"

echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
"$VENV/bin/python" bench/report.py "$RESULTS"
"$VENV/bin/python" bench/bench_passages.py "$BUILD/corpus" "${quick_flag[@]}"
