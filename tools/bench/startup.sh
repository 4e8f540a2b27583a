#!/usr/bin/env bash
# Start-up benchmark: time from launch to the login dialog on screen, and the
# memory of the whole process tree (web engine included) a few seconds later;
# then, logged in automatically to the demo OA server, the memory and the CPU
# used while idle between checks.
#   tools/bench/startup.sh [build-dir] [runs]
# Runs the client from a temporary copy with an empty config.ini on the
# current X display (or a virtual one when there is none). Each run ends by
# pressing Escape in the dialog. Figures: median and min/max over the runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$top/build}"
runs="${2:-10}"
. "$top/scripts/env.sh"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$runs"
fi

work="$(mktemp -d /tmp/pinewick-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
ln "$build/bin/pinewick" "$work/pinewick" 2>/dev/null || cp "$build/bin/pinewick" "$work/pinewick"
for f in flash.htm error.htm msg.wav; do [ -f "$build/bin/$f" ] && cp "$build/bin/$f" "$work/"; done

# Memory of a process and all its descendants: the sum of their proportional
# set sizes (shared pages counted once across the tree), in MiB.
tree_pss() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for c in $(cat /proc/${pids[$i]}/task/*/children 2>/dev/null); do pids+=("$c"); done
    i=$((i + 1))
  done
  local total=0
  for p in "${pids[@]}"; do
    local kb
    kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$((total / 1024)) ${#pids[@]}"
}

# Starts the client and waits for a journal line matching the pattern; sets
# pid and elapsed (milliseconds from launch to that line).
launch_until() {
  rm -f "$work/journal.txt"
  local start
  start=$(date +%s%N)
  PINEWICK_JOURNAL="$work/journal.txt" "$work/pinewick" > /dev/null 2>&1 &
  pid=$!
  while ! grep -q "$1" "$work/journal.txt" 2>/dev/null; do
    sleep 0.001
    if ! kill -0 $pid 2>/dev/null; then echo "the client ended before: $1" >&2; exit 1; fi
  done
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
}

times=()
for run in $(seq "$runs"); do
  : > "$work/config.ini"
  launch_until $'\tdialog\t'
  times+=("$elapsed")
  if [ "$run" -eq "$runs" ]; then
    sleep 5  # let the web engine settle
    read -r mem procs < <(tree_pss $pid)
    cpu_before=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep 5
    cpu_after=$(awk '{print $14 + $15}' /proc/$pid/stat)
  fi
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
done

# Logged in: automatic login against the demo server on a free port.
server_log="$work/server.log"
"$build/bin/pinewick-demo-server" --port 0 > "$server_log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^listening' "$server_log" && break; sleep 0.05; done
port=$(sed -n 's/^listening [0-9.]*:\([0-9]*\).*/\1/p' "$server_log")
# "pass01" scrambled with the program's fixed key.
printf '[LOGININFO]\r\nUSERNAME=user01\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=%s\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=%s\r\nCONTEXT=oa\r\n' \
  "$(cat "$(dirname "$0")/pass01.scrambled")" "$port" > "$work/config.ini"
launch_until $'\twindow\t协同松鸣'
login_ms=$elapsed
sleep 5
read -r run_mem run_procs < <(tree_pss $pid)
run_cpu_before=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep 10
run_cpu_after=$(awk '{print $14 + $15}' /proc/$pid/stat)
kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
kill $server 2>/dev/null; wait $server 2>/dev/null || true

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "launch to login dialog: median ${sorted[$(( runs / 2 ))]} ms (min ${sorted[0]}, max ${sorted[$(( runs - 1 ))]}) over $runs runs"
echo "process tree with the dialog open: ${mem} MiB PSS in ${procs} processes"
echo "CPU used in 5 s idle with the dialog open: $(( cpu_after - cpu_before )) ticks"
echo "launch to logged in (automatic login, main window shown): ${login_ms} ms"
echo "process tree logged in: ${run_mem} MiB PSS in ${run_procs} processes"
echo "CPU used in 10 s idle between checks (client process): $(( run_cpu_after - run_cpu_before )) ticks"
