#!/usr/bin/env bash
# Start-up benchmark: time from launch to the login dialog on screen, and the
# memory of the whole process tree (web engine included) a few seconds later;
# then, logged in automatically to the demo OA server, the memory with the
# frame shown (information page loaded) and hidden (page renderer given
# back), the CPU used while idle between checks with the frame hidden, and the
# CPU used while the tray icon blinks after a check found new messages.
#   tools/bench/startup.sh [--quick] [build-dir] [runs]
# --quick (or PINEWICK_BENCH_QUICK=1) skips the two long phases (60 s idle,
# then waiting for the timed check and 20 s of blinking); a full run takes
# about three minutes.
# Runs the client from a temporary copy with an empty config.ini on the
# current X display, or on a virtual one with trayer as the tray host when
# there is none (PINEWICK_BENCH_TRAYER=1 also starts trayer on the current
# display, for a desktop without a tray). Each run ends the client with
# SIGTERM. Figures: median and min/max over the runs; memory is the sum of
# the proportional set sizes of the client and its descendants.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
quick="${PINEWICK_BENCH_QUICK:-0}"
args=()
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$a") ;;
  esac
done
build="${args[0]:-$top/build}"
runs="${args[1]:-10}"
build="$(cd "$build" && pwd)"
. "$top/scripts/env.sh"

if [ -z "${DISPLAY:-}" ]; then
  export PINEWICK_BENCH_TRAYER="${PINEWICK_BENCH_TRAYER:-1}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work="$(mktemp -d /tmp/pinewick-bench.XXXXXX)"
started=()  # processes this script started, ended on exit
cleanup() {
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${started[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# The copy runs under a file name of its own: the client allows one running
# copy per file name, and this one must neither stop nor be stopped by a
# client, an end-to-end test or another benchmark running on the machine.
exe="$work/pinewick-bench-$$"
ln "$build/bin/pinewick" "$exe" 2>/dev/null || cp "$build/bin/pinewick" "$exe"
for f in flash.htm error.htm msg.wav pinewick-browser.so pinewick-browser pinewick-sound.so; do [ -f "$build/bin/$f" ] && cp "$build/bin/$f" "$work/"; done
hz=$(getconf CLK_TCK)

if [ "${PINEWICK_BENCH_TRAYER:-0}" = 1 ]; then
  trayer --edge bottom --align right --widthtype request --height 24 > /dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 50); do xdotool search --classname '^panel$' > /dev/null 2>&1 && break; sleep 0.1; done
fi

# A process and all its descendants.
tree_pids() {
  local pids=("$1") i=0 c
  while [ $i -lt ${#pids[@]} ]; do
    for c in $(cat /proc/${pids[$i]}/task/*/children 2>/dev/null); do pids+=("$c"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

# Memory of a process and all its descendants: the sum of their proportional
# set sizes (shared pages counted once across the tree), in MiB, and of their
# proportional anonymous and shared-memory pages (heaps, buffers), and the
# number of processes. A library page that other programs map too counts in
# part only, so the PSS of one run also depends on the other web engine
# programs running then (their number comes last); the anonymous part does
# not.
tree_pss() {
  local pids total=0 anon=0 p kb an others
  pids=($(tree_pids "$1"))
  for p in "${pids[@]}"; do
    read -r kb an < <(awk '/^Pss:/ {s = $2} /^Pss_(Anon|Shmem):/ {a += $2}
      END {print s + 0, a + 0}' /proc/$p/smaps_rollup 2>/dev/null || echo 0 0)
    total=$((total + ${kb:-0}))
    anon=$((anon + ${an:-0}))
  done
  others=$(grep -l libQt6WebEngineCore /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3 |
    grep -cvxF -f <(printf '%s\n' "${pids[@]}") || true)
  echo "$((total / 1024)) $((anon / 1024)) ${#pids[@]} $others"
}
others_seen=0
seen_others() { [ "$1" -le "$others_seen" ] || others_seen=$1; }

# CPU ticks used so far by a process tree: each process's own time plus that
# of its children it has reaped, so that a helper ending inside a measured
# span still counts.
tree_ticks() {
  local total=0 p line rest
  for p in $(tree_pids "$1"); do
    line=$(cat /proc/$p/stat 2>/dev/null) || continue
    rest=${line##*) }  # the fields after the command name
    set -- $rest
    total=$((total + ${12} + ${13} + ${14} + ${15}))
  done
  echo "$total"
}

tree_count() { local pids; pids=($(tree_pids "$1")); echo ${#pids[@]}; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Ticks over the span as a share of one core, in per cent.
percent() { awk -v t="$1" -v ms="$2" -v hz="$hz" 'BEGIN { printf "%.2f", t * 100000 / (hz * ms) }'; }

journal_lines() { wc -l < "$work/journal.txt" 2>/dev/null || echo 0; }

# Waits up to the given seconds for a journal line matching the pattern.
wait_journal() {
  local deadline=$(( $(date +%s) + $2 ))
  while ! grep -q "$1" "$work/journal.txt" 2>/dev/null; do
    if [ "$(date +%s)" -ge $deadline ] || ! kill -0 $pid 2>/dev/null; then
      echo "no journal line $1 within $2 s" >&2
      cat "$work/journal.txt" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.05
  done
}

# Starts the client and waits for a journal line matching the pattern; sets
# pid and elapsed (milliseconds from launch to that line).
launch_until() {
  rm -f "$work/journal.txt"
  local start
  start=$(date +%s%N)
  PINEWICK_JOURNAL="$work/journal.txt" "$exe" > /dev/null 2>&1 &
  pid=$!
  started+=($pid)
  local hit deadline=$((SECONDS + 60))
  while :; do
    hit=$(grep -m1 -e "$1" -e $'\tmsgbox\t' "$work/journal.txt" 2>/dev/null || true)
    # A message box instead (login failed, another copy running) waits for
    # a user: give up at once.
    if [[ -n "$hit" && "$hit" != *$'\tmsgbox\t'* ]]; then
      break
    elif [ -n "$hit" ] || ! kill -0 $pid 2>/dev/null || [ $SECONDS -gt $deadline ]; then
      echo "the client did not get to: $1" >&2
      cat "$work/journal.txt" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.001
  done
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
}

# Ends the client and forgets its id, which the system may give out again.
stop_client() {
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null || true
  local kept=() p
  for p in "${started[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
  started=("${kept[@]}")
}

# Hides the main frame as a user without a window manager can: focus it and
# choose 助手 > 退出 (Alt+F, X), which hides the frame unless REALQUIT is set.
hide_frame() {
  local wid tries
  # Picked by the UTF-8 title (_NET_WM_NAME): in a locale the system lacks,
  # the toolkit writes the legacy WM_NAME in the wrong character set, and
  # xdotool's search by name reads that one.
  wid=""
  for w in $(xdotool search --all --pid $pid --name . 2>/dev/null); do
    if [ "$(LC_ALL=C.UTF-8 xdotool getwindowname "$w")" = 协同松鸣 ]; then wid=$w; break; fi
  done
  [ -n "$wid" ] || { echo "the main frame was not found" >&2; exit 1; }
  for tries in 1 2 3; do
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key alt+f
    sleep 0.3
    xdotool key x
    for _ in $(seq 20); do
      LC_ALL=C.UTF-8 xwininfo -id "$wid" | grep -q 'IsUnMapped' && return 0
      sleep 0.1
    done
  done
  echo "the main frame did not hide" >&2
  exit 1
}

times=()
for run in $(seq "$runs"); do
  : > "$work/config.ini"
  launch_until $'\tdialog\t'
  times+=("$elapsed")
  if [ "$run" -eq "$runs" ]; then
    sleep 5  # let the web engine settle
    read -r mem mem_anon procs others < <(tree_pss $pid)
    seen_others $others
    cpu_before=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep 5
    cpu_after=$(awk '{print $14 + $15}' /proc/$pid/stat)
  fi
  stop_client
done

# Logged in: automatic login against the demo server on a free port. The
# server holds three unread messages, so every check finds new messages:
# the first one (frame shown) only plays the sound, the timed one two
# minutes later (frame hidden) starts the blinking.
interval=2
server_log="$work/server.log"
"$build/bin/pinewick-demo-server" --port 0 --initial-messages 3 --message-interval-seconds 0 \
  > "$server_log" 2>&1 &
server=$!
started+=($server)
for _ in $(seq 100); do grep -q '^listening' "$server_log" && break; sleep 0.05; done
port=$(sed -n 's/^listening [0-9.]*:\([0-9]*\).*/\1/p' "$server_log")
# "pass01" scrambled with the program's fixed key.
printf '[LOGININFO]\r\nUSERNAME=user01\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=%s\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=%s\r\nCONTEXT=oa\r\n[PINEWICK]\r\nINTERVAL=%s\r\n' \
  "$(cat "$here/pass01.scrambled")" "$port" "$interval" > "$work/config.ini"
launch_until $'\twindow\t协同松鸣'
login_ms=$elapsed
login_at=$(date +%s)
wait_journal $'\tdocument\thttp://' 30  # the information page, in the shown frame
sleep 5
read -r run_mem run_anon run_procs others < <(tree_pss $pid)
seen_others $others
run_cpu_before=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep 10
run_cpu_after=$(awk '{print $14 + $15}' /proc/$pid/stat)

# Hidden: the view gives back the page's renderer about a second later.
shown_count=$(tree_count $pid)
hide_frame
hidden_at=$(now_ms)
release_ms=none
for _ in $(seq 150); do
  if [ "$(tree_count $pid)" -lt "$shown_count" ]; then
    release_ms=$(( $(now_ms) - hidden_at ))
    break
  fi
  sleep 0.1
done
sleep 3
read -r hid_mem hid_anon hid_procs others < <(tree_pss $pid)
seen_others $others

if [ "$quick" != 1 ]; then
  # 60 s with nothing to do: the next check is due two minutes after login.
  lines_before=$(journal_lines)
  t0=$(now_ms); k0=$(tree_ticks $pid)
  sleep 60
  t1=$(now_ms); k1=$(tree_ticks $pid)
  idle_ticks=$((k1 - k0)); idle_ms=$((t1 - t0))
  idle_note=""
  [ "$(journal_lines)" -eq "$lines_before" ] || idle_note=" (the client did something meanwhile: see its journal)"

  # The timed check finds the messages and starts the blinking; its page
  # loads in the hidden view, whose renderer is given back again.
  wait_journal $'\ttray\tmodify 147' $(( interval * 60 - ($(date +%s) - login_at) + 30 ))
  for _ in $(seq 100); do [ "$(tree_count $pid)" -le "$hid_procs" ] && break; sleep 0.1; done
  sleep 2
  blinks_before=$(grep -c $'\ttray\tmodify 147' "$work/journal.txt")
  t0=$(now_ms); k0=$(tree_ticks $pid)
  sleep 20
  t1=$(now_ms); k1=$(tree_ticks $pid)
  blink_ticks=$((k1 - k0)); blink_ms=$((t1 - t0))
  blinks=$(( $(grep -c $'\ttray\tmodify 147' "$work/journal.txt") - blinks_before ))
  blink_procs=$(tree_count $pid)
fi
stop_client

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "launch to login dialog: median ${sorted[$(( runs / 2 ))]} ms (min ${sorted[0]}, max ${sorted[$(( runs - 1 ))]}) over $runs runs"
echo "process tree with the dialog open: ${mem} MiB PSS in ${procs} processes (${mem_anon} MiB of it anonymous)"
echo "CPU used in 5 s idle with the dialog open: $(( cpu_after - cpu_before )) ticks"
echo "launch to logged in (automatic login, main window shown): ${login_ms} ms"
echo "process tree logged in: ${run_mem} MiB PSS in ${run_procs} processes (${run_anon} MiB of it anonymous; frame shown, information page loaded)"
echo "CPU used in 10 s idle between checks (client process): $(( run_cpu_after - run_cpu_before )) ticks"
echo "process tree logged in, frame hidden: ${hid_mem} MiB PSS in ${hid_procs} processes (${hid_anon} MiB of it anonymous; renderer given back ${release_ms} ms after hiding)"
if [ "$quick" != 1 ]; then
  echo "CPU used in $(( idle_ms / 1000 )) s idle between checks, frame hidden (process tree): ${idle_ticks} ticks, $(percent $idle_ticks $idle_ms) % of one core${idle_note}"
  echo "CPU used in $(( blink_ms / 1000 )) s of blinking, frame hidden (process tree, ${blink_procs} processes): ${blink_ticks} ticks, $(percent $blink_ticks $blink_ms) % of one core (${blinks} blink ticks seen)"
else
  echo "CPU idle with the frame hidden and while blinking: skipped (--quick)"
fi
if [ "$others_seen" -gt 0 ]; then
  echo "note: up to ${others_seen} other processes with the web engine ran meanwhile; they share its pages, so the PSS figures are lower than alone (the anonymous parts are not)"
fi
