#!/usr/bin/env bash
# The same start-up figures for a well-known tray notifier, the Debian package
# birdtray, to set beside ours: time from launch to its first window (at a
# first start, with an empty configuration, it asks whether to set itself
# up), the memory of its whole process tree a few seconds later, and the CPU
# it uses while idle.
#   tools/bench/peer.sh [--values] [--idle SECONDS] [runs]
# Each run starts it with HOME and XDG_CONFIG_HOME in a fresh temporary folder
# on the current X display (a virtual one with trayer as the tray host when
# there is none) and ends it with SIGTERM. Launch time: median and min/max
# over the runs (default 10); memory and CPU: from the last run, idle for
# SECONDS (default 60) after 5 s to settle. --values prints name=value lines
# for startup.sh instead of sentences; without birdtray it prints
# peer_missing=1 (install it with apt-get install birdtray).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
orig=("$@")
values=0
idle=60
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --values) values=1 ;;
    --idle) idle="$2"; shift ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$1") ;;
  esac
  shift
done
runs="${args[0]:-10}"

if ! command -v birdtray > /dev/null; then
  if [ "$values" = 1 ]; then echo peer_missing=1; else echo "birdtray is not installed (apt-get install birdtray)"; fi
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  export PEER_BENCH_TRAYER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${orig[@]}"
fi
. "$here/lib.sh"

bench_work pinewick-bench-peer

if [ "${PEER_BENCH_TRAYER:-0}" = 1 ]; then
  trayer --edge bottom --align right --widthtype request --height 24 > /dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 50); do xdotool search --classname '^panel$' > /dev/null 2>&1 && break; sleep 0.1; done
fi

# The first visible window of the process that is a window of its own, not
# its tray icon: wider or taller than any icon.
first_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
    if [ "$WIDTH" -gt 64 ] || [ "$HEIGHT" -gt 64 ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

times=()
title=""
for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/.config"
  start=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" birdtray > "$work/output.txt" 2>&1 &
  pid=$!
  started+=($pid)
  deadline=$((SECONDS + 30))
  until wid=$(first_window $pid); do
    if ! kill -0 $pid 2>/dev/null || [ $SECONDS -gt $deadline ]; then
      echo "birdtray showed no window" >&2
      cat "$work/output.txt" >&2
      exit 1
    fi
    sleep 0.01
  done
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
  if [ "$run" -eq "$runs" ]; then
    title=$(LC_ALL=C.UTF-8 xdotool getwindowname "$wid" 2>/dev/null || true)
    sleep 5
    read -r mem anon procs _ < <(tree_pss $pid)
    t0=$(now_ms); k0=$(tree_ticks $pid)
    sleep "$idle"
    t1=$(now_ms); k1=$(tree_ticks $pid)
    idle_ticks=$((k1 - k0)); idle_ms=$((t1 - t0))
  fi
  stop_started "$pid"
done

read -r median min max < <(median_min_max "${times[@]}")
if [ "$values" = 1 ]; then
  echo "peer_launch_ms=$median"
  echo "peer_launch_min=$min"
  echo "peer_launch_max=$max"
  echo "peer_runs=$runs"
  echo "peer_mem=$mem"
  echo "peer_anon=$anon"
  echo "peer_procs=$procs"
  echo "peer_idle_ticks=$idle_ticks"
  echo "peer_idle_ms=$idle_ms"
  echo "peer_idle_pct=$(percent $idle_ticks $idle_ms)"
  echo "peer_window=$title"
else
  echo "birdtray, launch to its first window (\"$title\"): median $median ms (min $min, max $max) over $runs runs"
  echo "birdtray process tree settled: ${mem} MiB PSS in ${procs} processes (${anon} MiB of it anonymous)"
  echo "birdtray CPU used in $(( idle_ms / 1000 )) s idle: ${idle_ticks} ticks, $(percent $idle_ticks $idle_ms) % of one core"
fi
