#!/usr/bin/env bash
# Times the object dumper's disassembly on a large MIPS object: builds the
# object from generated C with clang, runs `mips-pervis -d` and
# `mips-pervis -d -r -l` on it, and prints instructions per second and peak
# memory against the file size.  The same object with clang's default line
# data (DWARF 5, which the reader does not take) then shows what -l costs
# when every lookup falls back to the symbol table: the last line gives
# the ratio of `-d -l` to `-d` there, which should stay at or below 1.5.
#
#   bench/pervis.sh [path/to/mips-pervis] [functions]
#
# Both runs are made on the object and on one a quarter of its size, to show
# that the cost grows with the size of the text and no faster.  Use a release
# build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
pervis=${1:-build/bin/mips-pervis}
functions=${2:-12000}
if [ ! -x "$pervis" ]; then
  echo "no $pervis: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Many functions of mixed integer, memory, floating-point and control-flow
# code, so the disassembler meets a wide range of instructions.  clang slows
# down on one huge file, so the functions come in parts of 750 that lld joins
# into one relocatable object.
build_object() {
  local n=$1 out=$2 dir=$3 debug=${4:--gdwarf-2}
  mkdir -p "$dir"
  local parts=$(( (n + 749) / 750 ))
  for p in $(seq 0 $((parts - 1))); do
    awk -v part="$p" -v n=750 'BEGIN {
      print "struct cell { struct cell *next; int key; double weight; unsigned char tag[8]; };";
      print "extern int report(const char *, ...);";
      if (part == 0) print "int table[256];"; else print "extern int table[256];";
      for (j = 0; j < n; j++) {
        i = part * n + j;
        printf "int work%d(struct cell *c, int k, double w) {\n", i;
        printf "  int s = %d;\n", i;
        printf "  for (; c; c = c->next) {\n";
        printf "    s += c->key * %d + (c->tag[k & 7] ^ %d);\n", i % 13 + 1, i % 251;
        printf "    if (c->weight > w) s -= table[(s + %d) & 255]; else table[k & 255] = s;\n", i;
        printf "    switch ((s >> 3) & 3) { case 0: s ^= %d; break; case 1: s += k; break; case 2: w *= 1.5; break; default: s = -s; }\n", i * 7;
        printf "  }\n";
        printf "  if (s %% %d == 0) report(\"work%d %%d\\n\", s);\n", i % 17 + 2, i;
        printf "  return s + (int)w;\n}\n";
      }
    }' > "$dir/part$p.c"
  done
  ls "$dir"/part*.c | xargs -P "$(nproc)" -I{} clang --target=mipsel-elf -O1 "$debug" -c {} -o {}.o
  ld.lld -r "$dir"/part*.c.o -o "$out"
}

# measure LABEL OBJECT INSTRUCTIONS OPTIONS...
measure() {
  local label=$1 object=$2 insns=$3; shift 3
  local best="" rss=""
  last_seconds=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$pervis" "$@" "$object" > /dev/null
    read -r seconds kib < "$work/time"
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
    rss=$kib
  done
  last_seconds=$best
  awk -v l="$label" -v s="$best" -v n="$insns" -v k="$rss" -v f="$(stat -c %s "$object")" 'BEGIN {
    t = s > 0 ? s : 0.01;
    printf "%-12s %7.2f s  %10.0f instructions/s  peak %8.1f MiB  (%.2f x file size)\n",
           l, s, n / t, k / 1024, k * 1024 / f;
  }'
}

for n in $((functions / 4)) "$functions"; do
  build_object "$n" "$work/big$n.o" "$work/parts$n"
  object=$work/big$n.o
  insns=$("$pervis" -d "$object" | grep -c $':\t[0-9a-f]\\{8\\} \t' || true)
  echo "object of $n functions: $(stat -c %s "$object") bytes, $insns instructions"
  measure "-d" "$object" "$insns" -d
  measure "-d -r -l" "$object" "$insns" -d -r -l
done

# Line data the reader cannot use: -l falls back to the function symbols.
build_object "$functions" "$work/dwarf5.o" "$work/parts5" -gdwarf-5
object=$work/dwarf5.o
insns=$("$pervis" -d "$object" | grep -c $':\t[0-9a-f]\\{8\\} \t' || true)
echo "object of $functions functions with DWARF 5 line data: $(stat -c %s "$object") bytes, $insns instructions"
measure "-d" "$object" "$insns" -d
plain=$last_seconds
measure "-d -l" "$object" "$insns" -d -l 2> /dev/null
awk -v a="$last_seconds" -v b="$plain" 'BEGIN { printf "-d -l / -d on DWARF 5: %.2f\n", (b > 0 ? a / b : 0) }'
