#!/usr/bin/env bash
# Times mips-kelm beside lld as a user's link grows, in three families:
#   copies     N renamed copies of one generated C program of the shape of
#              a big library (functions, tables, strings), one .text a copy;
#   sections   the same copies built with -ffunction-sections
#              -fdata-sections, linked as they are and with --gc-sections;
#   small      N two-instruction objects on the command line, and the same
#              objects as one --whole-archive archive.
# Each size is linked RUNS times by each linker in turn, on all cores (lld
# with its default threads); the medians of the wall time, the user time
# and the peak memory are printed for both, with ours over lld's, and the
# median of the run-by-run wall ratios ("runs").  Each of our outputs is
# checked to be the same from run to run and on one core.
#
#   bench/kelm-scale.sh [path/to/mips-kelm] [runs] [families...]
#
# Use a release build (./build.sh builds one into build/bin).  COPIES and
# SMALL (environment) override the sizes, e.g. COPIES="1 8" SMALL="1000";
# WORK names a folder to build the inputs in and keep them (and the last
# outputs) for another run.  PAUSE=S starts each link after S idle seconds,
# as a link after an edit starts: a virtual machine's host may by then have
# taken back the memory the last run let go of, and each fresh page the
# link touches costs several times as much.
set -euo pipefail
cd "$(dirname "$0")/.."
kelm=${1:-build/bin/mips-kelm}
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
families=${*:-copies sections small}
copies_sizes=${COPIES:-1 4 16 64}
small_sizes=${SMALL:-1000 4000 16000}
if [ ! -x "$kelm" ]; then
  echo "no $kelm: build it first (./build.sh)" >&2
  exit 1
fi
kelm=$(cd "$(dirname "$kelm")" && pwd)/$(basename "$kelm")
if [ -n "${WORK:-}" ]; then
  work=$WORK; mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cflags="--target=mipsel-linux -march=mips32 -fno-pic -mno-abicalls -O1 -fno-inline -G0 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# The program a copy holds: 1,200 functions (a fifth of them static)
# calling each other, 600 tables and 1,200 strings; every global name is
# P(x), so renamed copies link together.  It is compiled once to assembly
# with a placeholder prefix, which each copy replaces before assembling.
awk -v n=1200 'BEGIN {
  print "#define CAT2(a, b) a##b\n#define CAT(a, b) CAT2(a, b)\n#define P(x) CAT(PFX, x)";
  for (i = 0; i < n; i++) printf "%sint P(f%d)(int);\n", (i % 5 == 4 ? "static " : ""), i;
  for (t = 0; t < n / 2; t++) {
    if (t % 3 == 0) printf "const int P(tab%d)[%d] = {", t, 8 + t % 24;
    else printf "int P(tab%d)[%d] = {", t, 8 + t % 24;
    for (k = 0; k < 8; k++) printf "%d, ", t * 31 + k;
    print "};";
  }
  for (i = 0; i < n; i++) {
    printf "%sint P(f%d)(int k) {\n", (i % 5 == 4 ? "static " : ""), i;
    printf "  int r = P(tab%d)[k & 7] + \"%s%d: %%d\"[k & 3];\n", i % (n / 2), (i % 2 ? "error in unit " : "m"), i % 977;
    printf "  for (int q = 0; q < (k & 3); q++) r ^= P(tab%d)[(r + q) & 7] * %d;\n", (i * 7) % (n / 2), i + 3;
    printf "  switch (k %% 5) { case 0: r += %d; break; case 1: r -= P(f%d)(k >> 1); break;\n", i, (i * 13 + 1) % n;
    printf "    case 2: r ^= P(f%d)(k - 1); break; case 3: P(tab%d)[k & 7] = r; break; default: r *= 3; }\n", (i * 17 + 5) % n, ((i * 11) % int(n / 6)) * 3 + 1;
    printf "  return r;\n}\n";
  }
  printf "int (*const P(all)[])(int) = {";
  for (i = 0; i < n; i += 2) printf "P(f%d), ", i;
  print "};";
  print "int P(run)(int s) { for (unsigned i = 0; i < sizeof P(all) / sizeof P(all)[0]; i++) s += P(all)[i](s); return s; }";
}' > "$work/copy.c"
clang $cflags -DPFX=zzPFXzz_ -S "$work/copy.c" -o "$work/copy.s"
clang $cflags -DPFX=zzPFXzz_ -ffunction-sections -fdata-sections -S "$work/copy.c" -o "$work/copy-split.s"

# main.c for N copies: _start calls every copy's run.
make_main() {
  local n=$1 out=$2
  {
    for ((c = 0; c < n; c++)); do echo "extern int c${c}_run(int);"; done
    echo "void _start(void) { int s = 0;"
    for ((c = 0; c < n; c++)); do echo "  s = c${c}_run(s);"; done
    echo "  for (;;) {} }"
  } > "$out"
}

# assemble_copies N ASSEMBLY DIR: copies 0 .. N-1 of the program.
assemble_copies() {
  local n=$1 asm=$2 dir=$3
  mkdir -p "$dir"
  for ((c = 0; c < n; c++)); do
    [ -f "$dir/c$c.o" ] ||
      echo "sed s/zzPFXzz_/c${c}_/g $asm | llvm-mc -triple=mipsel-linux -mcpu=mips32 -mattr=+noabicalls -filetype=obj -o $dir/c$c.o"
  done | xargs -r -P "$jobs" -I{} sh -c "{}"
}

# The small objects: object i defines f_i and d_i and calls f_(i+1).
make_small() {
  local n=$1 dir=$work/small
  mkdir -p "$dir"
  for ((i = 0; i < n; i++)); do
    [ -f "$dir/o$i.o" ] && continue
    printf ' .text\n .globl f_%d\nf_%d:\n jal f_%d\n nop\n .data\n .globl d_%d\nd_%d: .word %d\n' \
      "$i" "$i" "$(( i + 1 ))" "$i" "$i" "$i" > "$dir/o$i.s"
    echo "llvm-mc -triple=mipsel-elf -mcpu=mips32 -filetype=obj $dir/o$i.s -o $dir/o$i.o"
  done | xargs -r -P "$jobs" -I{} sh -c "{}"
}

# one LABEL COMMAND...: a run's wall and user time (ms) and peak memory
# (KiB), added to LABEL's lists.
declare -A walls users mems
one() {
  local label=$1; shift
  local start end
  if [ -n "${PAUSE:-}" ]; then sleep "$PAUSE"; fi
  start=$(date +%s%N)
  /usr/bin/time -f "%U %M" -o "$work/time" "$@" > /dev/null
  end=$(date +%s%N)
  read -r user kib < "$work/time"
  walls[$label]+="$(( (end - start) / 1000000 )) "
  users[$label]+="$(awk -v u="$user" 'BEGIN { printf "%d", u * 1000 }') "
  mems[$label]+="$kib "
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf "%-26s %23s   %23s   %s\n" "" "mips-kelm" "lld" "ours / lld"
printf "%-26s %7s %7s %7s   %7s %7s %7s   %5s %5s %5s %5s\n" "link" "wall ms" "user ms" "MiB" "wall ms" "user ms" "MiB" "wall" "user" "peak" "runs"

# compare LABEL KELM-ARGS -- LLD-ARGS: RUNS interleaved links of each.
compare() {
  local label=$1; shift
  local kargs=() largs=()
  while [ "$1" != "--" ]; do kargs+=("$1"); shift; done
  shift
  largs=("$@")
  walls=(); users=(); mems=()
  rm -f "$work/first.kelm"
  for _ in $(seq "$runs"); do
    one kelm "$kelm" -o "$work/out.kelm" "${kargs[@]}"
    one lld ld.lld -o "$work/out.lld" "${largs[@]}"
    if [ -f "$work/first.kelm" ]; then
      cmp -s "$work/first.kelm" "$work/out.kelm" || { echo "$label: mips-kelm's output differs between runs" >&2; exit 1; }
    else
      cp "$work/out.kelm" "$work/first.kelm"
    fi
  done
  taskset -c 0 "$kelm" -o "$work/out.kelm1" "${kargs[@]}" > /dev/null
  cmp -s "$work/first.kelm" "$work/out.kelm1" || { echo "$label: mips-kelm's output differs on one core" >&2; exit 1; }
  local kw ku km lw lu lm
  kw=$(echo "${walls[kelm]}" | median); ku=$(echo "${users[kelm]}" | median); km=$(echo "${mems[kelm]}" | median)
  lw=$(echo "${walls[lld]}" | median); lu=$(echo "${users[lld]}" | median); lm=$(echo "${mems[lld]}" | median)
  # The median of the run-by-run wall ratios: each pair ran back to back,
  # so a host that is slower for a while slows both of a pair alike.
  local kr
  kr=$(paste -d' ' <(echo "${walls[kelm]}" | tr ' ' '\n' | grep .) <(echo "${walls[lld]}" | tr ' ' '\n' | grep .) |
    awk '{ printf "%.6f\n", $1 / ($2 ? $2 : 1) }' | median)
  awk -v l="$label" -v kw="$kw" -v ku="$ku" -v km="$km" -v lw="$lw" -v lu="$lu" -v lm="$lm" -v kr="$kr" 'BEGIN {
    printf "%-26s %7d %7d %7.1f   %7d %7d %7.1f   %5.2f %5.2f %5.2f %5.2f\n", l, kw, ku, km / 1024, lw, lu, lm / 1024,
      kw / (lw ? lw : 1), ku / (lu ? lu : 1), km / (lm ? lm : 1), kr }'
}

for family in $families; do
  case $family in
    copies | sections)
      if [ "$family" = copies ]; then asm=$work/copy.s; dir=$work/plain; else asm=$work/copy-split.s; dir=$work/split; fi
      for n in $copies_sizes; do
        assemble_copies "$n" "$asm" "$dir"
        make_main "$n" "$work/main$n.c"
        clang $cflags -c "$work/main$n.c" -o "$work/main$n.o"
        inputs=("$work/main$n.o")
        for ((c = 0; c < n; c++)); do inputs+=("$dir/c$c.o"); done
        compare "$family $n" "${inputs[@]}" -- -e _start "${inputs[@]}"
        if [ "$family" = sections ]; then
          compare "$family $n --gc-sections" --gc-sections "${inputs[@]}" -- -e _start --gc-sections "${inputs[@]}"
        fi
      done
      ;;
    small)
      for n in $small_sizes; do
        make_small "$n"
        printf ' .text\n .globl _start\n_start:\n jal f_0\n nop\n .globl f_%d\nf_%d:\n jr $31\n nop\n' "$n" "$n" > "$work/start.s"
        llvm-mc -triple=mipsel-elf -mcpu=mips32 -filetype=obj "$work/start.s" -o "$work/start$n.o"
        inputs=("$work/start$n.o")
        for ((i = 0; i < n; i++)); do inputs+=("$work/small/o$i.o"); done
        compare "small $n" "${inputs[@]}" -- -e _start "${inputs[@]}"
        rm -f "$work/small$n.a"
        llvm-ar rcs "$work/small$n.a" "${inputs[@]:1}"
        compare "small $n --whole-archive" "$work/start$n.o" --whole-archive "$work/small$n.a" -- \
          -e _start "$work/start$n.o" --whole-archive "$work/small$n.a"
      done
      ;;
    *)
      echo "no family $family (copies, sections, small)" >&2
      exit 1
      ;;
  esac
done
