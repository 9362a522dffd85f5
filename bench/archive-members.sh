#!/usr/bin/env bash
# Times the archiver and the size lister on archives of many small members
# beside the LLVM tools that do the same jobs: N small MIPS objects made
# with clang (N = 100, 1,000, 10,000 and 40,000 unless given), then for
# each N `mips-kasten rcs` against `llvm-ar rcs`, `t` and `x` (into an
# empty directory) of the archive made, and `mips-size` against
# `llvm-size` on it.  The listings of both archivers and the files both
# extract are compared.
#
#   bench/archive-members.sh [build/bin] [runs] [sizes...]
#
# Each pair runs interleaved RUNS times (default 9); printed are the
# medians of the wall times, their ratio (ours / LLVM's; below 1 is
# faster), the median of the run-by-run ratios, the peak memory of each,
# and the same ratios of the CPU times (user and system), which a busy
# machine disturbs less.  PIN=CPUS in the environment runs both sides on
# those CPUs (the whole script is pinned once the members are compiled).
# Use a release build (./build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
runs=${2:-9}
shift $(( $# < 2 ? $# : 2 ))
sizes=${*:-100 1000 10000 40000}
missing=$(for p in mips-kasten mips-size; do [ -x "$bin/$p" ] || echo "$bin/$p"; done)
if [ -n "$missing" ]; then echo "no $missing: build it first (./build.sh)" >&2; exit 1; fi
llvm=$(dirname "$(command -v llvm-ar || echo /usr/lib/llvm-14/bin/llvm-ar)")
if [ ! -x "$llvm/llvm-ar" ] || [ ! -x "$llvm/llvm-size" ]; then echo "no llvm-ar and llvm-size found" >&2; exit 1; fi
bin=$(cd "$bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The members: a function and a variable each, compiled a few hundred to
# a clang run.
largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done
mkdir -p "$work/members"
awk -v dir="$work/members" -v n="$largest" 'BEGIN {
  for (i = 0; i < n; i++) {
    f = sprintf("%s/m%05d.c", dir, i);
    printf "int m%d_value = %d;\nint m%d_scale(int a) { return a * %d + m%d_value; }\n", i, i, i, i % 97 + 3, i > f;
    close(f);
  }
}'
(cd "$work/members" && ls ./*.c | xargs -n 400 -P "$(nproc)" \
  sh -c 'clang --target=mipsel-elf -march=mips32 -O1 -c "$@"' _)
rm -f "$work"/members/*.c
# From here on the script itself runs on the CPUs given, and so does every
# program it starts; the timed runs start in the members' directory.  No
# wrapper of its own is started for a run, so the small runs' times are the
# tools', not mostly the starting of helpers both sides pay for alike.
cpus=$(nproc)
if [ -n "${PIN:-}" ]; then taskset -p -c "$PIN" $$ > /dev/null; fi
cd "$work/members"

# run LABEL COMMAND...: one timed run in the members' directory; appends
# "microseconds kib cpu-seconds" to $work/LABEL.
run() {
  local label=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/mem" "$@" > /dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(awk '{ print $1, $2 + $3 }' "$work/mem")" >> "$work/$label"
}

# report NAME: medians of both sides, their ratio, the median of the
# run-by-run ratios.
report() {
  paste -d ' ' "$work/$1.ours" "$work/$1.theirs" | awk -v name="$1" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { o[NR] = $1; t[NR] = $4; r[NR] = $4 > 0 ? $1 / $4 : 0
      oc[NR] = $3; tc[NR] = $6; rc[NR] = $6 > 0 ? $3 / $6 : 0
      om = $2 > om ? $2 : om; tm = $5 > tm ? $5 : tm }
    END {
      a = median(o, NR) / 1e6; b = median(t, NR) / 1e6; ac = median(oc, NR); bc = median(tc, NR);
      printf "%-11s ours %6.3f s %6.1f MiB  llvm %6.3f s %6.1f MiB  ratio %4.2f (runs %4.2f)  cpu %5.2f/%5.2f s ratio %4.2f (runs %4.2f)\n",
             name, a, om / 1024, b, tm / 1024, (b > 0 ? a / b : 0), median(r, NR), ac, bc, (bc > 0 ? ac / bc : 0), median(rc, NR)
    }'
}

# compare NAME PREPARE OURS... -- THEIRS...: interleaved runs, each after
# PREPARE (run untimed, with the side, ours or theirs, as $side).
compare() {
  local name=$1 prep=$2 at side; shift 2
  for ((at = 1; at <= $#; at++)); do [ "${!at}" = "--" ] && break; done
  local ours=("${@:1:at-1}") theirs=("${@:at+1}")
  rm -f "$work/$name.ours" "$work/$name.theirs"
  for _ in $(seq "$runs"); do
    side=ours; eval "$prep"
    run "$name.ours" "${ours[@]}"
    side=theirs; eval "$prep"
    run "$name.theirs" "${theirs[@]}"
  done
  report "$name"
}

echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg), $cpus CPUs${PIN:+, pinned to $PIN}"
for n in $sizes; do
  # shellcheck disable=SC2012
  mapfile -t members < <(cd "$work/members" && ls | head -n "$n")
  ours_a=$work/ours-$n.a theirs_a=$work/theirs-$n.a
  echo "$n members, $(cd "$work/members" && cat "${members[@]}" | wc -c) bytes"
  compare "rcs $n" 'rm -f "$work/$side-$n.a"' \
    "$bin/mips-kasten" rcs "$ours_a" "${members[@]}" -- "$llvm/llvm-ar" rcs "$theirs_a" "${members[@]}"
  compare "t $n" : "$bin/mips-kasten" t "$ours_a" -- "$llvm/llvm-ar" t "$ours_a"
  if ! cmp -s <("$bin/mips-kasten" t "$ours_a") <("$llvm/llvm-ar" t "$ours_a"); then
    echo "t $n: the listings differ from llvm-ar's" >&2
    exit 1
  fi
  mkdir -p "$work/x-ours" "$work/x-theirs"
  compare "x $n" 'find "$work/x-$side" -mindepth 1 -delete' \
    sh -c 'cd "$1" && exec "$2" x "$3"' _ "$work/x-ours" "$bin/mips-kasten" "$ours_a" -- \
    sh -c 'cd "$1" && exec "$2" x "$3"' _ "$work/x-theirs" "$llvm/llvm-ar" "$ours_a"
  if ! diff -r "$work/x-ours" "$work/x-theirs" > /dev/null; then
    echo "x $n: the extracted files differ from llvm-ar's" >&2
    exit 1
  fi
  compare "size $n" : "$bin/mips-size" "$ours_a" -- "$llvm/llvm-size" "$ours_a"
done
