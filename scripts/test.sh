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

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Locates a working interpreter of the given minor version: under pyenv, then on PATH. A pyenv shim
# on PATH may exist without being usable, so each candidate must actually run.
find_python() {
  local version=$1 candidate
  for candidate in "$HOME/.pyenv/versions/$version"*/bin/"python$version" "python$version" \
                   /usr/local/bin/"python$version" /usr/bin/"python$version"; do
    if command -v "$candidate" >/dev/null 2>&1 &&
       "$candidate" -c "import sys, venv; sys.exit(sys.version_info[:2] != tuple(map(int, '$version'.split('.'))))" 2>/dev/null; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

ensure_debian_packages() {
  local missing=()
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  command -v c++ >/dev/null 2>&1 || missing+=(g++)
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]} with apt-get"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

PY312=$(find_python 3.12) || { echo "test.sh: Python 3.12 not found" >&2; exit 1; }
PY313=$(find_python 3.13) || { echo "test.sh: Python 3.13 not found" >&2; exit 1; }
ensure_debian_packages

# A CMake of at least 3.26 comes from pip when the system one is older.
cmake_ok() {
  command -v cmake >/dev/null 2>&1 &&
    "$PY312" -c "import sys; v=tuple(map(int, sys.argv[1].split('.')[:2])); sys.exit(v < (3, 26))" \
      "$(cmake --version | head -n 1 | awk '{print $3}')"
}
if ! cmake_ok; then
  log "installing cmake with pip"
  "$PY312" -m venv "$BUILD/tools-venv"
  "$BUILD/tools-venv/bin/pip" install -q cmake ninja
  export PATH="$BUILD/tools-venv/bin:$PATH"
fi

log "generated tables"
"$PY312" tools/generate_tables.py --check

log "C++ tests"
cmake -S . -B "$BUILD/cpp" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNIPPET_BUILD_TESTS=ON -DSNIPPET_WERROR=ON >/dev/null
cmake --build "$BUILD/cpp"
ctest_log="$BUILD/cpp/ctest.log"
(cd "$BUILD/cpp" && ctest --output-on-failure -j "$CMAKE_BUILD_PARALLEL_LEVEL") | tee "$ctest_log"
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
  result=$(cd "$ROOT" && "$venv/bin/python" -m pytest "${pytest_args[@]}" tests/python | tee /dev/stderr | tail -n 1)
  py_summaries+=("Python $version: $result")
done

printf '\ntest.sh: PASS in %ds | C++: %s | %s | %s\n' "$((SECONDS - started))" "$cpp_summary" \
  "${py_summaries[0]}" "${py_summaries[1]}"
