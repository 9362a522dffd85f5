#!/usr/bin/env bash
# Times mips-kelm against lld --threads=1 on one large static MIPS link: a
# big generated C file compiled by clang plus an archive of a hundred small
# objects, each linked by both linkers in the same run; prints both times
# and peak memories, and the same for inputs half the size, to show the
# cost grows with the inputs and no faster.  Try 64000 functions too: the
# link table then outgrows the cache.  Then the same program as
# position-independent code linked dynamically against the C library
# (Debian's libc6-dev-mipsel-cross), both programs run once under QEMU to
# check they agree.
#
#   bench/kelm-link.sh [path/to/mips-kelm] [functions]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
kelm=${1:-build/bin/mips-kelm}
functions=${2:-16000}
if [ ! -x "$kelm" ]; then
  echo "no $kelm: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cflags="--target=mipsel-linux -march=mips32 -fno-pic -mno-abicalls -O1 -ffreestanding -fno-builtin -fasynchronous-unwind-tables"

# The C library cross package's directory (the one holding its start files).
libc=$(dirname "$(dirname "$(ls -d /usr/mipsel-linux-*/lib/crt1.o | head -1)")")
libc_cflags="--target=mipsel-linux --sysroot=$libc -march=mips32 -O1 -fno-asynchronous-unwind-tables"

# build DIR FUNCTIONS [libc]: DIR/big.o (parts joined by a relocatable link
# of our own) and DIR/lib.a of 100 small objects, all called from big.o;
# for the C library, position-independent code and a main that prints.
build() {
  local dir=$1 n=$2 flags=$cflags entry="void _start(void)" finish="for (;;) {}"
  if [ "${3:-}" = libc ]; then
    flags=$libc_cflags
    entry="int printf(const char *, ...); int main(void)"
    finish='printf("%d\\n", s); return 0;'
  fi
  mkdir -p "$dir"
  local parts=$(( (n + 999) / 1000 ))
  for p in $(seq 0 $((parts - 1))); do
    awk -v part="$p" -v n=1000 -v total="$n" 'BEGIN {
      print "extern int lib_fn(int, int); extern int table[256]; extern const char *names[];";
      for (j = 0; j < n && part * n + j < total; j++) {
        i = part * n + j;
        printf "int work%d(int k) { int s = %d; for (int q = 0; q < (k & 7); q++) s += table[(s + q + %d) & 255] ^ lib_fn(s, %d);\n", i, i, i, i % 100;
        printf "  if (s & %d) s -= names[k & 3][0]; return s; }\n", (i % 7) + 1;
      }
    }' > "$dir/part$p.c"
  done
  awk -v total="$n" -v entry="$entry" -v finish="$finish" 'BEGIN {
    print "int table[256]; const char *names[4] = {\"a\", \"bb\", \"ccc\", \"dddd\"};";
    for (i = 0; i < total; i++) printf "extern int work%d(int);\n", i;
    print "int (*const all[])(int) = {";
    for (i = 0; i < total; i++) printf "  work%d,\n", i;
    print "};";
    print entry " { int s = 0; for (unsigned i = 0; i < sizeof all / sizeof all[0]; i++) s += all[i](s); " finish " }";
  }' > "$dir/start.c"
  for m in $(seq 0 99); do
    awk -v m="$m" 'BEGIN {
      printf "static int local%d(int x) { return x * %d + 1; }\n", m, m + 3;
      printf "int lib_fn_%d(int a, int b) { return local%d(a) ^ b; }\n", m, m;
      if (m == 0) print "extern int lib_fn_1(int, int); int lib_fn(int a, int b) { return lib_fn_1(a, b) + b; }";
      else if (m < 99) printf "extern int lib_fn_%d(int, int); int chain%d(int a) { return lib_fn_%d(a, a); }\n", m + 1, m, m + 1;
    }' > "$dir/lib$m.c"
  done
  ls "$dir"/*.c | xargs -P "$(nproc)" -I{} sh -c "clang $flags -c {} -o {}.o"
  "$kelm" -r -o "$dir/big.o" "$dir"/part*.c.o
  llvm-ar rcs "$dir/lib.a" "$dir"/lib*.c.o
}

# shellcheck source=bench/best-of-five.sh
. bench/best-of-five.sh

for size in full half; do
  n=$functions
  [ "$size" = half ] && n=$((functions / 2))
  dir="$work/$size"
  build "$dir" "$n"
  inputs=$(du -cb "$dir/start.c.o" "$dir/big.o" "$dir/lib.a" | tail -1 | cut -f1)
  echo "$size: $n functions, $((inputs / 1024)) KiB of inputs"
  measure "  mips-kelm" "$kelm" -o "$work/out.kelm" "$dir/start.c.o" "$dir/big.o" "$dir/lib.a"
  measure "  lld --threads=1" ld.lld --threads=1 -e _start -o "$work/out.lld" "$dir/start.c.o" "$dir/big.o" "$dir/lib.a"
done

if [ ! -f "$libc/lib/crt1.o" ]; then
  echo "no $libc/lib/crt1.o: install libc6-dev-mipsel-cross for the dynamic link" >&2
  exit 1
fi
dir="$work/libc"
build "$dir" "$functions" libc
inputs=$(du -cb "$dir/start.c.o" "$dir/big.o" "$dir/lib.a" | tail -1 | cut -f1)
echo "dynamic, with the C library: $functions functions, $((inputs / 1024)) KiB of inputs"
program=("$libc/lib/crt1.o" "$libc/lib/crti.o" "$dir/start.c.o" "$dir/big.o" "$dir/lib.a" "$libc/lib/libc.so.6"
         "$libc/lib/libc_nonshared.a" "$libc/lib/crtn.o")
measure "  mips-kelm" "$kelm" -e __start --dynamic-linker /lib/ld.so.1 -rpath-link "$libc/lib" -o "$work/out.kelm" \
  "${program[@]}"
measure "  lld --threads=1" ld.lld --threads=1 --dynamic-linker /lib/ld.so.1 -o "$work/out.lld" "${program[@]}"
ours=$(qemu-mipsel -L "$libc" "$work/out.kelm")
theirs=$(qemu-mipsel -L "$libc" "$work/out.lld")
if [ "$ours" != "$theirs" ]; then
  echo "the programs disagree: mips-kelm's prints $ours, lld's $theirs" >&2
  exit 1
fi
