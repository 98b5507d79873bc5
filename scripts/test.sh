#!/usr/bin/env bash
# The project's test command. On a fresh machine it installs what it needs (GoogleTest with apt-get,
# Python packages with pip into virtual environments under build/), checks the generated tables,
# builds and runs the C++ tests, builds and installs the module for Python 3.12 and 3.13 and runs
# the pytest suite against each installation. Ends with a one-line summary.
#
#   scripts/test.sh            everything, slow tests included
#   SNIPPET_SKIP_SLOW=1 scripts/test.sh   leave out the tests marked slow
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
started=$SECONDS
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

log() { printf '\n== %s\n' "$*"; }

# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"

PY312=$(find_python 3.12) || { echo "test.sh: Python 3.12 not found" >&2; exit 1; }
PY313=$(find_python 3.13) || { echo "test.sh: Python 3.13 not found" >&2; exit 1; }
missing=()
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v c++ >/dev/null 2>&1 || missing+=(g++)
apt_install "${missing[@]}"
ensure_cmake "$PY312" "$ROOT"

log "generated tables"
"$PY312" tools/generate_tables.py --check

log "C++ tests"
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest_log="$BUILD/cpp/ctest.log"
ctest --preset dev -j "$CMAKE_BUILD_PARALLEL_LEVEL" | tee "$ctest_log"
cpp_summary=$(grep -E 'tests passed' "$ctest_log" | tail -n 1)

pytest_args=(-q -p no:cacheprovider)
[ "${SNIPPET_SKIP_SLOW:-0}" = 1 ] && pytest_args+=(-m "not slow")
py_summaries=()
for python in "$PY312" "$PY313"; do
  version=$("$python" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')
  venv="$BUILD/venv-$version"
  log "Python $version: install and pytest"
  [ -x "$venv/bin/python" ] || "$python" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
  "$venv/bin/python" -m pip install -q ".[test]"
  result=$(cd "$ROOT" && "$venv/bin/python" -m pytest "${pytest_args[@]}" tests/python | show_and_pass | tail -n 1)
  py_summaries+=("Python $version: $result")
done

printf '\ntest.sh: PASS in %ds | C++: %s | %s | %s\n' "$((SECONDS - started))" "$cpp_summary" \
  "${py_summaries[0]}" "${py_summaries[1]}"
