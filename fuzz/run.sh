#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while on a copy of its seed
# corpus, with its dictionary:
#
#   fuzz/run.sh [--seconds N | --runs N] [target...]
#
# --seconds N  runs each target for N seconds (the default, 60)
# --runs N     runs each target for N inputs
# target       names from fuzz/corpus/ (all of them when none is given)
#
# BUILD_DIR (default build-fuzz) is the build folder, made with clang and
# the sanitizers. One line per target: executions, seconds, executions per
# second, coverage and corpus size (from the seeds to the end of the run)
# and crashes. An input that crashes, leaks, hangs or trips a sanitizer is
# kept in fuzz-findings/ and the exit status is 1.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-fuzz}
FINDINGS=$ROOT/fuzz-findings
limit=(-max_total_time=60)
targets=()

while [ $# -gt 0 ]; do
  case $1 in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$ROOT"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for t in "${targets[@]}"; do
  [ -d "$ROOT/fuzz/corpus/$t" ] || { echo "no fuzz target $t" >&2; exit 2; }
done

# The library is instrumented like the targets: the sanitizers, and the
# coverage libFuzzer steers by (fuzzer-no-link: no main of its own).
mkdir -p "$BUILD_DIR"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPINEWICK_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$ROOT/fuzz/coverage-ignore.txt" >"$BUILD_DIR/configure.log" 2>&1 ||
  { cat "$BUILD_DIR/configure.log" >&2; exit 2; }
cmake --build "$BUILD_DIR" --target "${targets[@]/#/fuzz_}" -- -j"$(nproc)" >"$BUILD_DIR/build.log" 2>&1 ||
  { tail -50 "$BUILD_DIR/build.log" >&2; exit 2; }

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
work=$BUILD_DIR/fuzz-work
mkdir -p "$FINDINGS"
failed=0

printf '%-12s %12s %8s %9s %11s %11s %8s\n' target executions seconds exec/s coverage corpus crashes
for t in "${targets[@]}"; do
  # The committed corpus stays as it is: the fuzzer grows a copy.
  rm -rf "${work:?}/$t"
  mkdir -p "$work/$t/corpus"
  cp "$ROOT/fuzz/corpus/$t"/* "$work/$t/corpus/" 2>/dev/null || true
  seeds=$(find "$work/$t/corpus" -type f | wc -l)
  # Its dictionary, and libFuzzer options of its own (one line in <target>.options).
  dict=()
  [ -f "$ROOT/fuzz/$t.dict" ] && dict=(-dict="$ROOT/fuzz/$t.dict")
  options=()
  if [ -f "$ROOT/fuzz/$t.options" ]; then read -r -a options <"$ROOT/fuzz/$t.options" || true; fi
  log=$work/$t/fuzz.log
  touch "$work/$t/started"
  start=$(date +%s%N)
  status=0
  "$BUILD_DIR/fuzz/fuzz_$t" "${limit[@]}" "${dict[@]}" "${options[@]}" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$FINDINGS/$t-" "$work/$t/corpus" >"$log" 2>&1 || status=$?
  seconds=$((($(date +%s%N) - start) / 1000000000))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # Coverage once the seeds are in, and at the end.
  cov="$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$log" | tail -1)->$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' "$log" | tail -1)"
  corpus=$(find "$work/$t/corpus" -type f | wc -l)
  crashes=$(find "$FINDINGS" -maxdepth 1 -name "$t-*" -newer "$work/$t/started" 2>/dev/null | wc -l)
  if [ "$status" -ne 0 ]; then
    failed=1
    [ "$crashes" -gt 0 ] || crashes=1
  fi
  printf '%-12s %12s %8s %9s %11s %11s %8s\n' "$t" "${runs:-?}" "$seconds" "${rate:-?}" \
    "${cov:-?}" "$seeds->$corpus" "$crashes"
  if [ "$status" -ne 0 ]; then
    echo "  $t failed (exit $status); its log: $log"
    grep -E -A1 'ERROR|check failed|runtime error' "$log" | head -6 | sed 's/^/  /'
    grep -o 'Test unit written to .*' "$log" | sed 's/^/  /' || true
  fi
done
exit $failed
