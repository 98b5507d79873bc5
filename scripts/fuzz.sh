#!/usr/bin/env bash
# Runs every libFuzzer target under AddressSanitizer and UBSan, each from a fresh copy of its
# committed seed corpus (fuzz/corpus/<target>/), for the given number of seconds, all targets at
# once. Installs clang and its fuzzer runtime with apt-get when they are missing. Prints the
# executions per target and in total; fails when a target finds a crash, a leak or a broken
# invariant (the input is kept under build/fuzz/artifacts/).
#
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_PER_TARGET=${1:-60}
BUILD="$ROOT/build/fuzz"
started=$SECONDS
case "$SECONDS_PER_TARGET" in
  '' | *[!0-9]*) echo "fuzz.sh: the time per target must be a whole number of seconds" >&2; exit 2 ;;
esac

# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"
[ -x "$ROOT/build/tools-venv/bin/cmake" ] && export PATH="$ROOT/build/tools-venv/bin:$PATH"

# A link of an empty target with -fsanitize=fuzzer proves the runtime is there, whatever the
# package that ships it.
fuzzer_runtime_ok() {
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
  local status=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 || status=1
  rm -rf "$probe"
  return $status
}

command -v clang++ >/dev/null 2>&1 || apt_install clang
if ! fuzzer_runtime_ok; then
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  apt_install "libclang-rt-$major-dev"
  fuzzer_runtime_ok || { echo "fuzz.sh: clang++ cannot link -fsanitize=fuzzer" >&2; exit 1; }
fi
command -v ninja >/dev/null 2>&1 || apt_install ninja-build

# The preset builds the core with the coverage instrumentation too (fuzzer-no-link); without it
# libFuzzer would only see the edges of the target files and fly blind through the library.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=()
for source in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

rm -rf "$BUILD/corpus-run" "$BUILD/logs"
mkdir -p "$BUILD/corpus-run" "$BUILD/logs" "$BUILD/artifacts"
pids=()
for target in "${targets[@]}"; do
  work="$BUILD/corpus-run/$target"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$target" ] && cp -R "fuzz/corpus/$target/." "$work/"
  "$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 -timeout=25 \
    -artifact_prefix="$BUILD/artifacts/$target-" "$work" >"$BUILD/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
total=0
summary=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$BUILD/logs/$target.log" | tail -n 1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz.sh: $target FAILED (exit $status); the end of its log ($BUILD/logs/$target.log):" >&2
    tail -n 40 "$BUILD/logs/$target.log" >&2
    summary+=("$target FAILED after $runs runs")
  else
    summary+=("$target $runs runs")
  fi
  printf '%-28s %12s executions\n' "$target" "$runs"
done
printf '%-28s %12s executions\n' "total" "$total"

joined=$(printf ' | %s' "${summary[@]}")
if [ "$failed" -ne 0 ]; then
  printf '\nfuzz.sh: FAIL in %ds (%ss per target)%s | total %s runs\n' "$((SECONDS - started))" \
    "$SECONDS_PER_TARGET" "$joined" "$total"
  exit 1
fi
printf '\nfuzz.sh: PASS in %ds (%ss per target)%s | total %s runs\n' "$((SECONDS - started))" \
  "$SECONDS_PER_TARGET" "$joined" "$total"
