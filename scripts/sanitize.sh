#!/usr/bin/env bash
# The tests again, under AddressSanitizer and UBSan: the C++ tests with leak detection on, the C++
# tests under valgrind's memcheck, then the pytest suite against a module built with both
# sanitizers and installed into its own virtual environment. The interpreter itself is not
# instrumented, so the sanitizer runtime is preloaded, Python's own allocator is bypassed
# (PYTHONMALLOC=malloc, so that ASan sees every object) and leak detection is off for the
# interpreter (it never frees everything at exit). Any report fails the run. Ends with a one-line
# summary.
#
#   scripts/sanitize.sh             the C++ tests and the pytest suite without the slow tests
#   SNIPPET_SANITIZE_SLOW=1 scripts/sanitize.sh   the slow tests as well
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
started=$SECONDS
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

log() { printf '\n== %s\n' "$*"; }

# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"
PY312=$(find_python 3.12) || { echo "sanitize.sh: Python 3.12 not found" >&2; exit 1; }
ensure_cmake "$PY312" "$ROOT"

# halt_on_error for UBSan as well: the code is compiled with -fno-sanitize-recover, and a report
# that let the test go on would be lost in its output.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

log "C++ tests under ASan + UBSan (leak detection on)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest_log="$BUILD/sanitize-cpp/ctest.log"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  ctest --preset sanitize -j "$CMAKE_BUILD_PARALLEL_LEVEL" | tee "$ctest_log"
cpp_summary=$(grep -E 'tests passed' "$ctest_log" | tail -n 1)

# Memcheck sees what the sanitizers do not instrument, reads of bytes never written above all
# (ASan does not track them; MemorySanitizer would need an instrumented standard library). The
# optimised tests of scripts/test.sh, each binary under valgrind. The binaries run side by side,
# one a core: under valgrind the segmenter's tables of cases alone take several minutes, and one
# after the other the whole took a quarter of an hour.
log "C++ tests under valgrind memcheck"
command -v valgrind >/dev/null 2>&1 || apt_install valgrind
cmake --preset memcheck >/dev/null
cmake --build --preset memcheck
memcheck_logs="$BUILD/memcheck-cpp/logs"
rm -rf "$memcheck_logs" && mkdir -p "$memcheck_logs"
memcheck_binaries=("$BUILD"/memcheck-cpp/*_test)
# Each binary's output goes to its own log, printed whole when it fails.
printf '%s\0' "${memcheck_binaries[@]}" | xargs -0 -I{} -P "$CMAKE_BUILD_PARALLEL_LEVEL" sh -c '
  log="$2/$(basename "$1").log"
  if valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --quiet "$1" --gtest_brief=1 >"$log" 2>&1; then
    echo "memcheck clean: $(basename "$1")"
  else
    cat "$log"; echo "sanitize.sh: memcheck failed on $1" >&2; exit 1
  fi' sh {} "$memcheck_logs" ||
  { echo "sanitize.sh: memcheck failed" >&2; exit 1; }
memcheck_count=${#memcheck_binaries[@]}

log "pytest against a module built with ASan + UBSan"
venv="$BUILD/sanitize-venv"
[ -x "$venv/bin/python" ] || "$PY312" -m venv "$venv"
"$venv/bin/python" -m pip install -q --upgrade pip
# Its own build directory: the CMake cache keeps SNIPPET_SANITIZE, and the shared one would hand a
# sanitized module to the next ordinary install.
"$venv/bin/python" -m pip install -q ".[test]" -Ccmake.define.SNIPPET_SANITIZE=ON \
  -Cbuild-dir="$BUILD/sanitize-module" -Ccmake.build-type=RelWithDebInfo
asan_runtime=$(gcc -print-file-name=libasan.so)
[ -f "$asan_runtime" ] || { echo "sanitize.sh: no libasan.so from gcc ($asan_runtime)" >&2; exit 1; }
# The C++ runtime is preloaded too: the interpreter is a C program, and ASan resolves its C++
# exception interceptor (__cxa_throw) when it starts, so without libstdc++ already loaded the first
# exception a sanitized module throws, even one it catches itself, aborts the process.
cxx_runtime=$(g++ -print-file-name=libstdc++.so)
[ -f "$cxx_runtime" ] || { echo "sanitize.sh: no libstdc++.so from g++ ($cxx_runtime)" >&2; exit 1; }
# Found without importing it: the sanitized module loads only with the runtime preloaded.
"$venv/bin/python" - <<'EOF'
import importlib.util, pathlib
module = pathlib.Path(importlib.util.find_spec("_snippet").origin)
if b"__asan_init" not in module.read_bytes():
    raise SystemExit(f"sanitize.sh: {module} is not built with AddressSanitizer")
EOF
pytest_args=(-q -p no:cacheprovider)
[ "${SNIPPET_SANITIZE_SLOW:-0}" = 1 ] || pytest_args+=(-m "not slow")
pytest_log="$BUILD/sanitize-venv/pytest.log"
py_status=0
(cd "$ROOT" && LD_PRELOAD="$asan_runtime $cxx_runtime" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  "$venv/bin/python" -m pytest "${pytest_args[@]}" tests/python) 2>&1 | tee "$pytest_log" || py_status=$?
if grep -qE '^(==[0-9]+==ERROR: AddressSanitizer|.*runtime error: )' "$pytest_log"; then
  echo "sanitize.sh: a sanitizer report appeared in the pytest run ($pytest_log)" >&2
  exit 1
fi
[ "$py_status" -eq 0 ] || exit "$py_status"
py_summary=$(tail -n 1 "$pytest_log")

printf '\nsanitize.sh: PASS in %ds | C++ under ASan+UBSan: %s | memcheck: %d test binaries clean | pytest on a sanitized module: %s\n' \
  "$((SECONDS - started))" "$cpp_summary" "$memcheck_count" "$py_summary"
