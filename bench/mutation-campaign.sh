#!/usr/bin/env bash
# A longer run of the mutation tests of the linkers, the copier, the text
# formats and the archiver: the suite's own tests (kelm.LinkMutation.*,
# morvane TanselFuzz.*, TextFormatsFuzz.* and KastenMutations.*) again and
# again with other seeds and more rounds, on the sanitizer build.
#
#   bench/mutation-campaign.sh [build-test] [seeds] [rounds]
#
# SEEDS (default 20) runs, each with its own seed, of ROUNDS (default 500)
# damaged inputs per test; the archiver's test takes a tenth as many damaged
# archives, each through all its operations.  A failing seed is printed with
# the command that replays it; the run ends with the number of failures.
# Build the tree with TESK_SANITIZE=ON and TESK_TESTS=ON first (./test.sh
# makes build-test).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
seeds=${2:-20}
rounds=${3:-500}
kasten_rounds=$(( rounds / 10 > 0 ? rounds / 10 : 1 ))
# name, test binary, seed variable, rounds variable, rounds
campaigns=(
  "kelm kelm_mutation_test KELM_MUTATION_SEED KELM_MUTATION_ROUNDS $rounds"
  "tansel morvane_tansel-fuzz_test TANSEL_FUZZ_SEED TANSEL_FUZZ_ROUNDS $rounds"
  "text-formats morvane_text-formats-fuzz_test TANSEL_FUZZ_SEED TANSEL_FUZZ_ROUNDS $rounds"
  "kasten morvane_kasten-mutations_test KASTEN_MUTATION_SEED KASTEN_MUTATION_ROUNDS $kasten_rounds"
)
for c in "${campaigns[@]}"; do
  read -r _ bin _ _ _ <<<"$c"
  if [ ! -x "$build/test-bin/$bin" ]; then
    echo "no $build/test-bin/$bin: build the tests first" >&2
    exit 1
  fi
done
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failures=0
start=$(date +%s)
for i in $(seq 1 "$seeds"); do
  seed=$(( (RANDOM << 15 | RANDOM) + i ))
  for c in "${campaigns[@]}"; do
    read -r name bin seed_var rounds_var n <<<"$c"
    if ! env "$seed_var=$seed" "$rounds_var=$n" "$build/test-bin/$bin" --gtest_brief=1 >"$log" 2>&1; then
      failures=$((failures + 1))
      echo "$name seed $seed failed:"
      grep -E "Failure|round|left|status" "$log" | head -20
      echo "  replay: $seed_var=$seed $rounds_var=$n $build/test-bin/$bin"
    fi
  done
done
echo "$seeds seeds of $rounds rounds in $(( $(date +%s) - start )) s: $failures failures"
[ "$failures" -eq 0 ]
