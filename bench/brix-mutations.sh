#!/usr/bin/env bash
# A longer mutation campaign against the debugger: its symbol readers
# (mutated DWARF 2, C++, DWARF 2 beside relocated stabs, stabs, DWARF 1 and
# COFF inputs, in the test process and through m68k-brix) and its remote
# client (a hostile scripted board).  It runs the suite's mutation tests of
# a sanitizer build with many more inputs and seeds of their own, a few at
# a time, and lists every run that failed with the log it left.
#
#   bench/brix-mutations.sh [build-dir] [inputs] [seeds] [jobs] [first-seed]
#
# build-dir is a sanitizer build with the tests (./test.sh makes
# build-test); inputs is the number of mutated inputs per corpus and seed
# (default 3000; the hostile board plays one round for every 40), seeds how
# many seeds to try (default 4, from first-seed, default 1), jobs how many
# runs at once (default 6).
# A finding is repeated from its log's seed and input number:
#
#   BRIX_MUTATION_SEED=2 BRIX_MUTATION_ROUNDS=2880 BRIX_MUTATION_FIRST=2879 \
#     BRIX_MUTATION_KEEP=/tmp/inputs build-test/test-bin/brix_readers_mutations_test \
#     --gtest_filter='*/Mutations.*/Dwarf2'
#
# runs only that input (and those after it up to ROUNDS) and keeps it in
# /tmp/inputs; a fault that needs an earlier file's state shows when FIRST is
# set a few inputs earlier.  BRIX_MUTATION_TRACE prints each input's time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
inputs=${2:-3000}
seeds=${3:-4}
jobs=${4:-6}
first_seed=${5:-1}
readers=$build/test-bin/brix_readers_mutations_test
board=$build/test-bin/brix_remote_hostile-board_test
for t in "$readers" "$board"; do
  if [ ! -x "$t" ]; then
    echo "no $t: build the tests first (./test.sh, or ninja -C $build)" >&2
    exit 1
  fi
done
logs=$(mktemp -d /tmp/brix-mutations-XXXXXX)

runs=()
for seed in $(seq "$first_seed" $((first_seed + seeds - 1))); do
  for corpus in Dwarf2 Cxx DwarfBesideRelocatedStabs Stabs Dwarf1 Coff; do
    runs+=("$seed readers $corpus")
  done
  runs+=("$seed board HostileBoard")
done

run_one() {
  local seed=$1 kind=$2 name=$3 log=$logs/$2-$3-seed$1.log
  local start=$SECONDS
  if [ "$kind" = readers ]; then
    BRIX_MUTATION_SEED=$seed BRIX_MUTATION_ROUNDS=$inputs \
      "$readers" --gtest_filter="*/Mutations.*/$name" >"$log" 2>&1
  else
    BRIX_MUTATION_SEED=$seed BRIX_MUTATION_ROUNDS=$(( (inputs + 39) / 40 )) \
      "$board" --gtest_filter="$name.*" >"$log" 2>&1
  fi
  local status=$?
  printf '%-40s seed %-3s %5ss  %s\n' "$name" "$seed" $((SECONDS - start)) \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED: $log")"
  [ $status -eq 0 ] && rm -f "$log"
  return 0
}
export -f run_one
export logs inputs readers board

printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _
failed=$(ls "$logs" | wc -l)
if [ "$failed" -eq 0 ]; then
  rmdir "$logs"
  echo "all ${#runs[@]} runs clean"
  exit 0
fi
echo "$(( ${#runs[@]} - failed )) of ${#runs[@]} runs clean; the logs of the others are in $logs"
exit 1
