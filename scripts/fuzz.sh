#!/usr/bin/env bash
# Fuzz every target in fuzz/ (or the ones named) for SECONDS each and print a
# line per target: executions, coverage (edges reached) and findings.  What
# a run finds stays in fuzz/found/NAME/: new inputs in corpus/, faults as
# crash-*, leak-*, timeout-* or oom-* files beside the run's log.
#   scripts/fuzz.sh [-j JOBS] [SECONDS] [TARGET...]
# JOBS targets run at once (default 1), each on one core.
set -euo pipefail
usage="usage: scripts/fuzz.sh [-j JOBS] [SECONDS] [TARGET...]: fuzzes the targets of fuzz/ (all by default) for SECONDS each (60)"
case "${1-}" in
  -h | --help) echo "$usage"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
jobs=1
if [ $# -gt 1 ] && [ "$1" = -j ]; then
  jobs=$2
  shift 2
fi
seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
for a in "$@"; do
  case $a in -*) echo "$usage" >&2; exit 2 ;; esac
done

scripts/deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_FUZZ=ON -DTESK_WERROR=ON --no-warn-unused-cli >/dev/null
# The configure step lists the targets, so a misspelt name is told before the long build.
for t in "$@"; do
  if ! grep -qx -- "$t" build-fuzz/fuzz/targets.txt; then
    echo "$t: no such fuzz target (scripts/fuzz.sh --help; the targets: $(tr '\n' ' ' < build-fuzz/fuzz/targets.txt))" >&2
    exit 2
  fi
done
if ! cmake --build build-fuzz --target fuzz-targets >build-fuzz/build.log 2>&1; then
  cat build-fuzz/build.log >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < build-fuzz/fuzz/targets.txt
fi

faults() { find "$1" -maxdepth 1 -type f -name '*-*' | sort; }

# fuzz_one NAME: one target's run and its line; fails when it found a fault.
fuzz_one() {
  local t=$1 exe=build-fuzz/fuzz/$1 out=fuzz/found/$1
  if [ ! -x "$exe" ]; then
    echo "$t: no such fuzz target" >&2
    return 1
  fi
  mkdir -p "$out/corpus"
  # The programs' own output is discarded; the engine keeps its reports.
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=3
              -artifact_prefix="$out/")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  # New inputs go to the first folder; the seeds and saved faults are read.
  local dirs=("$out/corpus" "fuzz/corpus/$t")
  [ -d "fuzz/reproducers/$t" ] && dirs+=("fuzz/reproducers/$t")
  local before new execs cov found line
  before=$(faults "$out")
  # The engine stops at the first fault it finds.
  "$exe" "${args[@]}" "${dirs[@]}" >"$out/log" 2>&1 || true
  new=$(comm -13 <(echo "$before") <(faults "$out") | sed '/^$/d')
  # The engine discards what the target writes: each fault's input is run
  # once more into the log, which then shows the program's own messages.
  local f
  for f in $new; do
    printf '\n--- %s run once more:\n' "$f" >>"$out/log"
    "$exe" -timeout=10 -rss_limit_mb=2048 "$f" >>"$out/log" 2>&1 || true
  done
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  cov=$( (grep -ao 'cov: [0-9]*' "$out/log" || true) | tail -1 | cut -d' ' -f2)
  found=$(echo -n "$new" | grep -c . || true)
  # A run that stopped short without saving its input is a fault too.
  if [ "$found" -eq 0 ] && ! grep -aq '^Done [0-9]* runs' "$out/log"; then
    new="ended early, without saving the input: see $out/log"
    found=1
  fi
  line=$(printf '%-28s %12s execs  cov %6s  findings %d' "$t" "${execs:-?}" "${cov:-?}" "$found")
  [ "$found" -gt 0 ] && line+=$'\n'$(sed 's/^/    /' <<<"$new")
  # One write, so that lines of targets running at once do not mix.
  printf '%s\n' "$line"
  [ "$found" -eq 0 ]
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
