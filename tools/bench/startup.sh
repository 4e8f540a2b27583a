#!/usr/bin/env bash
# Start-up benchmark: time from launch to the login dialog on screen, and the
# memory of the whole process tree (web engine included) a few seconds later;
# then, logged in automatically to the demo OA server, the memory with the
# frame shown (information page loaded) and hidden (page renderer given
# back), where the client's own memory goes (its mappings by PSS), the CPU
# used while idle between checks with the frame hidden, the CPU, memory and
# processes of three timed checks with the frame hidden, the CPU used while the
# tray icon blinks after those checks found new messages, and the time from a
# double click on the tray icon to the frame on screen and to its live page.
# Last, the same start-up figures for a well-known tray notifier (peer.sh),
# and a table of both side by side.
#   tools/bench/startup.sh [--quick] [build-dir] [runs]
# --quick (or PINEWICK_BENCH_QUICK=1) shortens the long phases: the timed
# checks come a minute apart instead of two, and the idle and blinking spans
# are 10 s and 5 s instead of 60 s and 20 s; a quick run takes about five
# minutes, a full one about nine. PINEWICK_BENCH_SMAPS=file keeps
# the client's whole list of mappings by PSS (KiB), frame hidden, in file,
# and those of each process of the tree with the frame shown in file.shown.
# PINEWICK_BENCH_PERF=file records each timed check's span with perf (the
# whole machine, call graphs) in file.1, file.2, ...: where its CPU goes
# (perf report -i file.1 --sort pid,dso); the figures of such a run are not
# comparable.
# Runs the client from a temporary copy with an empty config.ini on the
# current X display, or on a virtual one with trayer as the tray host when
# there is none (PINEWICK_BENCH_TRAYER=1 also starts trayer on the current
# display, for a desktop without a tray; the double click needs trayer).
# Each run ends the client with SIGTERM. Figures: median and min/max over the
# runs; memory is the sum of the proportional set sizes of the client and its
# descendants.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
quick="${PINEWICK_BENCH_QUICK:-0}"
args=()
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    -h | --help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$a") ;;
  esac
done
build="${args[0]:-$top/build}"
runs="${args[1]:-10}"
build="$(cd "$build" && pwd)"
. "$top/scripts/env.sh"
if [ "$quick" = 1 ]; then
  interval=1 idle_span=10 blink_span=5
else
  interval=2 idle_span=60 blink_span=20
fi

if [ -z "${DISPLAY:-}" ]; then
  export PINEWICK_BENCH_TRAYER="${PINEWICK_BENCH_TRAYER:-1}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

. "$here/lib.sh"
bench_work pinewick-bench
# The copy runs under a file name of its own: the client allows one running
# copy per file name, and this one must neither stop nor be stopped by a
# client, an end-to-end test or another benchmark running on the machine.
exe="$work/pinewick-bench-$$"
ln "$build/bin/pinewick" "$exe" 2>/dev/null || cp "$build/bin/pinewick" "$exe"
for f in flash.htm error.htm msg.wav pinewick-browser.so pinewick-browser pinewick-sound; do [ -f "$build/bin/$f" ] && cp "$build/bin/$f" "$work/"; done

if [ "${PINEWICK_BENCH_TRAYER:-0}" = 1 ]; then
  trayer --edge bottom --align right --widthtype request --height 24 > /dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 50); do xdotool search --classname '^panel$' > /dev/null 2>&1 && break; sleep 0.1; done
fi

others_seen=0
seen_others() { [ "$1" -le "$others_seen" ] || others_seen=$1; }

journal_lines() { wc -l < "$work/journal.txt" 2>/dev/null || echo 0; }

# Waits up to the given seconds for a journal line matching the pattern.
wait_journal() {
  local deadline=$(( $EPOCHSECONDS + $2 ))
  while ! grep -q "$1" "$work/journal.txt" 2>/dev/null; do
    if [ "$EPOCHSECONDS" -ge $deadline ] || ! kill -0 $pid 2>/dev/null; then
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
  start=${EPOCHREALTIME/./}
  PINEWICK_JOURNAL="$work/journal.txt" "$exe" > /dev/null 2>&1 &
  pid=$!
  started+=($pid)
  # The journal is read as it grows, by the shell itself: a program started
  # every millisecond to look would slow the start it times.
  local hit="" line rest="" fd="" deadline=$((SECONDS + 60))
  while :; do
    if [ -z "$fd" ] && [ -e "$work/journal.txt" ]; then exec {fd}< "$work/journal.txt"; fi
    if [ -n "$fd" ]; then
      while IFS= read -r -u $fd line; do
        line=$rest$line rest=""
        if [[ $line == *"$1"* || $line == *$'\tmsgbox\t'* ]]; then hit=$line; break; fi
      done
      [ -n "$hit" ] || rest+=$line
    fi
    # A message box instead (login failed, another copy running) waits for
    # a user: give up at once.
    if [[ -n "$hit" && "$hit" != *$'\tmsgbox\t'* ]]; then
      break
    elif [ -n "$hit" ] || ! kill -0 $pid 2>/dev/null || [ $SECONDS -gt $deadline ]; then
      echo "the client did not get to: $1" >&2
      cat "$work/journal.txt" >&2 2>/dev/null || true
      exit 1
    fi
    nap 0.001
  done
  local end=${EPOCHREALTIME/./}
  elapsed=$(( (end - start) / 1000 ))
  exec {fd}<&-
}

# Ends the client and forgets its id, which the system may give out again.
stop_client() { stop_started "$pid"; }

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
  frame_wid=$wid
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
# the first one (frame shown) only plays the sound, the timed one `interval`
# minutes later (frame hidden) starts the blinking.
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
login_at=$EPOCHSECONDS
wait_journal $'\tdocument\thttp://' 30  # the information page, in the shown frame
sleep 5
read -r run_mem run_anon run_procs others < <(tree_pss $pid)
seen_others $others
if [ -n "${PINEWICK_BENCH_SMAPS:-}" ]; then
  for p in $(tree_pids $pid); do
    echo "== $p $(tr '\0' ' ' < /proc/$p/cmdline | cut -c1-120)"
    mappings_by_pss $p
  done > "$PINEWICK_BENCH_SMAPS.shown"
fi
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
# The journal's documents so far, into docs_seen, read as the journal grows
# (not in a subshell: the count would stay there).
exec {journal_fd}< "$work/journal.txt"
docs_seen=0 journal_rest=""
count_documents() {
  local line
  while IFS= read -r -u $journal_fd line; do
    line=$journal_rest$line journal_rest=""
    [[ $line == *$'\tdocument\t'* ]] && docs_seen=$((docs_seen + 1))
  done
  # A line still being written: its start, for the next call.
  journal_rest+=$line
}
count_documents
docs_hidden=$docs_seen

# Where the client's own memory goes, frame hidden: its mappings' PSS summed
# by file name (anonymous ones as "anon"), the 15 largest, then the heap and
# the anonymous mappings when they are not among them.
own_pss=$(awk '/^Pss:/ {print int($2 / 1024)}' /proc/$pid/smaps_rollup)
mappings_by_pss $pid > "$work/smaps.txt"
[ -n "${PINEWICK_BENCH_SMAPS:-}" ] && cp "$work/smaps.txt" "$PINEWICK_BENCH_SMAPS"
smaps_top=$({ head -15 "$work/smaps.txt"; grep -E $'\t(\\[heap\\]|anon)$' "$work/smaps.txt"; } |
  awk -F'\t' '!seen[$2]++ { printf "  %7.2f MiB  %s\n", $1 / 1024, $2 }')

# Idle with nothing to do: the timed check is due `interval` minutes after
# login.
lines_before=$(journal_lines)
t0=$(now_ms); k0=$(tree_ticks $pid)
sleep "$idle_span"
t1=$(now_ms); k1=$(tree_ticks $pid)
idle_ticks=$((k1 - k0)); idle_ms=$((t1 - t0))
idle_note=""
[ "$(journal_lines)" -eq "$lines_before" ] || idle_note=" (the client did something meanwhile: see its journal)"

# Timed checks with the frame hidden, `cycles` in a row `interval` minutes
# apart: the CPU of each from 3 s before it is due until the client is back
# to one process (or 10 s after the check's page has loaded in the hidden
# view), counting the helpers that ended meanwhile; the median is the figure
# (one cycle's CPU varies with the machine's other work). Then the memory
# and processes 5 s after the last.
# A helper whose parent ends before it (the web engine's own helper when the
# browser process ends first) leaves the tree without being reaped inside it,
# and its CPU never comes back to the client's reaped time: such helpers are
# followed from samples taken every 50 ms (their CPU counted as last seen),
# and count as the client's processes while they live. The sampling starts
# no process (see lib.sh).
cycles=3
declare -A tracked=() last_ticks=() orphan=()
# Sets family (the client's tree and its live orphaned helpers).
sample_family() {
  local p tree state ticks
  tree_into $pid
  family=("${tree[@]}")
  local in_tree=" ${tree[*]} "
  for p in "${tree[@]}"; do [ "$p" = "$pid" ] || tracked[$p]=1; done
  for p in "${!tracked[@]}"; do
    if ticks_of $p; then
      last_ticks[$p]=$ticks
      if [[ $in_tree != *" $p "* ]]; then
        orphan[$p]=1
        [ "$state" = Z ] || family+=($p)
      fi
    else
      unset "tracked[$p]"
    fi
  done
}
family_ticks() {
  local total=0 p tree state ticks
  tree_into $pid
  for p in "${tree[@]}"; do ticks_of $p && total=$((total + ticks)); done
  local in_tree=" ${tree[*]} "
  for p in "${!orphan[@]}"; do
    [[ $in_tree == *" $p "* ]] || total=$((total + ${last_ticks[$p]}))
  done
  echo $total
}
cycle_all=() cycle_orphans=0 cycle_note="" cycle_ends=""
for c in $(seq $cycles); do
  due=$(( login_at + c * interval * 60 ))
  [ "$EPOCHSECONDS" -ge $(( due - 3 )) ] || sleep $(( due - 3 - $EPOCHSECONDS ))
  count_documents
  docs_before=$docs_seen
  [ "$docs_before" -le "$docs_hidden" ] ||
    cycle_note=" (a page loaded before a span began: a check may have come early)"
  docs_hidden=$docs_before
  tracked=() last_ticks=() orphan=()
  sample_family
  if [ -n "${PINEWICK_BENCH_PERF:-}" ]; then
    perf record -a -g -o "$PINEWICK_BENCH_PERF.$c" > "$work/perf.log" 2>&1 &
    perf_pid=$!
  fi
  t0=$(now_ms); k0=$(tree_ticks $pid)
  deadline=$(( $EPOCHSECONDS + 60 ))
  while count_documents && [ "$docs_seen" -le "$docs_before" ]; do
    if [ "$EPOCHSECONDS" -ge $deadline ] || ! kill -0 $pid 2>/dev/null; then
      echo "timed check $c loaded no page" >&2
      cat "$work/journal.txt" >&2
      exit 1
    fi
    sample_family
    nap 0.05
  done
  docs_hidden=$docs_seen
  doc_ms=$(now_ms)
  cycle_end="10 s after its page"
  while [ $(( $(now_ms) - doc_ms )) -lt 10000 ]; do
    sample_family
    if [ ${#family[@]} -eq 1 ]; then cycle_end="back to one process"; break; fi
    nap 0.05
  done
  sample_family
  t1=$(now_ms); k1=$(family_ticks)
  if [ -n "${PINEWICK_BENCH_PERF:-}" ]; then kill -INT $perf_pid; wait $perf_pid || true; fi
  cycle_all+=($(awk -v t=$((k1 - k0)) -v hz=$hz 'BEGIN { printf "%.2f", t / hz }'))
  cycle_orphans=$((cycle_orphans + ${#orphan[@]}))
  cycle_ends+="${cycle_ends:+, }$(( (t1 - t0) / 1000 )) s until ${cycle_end}"
done
read -r cycle_s cycle_min cycle_max < <(median_min_max "${cycle_all[@]}")
sleep 5
read -r cyc_mem cyc_anon cyc_procs others < <(tree_pss $pid)
seen_others $others
sample_family
cyc_procs=${#family[@]}
for p in "${family[@]}"; do
  # Orphaned helpers still alive: their memory is the client's too.
  if [ -n "${orphan[$p]:-}" ]; then
    kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
    cyc_mem=$(( cyc_mem + ${kb:-0} / 1024 ))
  fi
done

# The check found the messages and started the blinking.
wait_journal $'\ttray\tmodify 147' 30
blinks_before=$(grep -c $'\ttray\tmodify 147' "$work/journal.txt")
t0=$(now_ms); k0=$(tree_ticks $pid)
sleep "$blink_span"
t1=$(now_ms); k1=$(tree_ticks $pid)
blink_ticks=$((k1 - k0)); blink_ms=$((t1 - t0))
blinks=$(( $(grep -c $'\ttray\tmodify 147' "$work/journal.txt") - blinks_before ))
blink_procs=$(tree_count $pid)

# A double click on the tray icon (the client's small window docked in the
# tray) shows the frame: the time from the second click to the frame mapped,
# and to the journal's "browser live" (the page live on screen), or n/a when
# that does not come within 5 s.
icon=""
for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
  X=0 Y=0 WIDTH=99 HEIGHT=99
  eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ]; then
    icon="$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
    break
  fi
done
shown_ms=n/a live_ms=n/a
if [ -n "$icon" ]; then
  lives() { grep -c $'\tbrowser\tlive' "$work/journal.txt" || true; }
  lives_before=$(lives)
  xdotool mousemove --sync $icon
  xdotool click 1
  sleep 0.05
  t0=$(now_ms)
  xdotool click 1
  while :; do
    t=$(( $(now_ms) - t0 ))
    if [ "$shown_ms" = n/a ] && xdotool search --onlyvisible --pid $pid --name . 2>/dev/null |
      grep -qx "$frame_wid"; then
      shown_ms=$t
    fi
    if [ "$live_ms" = n/a ] && [ $t -le 5000 ] && [ "$(lives)" -gt "$lives_before" ]; then
      live_ms=$t
    fi
    if [ "$shown_ms" != n/a ] && [ "$live_ms" != n/a ]; then break; fi
    # The live page gets 5 s, the frame 10.
    if [ $t -gt 5000 ] && [ "$shown_ms" != n/a ]; then break; fi
    if [ $t -gt 10000 ]; then break; fi
    sleep 0.005
  done
fi
stop_client

# The peer, started as often, idle for as long.
declare -A peer=()
while IFS='=' read -r key value; do
  peer[$key]=$value
done < <("$here/peer.sh" --values --idle "$idle_span" "$runs")

read -r launch_median launch_min launch_max < <(median_min_max "${times[@]}")
idle_pct=$(percent $idle_ticks $idle_ms)
blink_pct=$(percent $blink_ticks $blink_ms)
echo "launch to login dialog: median ${launch_median} ms (min ${launch_min}, max ${launch_max}) over $runs runs"
echo "process tree with the dialog open: ${mem} MiB PSS in ${procs} processes (${mem_anon} MiB of it anonymous)"
echo "CPU used in 5 s idle with the dialog open: $(( cpu_after - cpu_before )) ticks"
echo "launch to logged in (automatic login, main window shown): ${login_ms} ms"
echo "process tree logged in: ${run_mem} MiB PSS in ${run_procs} processes (${run_anon} MiB of it anonymous; frame shown, information page loaded)"
echo "CPU used in 10 s idle between checks (client process): $(( run_cpu_after - run_cpu_before )) ticks"
echo "process tree logged in, frame hidden: ${hid_mem} MiB PSS in ${hid_procs} processes (${hid_anon} MiB of it anonymous; renderer given back ${release_ms} ms after hiding)"
echo "the client's own ${own_pss} MiB PSS, frame hidden, by mapping:"
echo "$smaps_top"
echo "CPU used in $(( idle_ms / 1000 )) s idle between checks, frame hidden (process tree): ${idle_ticks} ticks, ${idle_pct} % of one core${idle_note}"
echo "hidden check cycle: median ${cycle_s} s of CPU (min ${cycle_min}, max ${cycle_max}; ${cycle_all[*]}) over ${cycles} checks (${cycle_ends})${cycle_note}; ${cycle_orphans} helpers outlived their parent and were counted from samples; 5 s after the last ${cyc_mem} MiB PSS in ${cyc_procs} processes (${cyc_anon} MiB of it anonymous)"
echo "CPU used in $(( blink_ms / 1000 )) s of blinking, frame hidden (process tree, ${blink_procs} processes): ${blink_ticks} ticks, ${blink_pct} % of one core (${blinks} blink ticks seen)"
if [ -n "$icon" ]; then
  echo "double click on the tray icon to the frame on screen: ${shown_ms/%[0-9]/& ms}; to its live page: ${live_ms/%[0-9]/& ms}"
else
  echo "double click on the tray icon: skipped (no icon found; it needs trayer as the tray host)"
fi
if [ "$others_seen" -gt 0 ]; then
  echo "note: up to ${others_seen} other processes with the web engine ran meanwhile; they share its pages, so the PSS figures are lower than alone (the anonymous parts are not)"
fi
if [ "${peer[peer_missing]:-0}" = 1 ]; then
  echo "peer: birdtray is not installed (apt-get install birdtray); its column stays empty"
elif [ -z "${peer[peer_launch_ms]:-}" ]; then
  echo "peer: no figures (peer.sh failed, see above)"
else
  echo "peer (birdtray), launch to its first window (\"${peer[peer_window]}\"): median ${peer[peer_launch_ms]} ms (min ${peer[peer_launch_min]}, max ${peer[peer_launch_max]}) over ${peer[peer_runs]} runs"
  echo "peer process tree settled: ${peer[peer_mem]} MiB PSS in ${peer[peer_procs]} processes (${peer[peer_anon]} MiB of it anonymous)"
  echo "peer CPU used in $(( ${peer[peer_idle_ms]} / 1000 )) s idle: ${peer[peer_idle_ticks]} ticks, ${peer[peer_idle_pct]} % of one core"
fi

# The table: our figure, the peer's, and their ratio (ours / the peer's) or
# our target.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b + 0 > 0) printf "%.2fx", a / b; else print "-" }'
}
# "target <= 32 MiB: met" for a figure, a limit and its unit.
at_most() {
  awk -v a="$1" -v t="$2" -v u="$3" 'BEGIN {
    printf "target <= %s%s", t, u
    if (a ~ /^[0-9.]+$/) printf ": %s", (a + 0 <= t + 0 ? "met" : "missed")
    print "" }'
}
row() { printf '%-52s | %10s | %8s | %s\n' "$1" "$2" "${3:--}" "${4:-$(ratio "$2" "${3:-}")}"; }
echo
row "figure" "Pinewick" "peer" "ratio/target"
printf '%s\n' "-----------------------------------------------------+------------+----------+-------------------"
row "launch to first window, ms (ours: login dialog)" "$launch_median" "${peer[peer_launch_ms]:-}"
row "PSS, first window open, settled, MiB" "$mem" "${peer[peer_mem]:-}"
row "processes, first window open" "$procs" "${peer[peer_procs]:-}"
row "PSS logged in, frame shown, MiB" "$run_mem" "" "$(at_most "$run_mem" 150 " MiB")"
row "PSS logged in, frame hidden, MiB" "$hid_mem" "${peer[peer_mem]:-}"
row "processes, frame hidden" "$hid_procs" "${peer[peer_procs]:-}"
row "client's own PSS, frame hidden, MiB" "$own_pss"
row "idle CPU, % of one core (${idle_span} s; ours hidden)" "$idle_pct" "${peer[peer_idle_pct]:-}"
row "hidden check cycle, CPU s (median of ${cycles})" "$cycle_s" "" "$(at_most "$cycle_s" 0.6 " s")"
row "PSS 5 s after the hidden check cycle, MiB" "$cyc_mem" "" "$(at_most "$cyc_mem" 32 " MiB")"
row "processes 5 s after the hidden check cycle" "$cyc_procs" "" "$(at_most "$cyc_procs" 1 " process")"
row "blink CPU, % of one core (${blink_span} s)" "$blink_pct" "" "$(at_most "$blink_pct" 1 " %")"
row "double click to page visible, ms" "$shown_ms" "" "$(at_most "$shown_ms" 200 " ms")"
row "double click to live page, ms" "$live_ms" "" "$(at_most "$live_ms" 1500 " ms")"
