#!/bin/sh
# A day of checks in minutes: runs the soak test of the real client against
# the demo server for many check cycles (a check every 250 ms, the page
# loaded after each, the server away for 20 checks out of every 200) and
# prints what it measured after the first hundred checks and at the end.
#
#   tools/bench/soak.sh [build-dir] [checks]      (default build, 5000)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
checks=${2:-5000}

cmake --build "$build_dir" --target test_e2e_soak pinewick pinewick-demo-server >/dev/null
. "$source_dir/scripts/env.sh"
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}
cd "$build_dir/tests"
PINEWICK_SOAK_CYCLES=$checks run "$build_dir/bin/test_e2e_soak" 2>&1 |
    grep -E '^soak:|^\[  (PASSED|FAILED) |Failure|Expected|Which is|actual|leak|grows'
