#!/usr/bin/env bash
# Times mips-kelm against lld --threads=1 on a program whose references
# into merged strings reach past 64 KiB: per chunk of literals (all of one
# length) one object names every third of them and one names them all,
# the first kind linked first, so the others' strings move unevenly; all
# made by clang -S and mips-as as position-independent code and linked
# dynamically against the C library (Debian's libc6-dev-mipsel-cross); lld
# links clang's own objects.  The same for half the literals shows the cost
# grows with the references and no faster.  Both programs run once under
# QEMU and must print the same.
#
#   [JOBS=N] bench/kelm-merged-strings.sh [path/to/bin] [literals]
#
# JOBS (default: every processor) objects are compiled at a time.
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
literals=${2:-40000}
for tool in mips-as mips-kelm; do
  if [ ! -x "$bin/$tool" ]; then
    echo "no $bin/$tool: build it first (./build.sh)" >&2
    exit 1
  fi
done
libc=$(dirname "$(dirname "$(ls -d /usr/mipsel-linux-*/lib/crt1.o | head -1)")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cflags="--target=mipsel-linux --sysroot=$libc -march=mips32 -mabi=32 -O2 -fPIC -fno-asynchronous-unwind-tables"
# Literals per pair of objects (about 220 KiB of strings): clang's own
# assembler slows down far faster than its objects grow.
chunk=4000

# calls FROM TO STEP NAME: C calling check() on literals FROM, FROM + STEP,
# ... below TO, a hundred to a function, and NAME calling those functions.
calls() {
  awk -v from="$1" -v to="$2" -v step="$3" -v name="$4" 'BEGIN {
    split("amber birch cedar delta ember fjord grove", w, " ");
    print "int check(const char *, int);";
    part = 0;
    for (i = from; i < to; part++) {
      printf "int %s_%d(void) { int bad = 0;\n", name, part;
      for (k = 0; k < 100 && i < to; k++) {
        printf "  bad += check(\"literal %06d of the big table, %s %s and more\", %d);\n",
               i, w[i % 7 + 1], w[i * 3 % 7 + 1], i;
        i += step;
      }
      print "  return bad; }";
    }
    printf "int %s(void) { int bad = 0;\n", name;
    for (p = 0; p < part; p++) printf "  bad += %s_%d();\n", name, p;
    print "  return bad; }";
  }'
}

check_c='#include <stdio.h>
#include <string.h>
static const char *const words[] = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove"};
static int wrong;
int check(const char *s, int i) {
  char want[80];
  snprintf(want, sizeof want, "literal %06d of the big table, %s %s and more", i, words[i % 7], words[i * 3 % 7]);
  if (strcmp(s, want) == 0) return 0;
  if (wrong++ < 3) printf("literal %d reads \"%.60s\"\n", i, s);
  return 1;
}'

# object SOURCE: SOURCE's .s.o (clang -S, the lines mips-as does not take
# dropped, mips-as) and .c.o (clang alone).
object() {
  local f=${1%.c}
  clang $cflags -mllvm -mips-jalr-reloc=false -fno-dwarf-directory-asm -S "$1" -o "$f.raw.s"
  sed -e '/^\s*\.module/d;/^\s*\.nan/d;/\.addrsig/d;/\.set\s*nomicromips/d;/^\s*\.cfi_/d' "$f.raw.s" > "$f.s"
  "$bin/mips-as" -march=mips32 -32 -EL -KPIC -o "$f.s.o" "$f.s"
  clang $cflags -c "$1" -o "$f.c.o"
}

# build DIR N: the objects of N literals: main, then per chunk K an object
# of every third literal (shared_K) and one of all of them (own_K).
build() {
  local dir=$1 n=$2 chunks=$(( ($2 + chunk - 1) / chunk ))
  mkdir -p "$dir"
  for k in $(seq 0 $((chunks - 1))); do
    local to=$(( (k + 1) * chunk < n ? (k + 1) * chunk : n ))
    calls $((k * chunk)) "$to" 3 "all_shared_$k" > "$dir/shared_$k.c"
    calls $((k * chunk)) "$to" 1 "all_own_$k" > "$dir/own_$k.c"
  done
  {
    echo "$check_c"
    awk -v chunks="$chunks" 'BEGIN {
      for (k = 0; k < chunks; k++) printf "int all_shared_%d(void), all_own_%d(void);\n", k, k;
      print "int main(void) {";
      for (k = 0; k < chunks; k++) printf "  all_shared_%d();\n", k;
      for (k = 0; k < chunks; k++) printf "  all_own_%d();\n", k;
      print "  printf(\"%d wrong\\n\", wrong);\n  return wrong != 0;\n}";
    }'
  } > "$dir/main.c"
  export -f object
  export bin cflags
  ls "$dir"/*.c | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c 'object "$1"' sh {}
}

# shellcheck source=bench/best-of-five.sh
. bench/best-of-five.sh

# inputs DIR KIND: the link's inputs, ours (s) or clang's (c).
inputs() {
  local d=$1 k=$2
  echo "$libc/lib/crt1.o" "$libc/lib/crti.o" "$d/main.$k.o" "$d"/shared_*."$k.o" "$d"/own_*."$k.o" \
    "$libc/lib/libc.so.6" "$libc/lib/libc_nonshared.a" "$libc/lib/crtn.o"
}

for size in full half; do
  n=$literals
  [ "$size" = half ] && n=$((literals / 2))
  dir="$work/$size"
  build "$dir" "$n"
  echo "$size: $n literals, $(( $(du -cb "$dir"/*.s.o | tail -1 | cut -f1) / 1024 )) KiB of objects"
  # shellcheck disable=SC2046
  measure "  mips-kelm" "$bin/mips-kelm" -EL -e __start --dynamic-linker /lib/ld.so.1 -rpath-link "$libc/lib" \
    -o "$dir/out.kelm" $(inputs "$dir" s)
  # shellcheck disable=SC2046
  measure "  lld --threads=1" ld.lld --threads=1 --dynamic-linker /lib/ld.so.1 -o "$dir/out.lld" $(inputs "$dir" c)
done

ours=$(qemu-mipsel -L "$libc" "$work/full/out.kelm" 2>&1 || true)
theirs=$(qemu-mipsel -L "$libc" "$work/full/out.lld" 2>&1 || true)
if [ "$ours" != "$theirs" ]; then
  printf "the programs disagree: mips-kelm's prints\n%s\nlld's\n%s\n" "$ours" "$theirs" >&2
  exit 1
fi
echo "both programs print: $ours"
