#!/usr/bin/env bash
# The C++ tests on the code paths an x86-64 build does not take. Users on ARM servers and Apple
# machines build from the source distribution and get the portable lane of the segmenter (no
# SSE2) and possibly another byte order's assumptions; neither is exercised by scripts/test.sh.
#
#   1. the C++ tests built with SNIPPET_SCALAR_RUN_SCAN on this machine (the portable lane);
#   2. the C++ tests cross-compiled for aarch64 (Debian's g++-aarch64-linux-gnu) and run under
#      qemu-user, against a GoogleTest built from Debian's sources (/usr/src/googletest) with the
#      same cross compiler, so nothing but Debian packages is needed on a fresh machine.
#
#   scripts/portable_tests.sh            both
#   SNIPPET_SKIP_AARCH64=1 scripts/portable_tests.sh   the portable lane only
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
started=$SECONDS
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

log() { printf '\n== %s\n' "$*"; }

# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"
PY312=$(find_python 3.12) || { echo "portable_tests.sh: Python 3.12 not found" >&2; exit 1; }
missing=()
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
if [ "${SNIPPET_SKIP_AARCH64:-0}" != 1 ]; then
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || missing+=(g++-aarch64-linux-gnu)
  command -v qemu-aarch64 >/dev/null 2>&1 || missing+=(qemu-user)
fi
apt_install "${missing[@]}"
ensure_cmake "$PY312" "$ROOT"

log "C++ tests, portable lane (SNIPPET_SCALAR_RUN_SCAN)"
lane_started=$SECONDS
cmake --preset portable >/dev/null
cmake --build --preset portable
portable_summary=$(ctest --preset portable -j "$CMAKE_BUILD_PARALLEL_LEVEL" | show_and_pass |
  grep -E 'tests passed' | tail -n 1)
portable_seconds=$((SECONDS - lane_started))

aarch64_summary="skipped"
aarch64_seconds=0
if [ "${SNIPPET_SKIP_AARCH64:-0}" != 1 ]; then
  log "C++ tests cross-compiled for aarch64, run under qemu-user"
  lane_started=$SECONDS
  # The aarch64 preset finds this GoogleTest under build/aarch64-gtest; both use the same toolchain
  # file, whose emulator also runs GoogleTest's discovery of the tests at build time.
  gtest_prefix="$BUILD/aarch64-gtest"
  if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$BUILD/aarch64-gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      --toolchain "$ROOT/cmake/aarch64-linux-gnu.cmake" -DBUILD_GMOCK=OFF \
      -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
    cmake --build "$BUILD/aarch64-gtest-build" >/dev/null
    cmake --install "$BUILD/aarch64-gtest-build" >/dev/null
  fi
  cmake --preset aarch64 >/dev/null
  cmake --build --preset aarch64
  aarch64_summary=$(ctest --preset aarch64 -j "$CMAKE_BUILD_PARALLEL_LEVEL" | show_and_pass |
    grep -E 'tests passed' | tail -n 1)
  aarch64_seconds=$((SECONDS - lane_started))
fi

printf '\nportable_tests.sh: PASS in %ds | portable lane (%ds): %s | aarch64 under qemu (%ds): %s\n' \
  "$((SECONDS - started))" "$portable_seconds" "$portable_summary" "$aarch64_seconds" "$aarch64_summary"
