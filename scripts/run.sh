#!/usr/bin/env bash
# Builds Pinewick, starts the bundled demo OA server on 127.0.0.1:7890 with
# context "oa" (the client's defaults) and runs the client against it.
# Extra arguments go to the demo server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
. scripts/env.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF > /dev/null
cmake --build build --target pinewick pinewick-demo-server pinewick-broker

log="$(mktemp /tmp/pinewick-demo-server.XXXXXX.log)"
build/bin/pinewick-demo-server "$@" > "$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q '^listening' "$log" && break; sleep 0.1; done
cat "$log"
echo "Log in with one of the demo users above. The client keeps its settings in build/bin/config.ini."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the client on a virtual X server (xvfb-run)."
  xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/pinewick
else
  build/bin/pinewick
fi
