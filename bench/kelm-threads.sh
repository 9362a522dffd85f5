#!/usr/bin/env bash
# Times mips-kelm against lld with its threads and with one thread on a big
# static MIPS link: eight copies of one large generated C program (every
# global name under a prefix of its own, so the copies link together), a
# start file that calls all eight and an archive of a hundred small
# objects.  The links take turns, RUNS rounds of them: mips-kelm, lld with
# its threads, lld with one thread, and mips-kelm held to one core
# (taskset); the medians of the wall times and of the peak memories are
# printed, with the ratios.  Each link replaces its output of the round
# before, as a rebuild does.  mips-kelm's output is checked to be the same
# from one run to the next, on one core and on all.
#
#   bench/kelm-threads.sh [path/to/mips-kelm] [functions per copy] [runs]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
kelm=${1:-build/bin/mips-kelm}
functions=${2:-16000}
runs=${3:-9}
if [ ! -x "$kelm" ]; then
  echo "no $kelm: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cflags="--target=mipsel-linux -march=mips32 -fno-pic -mno-abicalls -O1 -ffreestanding -fno-builtin -fasynchronous-unwind-tables"

# The program: parts of a thousand functions each, every global name P(x).
parts=$(( (functions + 999) / 1000 ))
for p in $(seq 0 $((parts - 1))); do
  awk -v part="$p" -v n=1000 -v total="$functions" 'BEGIN {
    print "#define CAT2(a, b) a##b\n#define CAT(a, b) CAT2(a, b)\n#define P(x) CAT(PFX, x)";
    print "extern int lib_fn(int, int); extern int P(table)[256]; extern const char *P(names)[];";
    for (j = 0; j < n && part * n + j < total; j++) {
      i = part * n + j;
      printf "int P(work%d)(int k) { int s = %d; for (int q = 0; q < (k & 7); q++) s += P(table)[(s + q + %d) & 255] ^ lib_fn(s, %d);\n", i, i, i, i % 100;
      printf "  switch (k & 3) { case 0: s += %d; break; case 1: s ^= %d; break; case 2: s -= %d; break; default: s *= 3; }\n", i, i * 7, i * 3;
      printf "  if (s & %d) s -= P(names)[k & 3][0]; return s + \"str%d\"[1]; }\n", (i % 7) + 1, i % 5000;
    }
  }' > "$work/part$p.c"
done
awk -v total="$functions" 'BEGIN {
  print "#define CAT2(a, b) a##b\n#define CAT(a, b) CAT2(a, b)\n#define P(x) CAT(PFX, x)";
  print "int P(table)[256]; const char *P(names)[4] = {\"a\", \"bb\", \"ccc\", \"dddd\"};";
  for (i = 0; i < total; i++) printf "extern int P(work%d)(int);\n", i;
  print "int (*const P(all)[])(int) = {";
  for (i = 0; i < total; i++) printf "  P(work%d),\n", i;
  print "};";
  print "int P(run)(int s) { for (unsigned i = 0; i < sizeof P(all) / sizeof P(all)[0]; i++) s += P(all)[i](s); return s; }";
}' > "$work/copy.c"
for m in $(seq 0 99); do
  awk -v m="$m" 'BEGIN {
    printf "static int local%d(int x) { return x * %d + 1; }\n", m, m + 3;
    printf "int lib_fn_%d(int a, int b) { return local%d(a) ^ b; }\n", m, m;
    if (m == 0) print "extern int lib_fn_1(int, int); int lib_fn(int a, int b) { return lib_fn_1(a, b) + b; }";
    else if (m < 99) printf "extern int lib_fn_%d(int, int); int chain%d(int a) { return lib_fn_%d(a, a); }\n", m + 1, m, m + 1;
  }' > "$work/lib$m.c"
done
{
  for c in 0 1 2 3 4 5 6 7; do echo "extern int c${c}_run(int);"; done
  echo "void _start(void) { int s = 0;"
  for c in 0 1 2 3 4 5 6 7; do echo "  s = c${c}_run(s);"; done
  echo "  for (;;) {} }"
} > "$work/main.c"

{
  for c in 0 1 2 3 4 5 6 7; do
    for f in "$work"/part*.c "$work/copy.c"; do
      echo "clang $cflags -DPFX=c${c}_ -c $f -o $work/c${c}_$(basename "$f" .c).o"
    done
  done
  for f in "$work"/lib*.c "$work/main.c"; do echo "clang $cflags -c $f -o $f.o"; done
} | xargs -P "$(nproc)" -I{} sh -c "{}"
for c in 0 1 2 3 4 5 6 7; do "$kelm" -r -o "$work/big$c.o" "$work"/c${c}_*.o; done
llvm-ar rcs "$work/lib.a" "$work"/lib*.c.o
inputs=("$work/main.c.o" "$work"/big?.o "$work/lib.a")
size=$(du -cb "${inputs[@]}" | tail -1 | cut -f1)
relocs=$(llvm-readobj -r "$work/big0.o" | grep -c R_MIPS || true)
echo "eight copies of $functions functions: $((size / 1024)) KiB of inputs, $((relocs * 8)) relocations"

# one LABEL COMMAND...: a run's wall time (ms) and peak memory (KiB), added
# to LABEL's lists.
declare -A walls mems
one() {
  local label=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null
  end=$(date +%s%N)
  walls[$label]+="$(( (end - start) / 1000000 )) "
  mems[$label]+="$(cat "$work/time") "
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for _ in $(seq "$runs"); do
  one kelm "$kelm" -o "$work/out.kelm" "${inputs[@]}"
  one lld ld.lld -e _start -o "$work/out.lld" "${inputs[@]}"
  one lld1 ld.lld --threads=1 -e _start -o "$work/out.lld1" "${inputs[@]}"
  one kelm1 taskset -c 0 "$kelm" -o "$work/out.kelm1" "${inputs[@]}"
  cmp -s "$work/out.kelm" "$work/out.kelm1" || { echo "mips-kelm's output differs on one core" >&2; exit 1; }
  if [ -f "$work/first.kelm" ]; then
    cmp -s "$work/first.kelm" "$work/out.kelm" || { echo "mips-kelm's output differs between runs" >&2; exit 1; }
  else
    cp "$work/out.kelm" "$work/first.kelm"
  fi
done
k=$(echo "${walls[kelm]}" | median); l=$(echo "${walls[lld]}" | median); l1=$(echo "${walls[lld1]}" | median)
k1=$(echo "${walls[kelm1]}" | median)
printf "%-22s %6d ms %9d KiB\n" "mips-kelm" "$k" "$(echo "${mems[kelm]}" | median)"
printf "%-22s %6d ms %9d KiB\n" "lld (threads)" "$l" "$(echo "${mems[lld]}" | median)"
printf "%-22s %6d ms %9d KiB\n" "lld --threads=1" "$l1" "$(echo "${mems[lld1]}" | median)"
printf "%-22s %6d ms %9d KiB\n" "mips-kelm, one core" "$k1" "$(echo "${mems[kelm1]}" | median)"
awk -v k="$k1" -v l1="$l1" 'BEGIN { printf "mips-kelm on one core / lld --threads=1 %.2f\n", k / l1 }'
awk -v k="$k" -v l="$l" -v l1="$l1" 'BEGIN { printf "mips-kelm / lld (threads) %.2f, / lld --threads=1 %.2f (medians of %s interleaved runs)\n", k / l, k / l1, ARGV[1] }' "$runs"
