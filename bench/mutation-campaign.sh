#!/usr/bin/env bash
# A longer run of the mutation tests of the linkers, the copier and the
# archiver: the suite's own tests (kelm.LinkMutation.*, morvane TanselFuzz.*
# and KastenMutations.*) again and again with other seeds and more rounds,
# on the sanitizer build.
#
#   bench/mutation-campaign.sh [build-test] [seeds] [rounds]
#
# SEEDS (default 20) runs, each with its own seed, of ROUNDS (default 500)
# damaged inputs per test; the archiver's test takes a tenth as many damaged
# archives, each through all its operations.  A failing seed is printed with the command that
# replays it; the run ends with the number of failures.  Build the tree with
# TESK_SANITIZE=ON and TESK_TESTS=ON first (./test.sh makes build-test).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
seeds=${2:-20}
rounds=${3:-500}
kelm_test=$build/test-bin/kelm_mutation_test
tansel_test=$build/test-bin/morvane_tansel-fuzz_test
kasten_test=$build/test-bin/morvane_kasten-mutations_test
kasten_rounds=$(( rounds / 10 > 0 ? rounds / 10 : 1 ))
for t in "$kelm_test" "$tansel_test" "$kasten_test"; do
  if [ ! -x "$t" ]; then
    echo "no $t: build the tests first" >&2
    exit 1
  fi
done
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failures=0
start=$(date +%s)
for i in $(seq 1 "$seeds"); do
  seed=$(( (RANDOM << 15 | RANDOM) + i ))
  if ! KELM_MUTATION_SEED=$seed KELM_MUTATION_ROUNDS=$rounds "$kelm_test" --gtest_brief=1 >/tmp/kelm-campaign.$$ 2>&1; then
    failures=$((failures + 1))
    echo "kelm seed $seed failed:"
    grep -E "Failure|round|left|status" /tmp/kelm-campaign.$$ | head -20
    echo "  replay: KELM_MUTATION_SEED=$seed KELM_MUTATION_ROUNDS=$rounds $kelm_test"
  fi
  if ! TANSEL_FUZZ_SEED=$seed TANSEL_FUZZ_ROUNDS=$rounds "$tansel_test" --gtest_brief=1 >/tmp/kelm-campaign.$$ 2>&1; then
    failures=$((failures + 1))
    echo "tansel seed $seed failed:"
    grep -E "Failure|round|left|status" /tmp/kelm-campaign.$$ | head -20
    echo "  replay: TANSEL_FUZZ_SEED=$seed TANSEL_FUZZ_ROUNDS=$rounds $tansel_test"
  fi
  if ! KASTEN_MUTATION_SEED=$seed KASTEN_MUTATION_ROUNDS=$kasten_rounds "$kasten_test" --gtest_brief=1 >/tmp/kelm-campaign.$$ 2>&1; then
    failures=$((failures + 1))
    echo "kasten seed $seed failed:"
    grep -E "Failure|round|left|status" /tmp/kelm-campaign.$$ | head -20
    echo "  replay: KASTEN_MUTATION_SEED=$seed KASTEN_MUTATION_ROUNDS=$kasten_rounds $kasten_test"
  fi
done
rm -f /tmp/kelm-campaign.$$
echo "$seeds seeds of $rounds rounds in $(( $(date +%s) - start )) s: $failures failures"
[ "$failures" -eq 0 ]
