#!/usr/bin/env bash
# Times the string finder, the archiver and the index builder beside the
# LLVM tools that do the same jobs, on inputs made here with clang:
#
#   - a large object (about 5 MB) and the same object repeated to 40 MB,
#     for `mips-strings -a` against `llvm-strings -a`;
#   - about a thousand small objects (3.7 MB in all), for `mips-kasten rcs`
#     against `llvm-ar rcs`, then `t` and `x` of the archive made, and
#     `mips-tolby` against LLVM's index writer on the same archive without an
#     index;
#   - extraction in two shapes, into an empty directory and over the files
#     of an earlier extraction, of that archive and of one of 113 members
#     of which eight hold 1.7 MB each; the files each side extracts are
#     compared byte for byte.
#
#   bench/object-tools.sh [build/bin] [runs] [all|archiver]
#
# Each pair runs interleaved RUNS times (default 9); the medians of the wall
# times are printed with their ratio (ours / LLVM's; below 1 is faster) and
# the peak resident memory of each.  "archiver" times only the archive
# creation, listing and extraction.  Use a release build (./build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
runs=${2:-9}
which=${3:-all}
programs="mips-strings mips-kasten mips-tolby"
[ "$which" = all ] || programs=mips-kasten
for p in $programs; do
  if [ ! -x "$bin/$p" ]; then
    echo "no $bin/$p: build it first (./build.sh)" >&2
    exit 1
  fi
done
llvm=""
for d in /usr/bin /usr/lib/llvm-14/bin; do
  if [ -x "$d/llvm-ar" ]; then llvm=$d; break; fi
done
if [ -z "$llvm" ]; then echo "no llvm-ar found" >&2; exit 1; fi
bin=$(cd "$bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The large object: generated functions in parts that lld joins.
big_object() {
mkdir -p "$work/big"
for p in $(seq 0 11); do
  awk -v part="$p" 'BEGIN {
    for (j = 0; j < 400; j++) {
      i = part * 400 + j;
      printf "const char message%d[] = \"function %d reports the value %%d of its table\";\n", i, i;
      printf "extern int report(const char *, int);\n";
      printf "int table%d[16] = { %d, %d, %d };\n", i, i, i * 3, i * 7;
      printf "int work%d(int k, int w) {\n  int s = %d;\n", i, i;
      printf "  for (int q = 0; q < k; q++) { s += table%d[q & 15] * w; if (s > %d) s -= q; }\n", i, i * 11;
      printf "  if (s %% 7 == 0) report(message%d, s);\n  return s;\n}\n", i;
    }
  }' > "$work/big/part$p.c"
done
ls "$work"/big/part*.c | xargs -P "$(nproc)" -I{} clang --target=mipsel-elf -march=mips32 -O1 -gdwarf-2 -c {} -o {}.o
ld.lld -r "$work"/big/part*.c.o -o "$work/big.o"
for _ in 1 2 3 4 5 6 7 8; do cat "$work/big.o"; done > "$work/big40"
}
if [ "$which" = all ]; then big_object; fi

# The small objects of the archive.
mkdir -p "$work/members"
awk -v dir="$work/members" 'BEGIN {
  for (i = 0; i < 960; i++) {
    f = sprintf("%s/m%03d.c", dir, i);
    printf "static const char tag%d[] = \"member %d of the benchmark archive\";\n", i, i > f;
    for (j = 0; j < 13; j++) {
      printf "int m%d_f%d(int a, int b) { int s = a; for (int k = 0; k < b; k++) s = s * %d + tag%d[k & 15]; return s; }\n", i, j, j + 3, i > f;
      printf "int m%d_v%d = %d;\n", i, j, i * j > f;
    }
    close(f);
  }
}'
ls "$work"/members/*.c | xargs -P "$(nproc)" -I{} sh -c 'clang --target=mipsel-elf -march=mips32 -O1 -c "$1" -o "${1%.c}.o"' _ {}
members=$(cd "$work/members" && ls ./*.o)

# run LABEL DIRECTORY COMMAND...: one timed run in DIRECTORY; appends
# "seconds kib" to $work/LABEL.
run() {
  local label=$1 dir=$2; shift 2
  local start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f "%M" -o "$work/mem" "$@" > /dev/null)
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/mem")" >> "$work/$label"
}

# report NAME: the medians of the two sides of one comparison.
report() {
  awk -v name="$1" -f bench/timing-medians.awk "$work/$1.ours" "$work/$1.theirs"
}

# compare NAME PREPARE-OURS PREPARE-THEIRS OURS... -- THEIRS...: interleaved
# runs, each after its preparation command (run untimed).
compare() {
  local name=$1 prep_ours=$2 prep_theirs=$3; shift 3
  local ours=() theirs=() side=ours
  for a in "$@"; do
    if [ "$a" = "--" ]; then side=theirs; continue; fi
    if [ $side = ours ]; then ours+=("$a"); else theirs+=("$a"); fi
  done
  rm -f "$work/$name.ours" "$work/$name.theirs"
  for _ in $(seq "$runs"); do
    eval "$prep_ours"
    run "$name.ours" "$work/members" "${ours[@]}"
    eval "$prep_theirs"
    run "$name.theirs" "$work/members" "${theirs[@]}"
  done
  report "$name"
}

if [ "$which" = all ]; then
  echo "object $(stat -c %s "$work/big.o") bytes, repeated to $(stat -c %s "$work/big40") bytes"
  compare "strings -a (5 MB)" : : "$bin/mips-strings" -a "$work/big.o" -- "$llvm/llvm-strings" -a "$work/big.o"
  compare "strings -a (40 MB)" : : "$bin/mips-strings" -a "$work/big40" -- "$llvm/llvm-strings" -a "$work/big40"
fi
echo "archive of $(echo "$members" | wc -l) members, $(cat "$work"/members/*.o | wc -c) bytes"
# shellcheck disable=SC2086
compare "kasten rcs" 'rm -f "$work/ours.a"' 'rm -f "$work/theirs.a"' \
  "$bin/mips-kasten" rcs "$work/ours.a" $members -- "$llvm/llvm-ar" rcs "$work/theirs.a" $members
echo "archive written: $(stat -c %s "$work/ours.a") bytes (llvm-ar's: $(stat -c %s "$work/theirs.a"))"
compare "kasten t" : : "$bin/mips-kasten" t "$work/ours.a" -- "$llvm/llvm-ar" t "$work/ours.a"

# The archive with big members: eight of 1.7 MB and 105 of the small ones.
mkdir -p "$work/mixed"
for k in 0 1 2 3 4 5 6 7; do
  printf '.data\n.globl big%d\nbig%d:\n.fill %d, 1, %d\n' "$k" "$k" $((1700000 + k * 1000)) "$k" > "$work/mixed/big$k.s"
  "$llvm/llvm-mc" -triple=mipsel -filetype=obj "$work/mixed/big$k.s" -o "$work/mixed/big$k.o"
done
# shellcheck disable=SC2086
(cd "$work/members" && cp $(echo "$members" | head -105) "$work/mixed/")
(cd "$work/mixed" && "$llvm/llvm-ar" rcs "$work/mixed.a" ./*.o)

# extract NAME ARCHIVE EARLIER: x of ARCHIVE by both sides, each into a
# directory emptied first and, with EARLIER, then filled by an earlier
# extraction (untimed); the two results must be the same bytes.
extract() {
  local name=$1 archive=$2 earlier=$3
  local prep_ours='rm -f "$work"/x-ours/*' prep_theirs='rm -f "$work"/x-theirs/*'
  if [ "$earlier" = yes ]; then
    prep_ours+=' && (cd "$work/x-ours" && "$llvm/llvm-ar" x "$archive")'
    prep_theirs+=' && (cd "$work/x-theirs" && "$llvm/llvm-ar" x "$archive")'
  fi
  mkdir -p "$work/x-ours" "$work/x-theirs"
  compare "$name" "$prep_ours" "$prep_theirs" \
    sh -c 'cd "$1" && exec "$2" x "$3"' _ "$work/x-ours" "$bin/mips-kasten" "$archive" -- \
    sh -c 'cd "$1" && exec "$2" x "$3"' _ "$work/x-theirs" "$llvm/llvm-ar" "$archive"
  if ! diff -r "$work/x-ours" "$work/x-theirs" > /dev/null; then
    echo "$name: the extracted files differ from llvm-ar's" >&2
    exit 1
  fi
}
extract "kasten x" "$work/ours.a" no
extract "kasten x, over" "$work/ours.a" yes
echo "archive of 113 members, eight of them 1.7 MB: $(stat -c %s "$work/mixed.a") bytes"
extract "kasten x (big)" "$work/mixed.a" no
extract "kasten x (big), over" "$work/mixed.a" yes
[ "$which" = all ] || exit 0
# The index builders get an archive without an index, so both have to
# write one (LLVM's index writer leaves an archive that has one alone).
# shellcheck disable=SC2086
(cd "$work/members" && "$bin/mips-kasten" rcS "$work/plain.a" $members)
compare "tolby" 'cp "$work/plain.a" "$work/t-ours.a"' 'cp "$work/plain.a" "$work/t-theirs.a"' \
  "$bin/mips-tolby" "$work/t-ours.a" -- "$llvm/llvm-ar" s "$work/t-theirs.a"
