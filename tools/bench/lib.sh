# Functions shared by the benchmark scripts (sourced, not run).

hz=$(getconf CLK_TCK)

# A work folder of the script's own ($work), removed on exit with every
# process the script started and listed in $started ended then.
#   bench_work <name prefix>
bench_work() {
  work="$(mktemp -d "/tmp/$1.XXXXXX")"
  started=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${started[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}

# Ends one of the started processes and forgets its id, which the system may
# give out again.
stop_started() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=() p
  for p in "${started[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  started=("${kept[@]}")
}

# The helpers below that the benchmarks call while they measure (every 50 ms
# during a check) start no process: the programs a shell starts would take
# CPU, caches and memory bandwidth from the client being measured.

# A process and all its descendants, into the array `tree`.
tree_into() {
  local i=0 f kids
  tree=("$1")
  while [ $i -lt ${#tree[@]} ]; do
    for f in /proc/${tree[$i]}/task/*/children; do
      kids=()
      # The list ends without a newline: read fails there, having read it.
      { read -r -a kids < "$f"; } 2>/dev/null || true
      tree+=("${kids[@]}")
    done
    i=$((i + 1))
  done
}
tree_pids() { local tree; tree_into "$1"; echo "${tree[@]}"; }

# A process's state and its CPU ticks with those of its reaped children, into
# `state` and `ticks`; fails when the process is gone.
ticks_of() {
  local line fields
  { read -r line < /proc/$1/stat; } 2>/dev/null || return 1
  read -r -a fields <<< "${line##*) }"  # the fields after the command name
  state=${fields[0]}
  ticks=$(( fields[11] + fields[12] + fields[13] + fields[14] ))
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

# CPU ticks used so far by a process tree: each process's own time plus that
# of its children it has reaped, so that a helper ending inside a measured
# span still counts.
tree_ticks() {
  local total=0 p tree state ticks
  tree_into "$1"
  for p in "${tree[@]}"; do ticks_of $p && total=$((total + ticks)); done
  echo "$total"
}

# A process's mappings' PSS (KiB) summed by file name (anonymous ones as
# "anon"), largest first.
mappings_by_pss() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = "anon"
      if (NF >= 6) { name = $6; for (i = 7; i <= NF; i++) name = name " " $i }
      if (name ~ /^\//) { n = split(name, parts, "/"); name = parts[n] }
      next
    }
    /^Pss:/ { pss[name] += $2 }
    END { for (n in pss) printf "%d\t%s\n", pss[n], n }' /proc/$1/smaps 2>/dev/null |
    sort -t$'\t' -k1,1nr
}

tree_count() { local pids; pids=($(tree_pids "$1")); echo ${#pids[@]}; }

now_ms() { local t=${EPOCHREALTIME/./}; echo $(( t / 1000 )); }

# Sleeps for the seconds given (fractions too) without starting a process.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u $nap_fd _ || true; }

# Ticks over the span as a share of one core, in per cent.
percent() { awk -v t="$1" -v ms="$2" -v hz="$hz" 'BEGIN { printf "%.2f", t * 100000 / (hz * ms) }'; }

# The median of the numbers given, and their minimum and maximum.
median_min_max() {
  local sorted
  sorted=($(printf '%s\n' "$@" | sort -n))
  echo "${sorted[$(( ${#sorted[@]} / 2 ))]} ${sorted[0]} ${sorted[$(( ${#sorted[@]} - 1 ))]}"
}
