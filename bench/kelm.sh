#!/usr/bin/env bash
# Times the linker core: a link of many small MIPS objects through the
# object-file library's generic linker, and the reading of a large generated
# script.  Prints objects (or script lines) per second and peak memory for
# two sizes each, so a reader can see the cost grow with the input and no
# faster.
#
#   bench/kelm.sh [path/to/mips-kelm] [objects] [script-sections]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
kelm=${1:-build/bin/mips-kelm}
objects=${2:-4000}
sections=${3:-20000}
if [ ! -x "$kelm" ]; then
  echo "no $kelm: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Object i defines f_i and d_i and calls f_(i+1), so every object has code,
# data, a relocation and symbols to resolve.
make_objects() {
  local n=$1 dir=$2
  mkdir -p "$dir"
  for ((i = 0; i < n; i++)); do
    printf ' .text\n .globl f_%d\nf_%d:\n jal f_%d\n nop\n .data\n .globl d_%d\nd_%d: .word %d\n' \
      "$i" "$i" "$(( (i + 1) % n ))" "$i" "$i" "$i" > "$dir/o$i.s"
    llvm-mc -triple=mipsel-elf -mcpu=mips32 -filetype=obj "$dir/o$i.s" -o "$dir/o$i.o"
  done
  printf ' .text\n .globl _start\n_start:\n jal f_0\n nop\n' > "$dir/start.s"
  llvm-mc -triple=mipsel-elf -mcpu=mips32 -filetype=obj "$dir/start.s" -o "$dir/start.o"
}

# A script of N output sections, each with a pattern, an assignment and an
# expression to fold.
make_script() {
  local n=$1 file=$2
  {
    echo "SECTIONS {"
    echo "  . = 0x400000;"
    echo "  .text : { *(.text) }"
    for ((i = 0; i < n; i++)); do
      echo "  .s$i : { *(.s$i .s$i.*) sym_$i = . + ($i * 4 + 0x10) / 2; }"
    done
    echo "  .data : { *(.data) } /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }"
    echo "}"
  } > "$file"
}

measure() {
  local label=$1 count=$2 unit=$3
  shift 3
  /usr/bin/time -f "%e %M" -o "$work/time" "$kelm" "$@" > /dev/null
  read -r seconds kib < "$work/time"
  awk -v l="$label" -v n="$count" -v u="$unit" -v s="$seconds" -v k="$kib" 'BEGIN {
    if (s == 0) s = 0.01
    printf "%-28s %7.2f s  %10.0f %s/s  peak %8.1f MiB\n", l, s, n / s, u, k / 1024 }'
}

for n in $((objects / 4)) "$objects"; do
  make_objects "$n" "$work/objs$n"
  (cd "$work/objs$n" && ls o*.o | sort -V > list)
  args=()
  while read -r f; do args+=("$work/objs$n/$f"); done < "$work/objs$n/list"
  measure "link of $n objects" "$n" objects "$work/objs$n/start.o" "${args[@]}" -o "$work/out$n" -Map "$work/map$n"
done

for n in $((sections / 4)) "$sections"; do
  make_script "$n" "$work/script$n.ld"
  measure "script of $n sections" "$n" sections -T "$work/script$n.ld" "$work/objs$objects/start.o" \
    "$work/objs$objects/o0.o" -o "$work/sout$n" --noinhibit-exec
done
