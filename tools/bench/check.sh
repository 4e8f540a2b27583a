#!/usr/bin/env bash
# Runs the check benchmarks (pinewick-bench-check) with a real tray icon: on
# the current X display, or on a virtual one with trayer as the tray host when
# there is none (PINEWICK_BENCH_TRAYER=1 also starts trayer on the current
# display, for a desktop without a tray).
#   tools/bench/check.sh [build-dir] [benchmark options...]
# e.g. tools/bench/check.sh build-test --benchmark_repetitions=5
# The build folder (default build-test, as scripts/test.sh makes it) needs the
# tests on (-DBUILD_TESTING=ON) and Google Benchmark (libbenchmark-dev).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$top/build-test"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build="$1"
  shift
fi
build="$(cd "$build" && pwd)"
if [ ! -x "$build/bin/pinewick-bench-check" ]; then
  echo "no $build/bin/pinewick-bench-check: cmake --build $build --target pinewick-bench-check" >&2
  exit 1
fi
. "$top/scripts/env.sh"

if [ -z "${DISPLAY:-}" ]; then
  export PINEWICK_BENCH_TRAYER="${PINEWICK_BENCH_TRAYER:-1}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$@"
fi

trayer_pid=""
if [ "${PINEWICK_BENCH_TRAYER:-0}" = 1 ]; then
  trayer --edge bottom --align right --widthtype request --height 24 > /dev/null 2>&1 &
  trayer_pid=$!
  trap 'kill $trayer_pid 2>/dev/null; wait $trayer_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdotool search --classname '^panel$' > /dev/null 2>&1 && break; sleep 0.1; done
fi
# The web engine's graphics set-up dump, kept out of the figures.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
# Each cycle plays the new-message sound; without a sound device the sound
# library says so once per cycle.
"$build/bin/pinewick-bench-check" "$@" 2> >(grep -v '^No audio device detected$' >&2)
