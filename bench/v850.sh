#!/usr/bin/env bash
# Times the V850 tool chain: v850-as on large generated sources (every kind
# of statement: plain instructions, relocation operators, relaxable
# branches, data) and v850-kelm --relax on many objects full of long-call
# and long-jump sequences, and on one object whose single section holds
# many of them.  Prints lines (objects, sequences) per second and peak
# memory for two sizes each, so a reader can see the cost grow with the
# input and no faster.
#
#   bench/v850.sh [bindir] [lines] [objects] [sequences]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
lines=${2:-400000}
objects=${3:-2000}
sequences=${4:-40000}
if [ ! -x "$bin/v850-as" ]; then
  echo "no $bin/v850-as: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A source of about N statements in blocks of 20: a label, loads and stores
# through the data areas, arithmetic, a branch back to the block's label
# (short), one to the label eight blocks back (long), a jump there and data.
make_source() {
  local n=$1 file=$2
  awk -v n="$n" 'BEGIN {
    print "\t.text"
    for (b = 0; b * 20 < n; b++) {
      printf "L%d:\tmov %d, r5\n", b, b % 16
      print "\tmovhi hi(data), r0, r6"
      print "\tmovea lo(data), r6, r6"
      print "\tld.w sdaoff(svar)[gp], r7"
      print "\tsld.w tdaoff(tvar)[ep], r8"
      print "\tld.h zdaoff(zvar)[r0], r9"
      print "\tadd r5, r6"
      print "\tsub r7, r8"
      print "\tcmp 3, r9"
      printf "\tbne L%d\n", b
      printf "\tbe L%d\n", (b >= 8 ? b - 8 : 0)
      print "\tjarl func, lp"
      print "\tst.w r6, 4[r7]"
      print "\tshl 2, r6"
      print "\tmulh r5, r6"
      print "\tsatadd r6, r7"
      print "\tsetf nz, r8"
      printf "\tjr L%d\n", (b >= 8 ? b - 8 : 0)
      print "\tnop"
      print "\tnop"
    }
    print "\t.data\ndata:\t.word 1, 2, 3, L0"
  }' > "$file"
}

# Object i calls f_(i+1) and jumps to its own far label through the
# sequences the assembler marks for relaxation.
make_objects() {
  local n=$1 dir=$2
  mkdir -p "$dir"
  for ((i = 0; i < n; i++)); do
    cat > "$dir/o$i.s" <<SRC
	.text
	.globl f_$i
f_$i:
	.longcall f_$(( (i + 1) % n ))
	movhi hi(f_$(( (i + 1) % n ))), r0, r11
	movea lo(f_$(( (i + 1) % n ))), r11, r11
	jarl .+4, r31
	add 4, r31
	jmp r11
	.longjump l_$i
	movhi hi(l_$i), r0, r12
	movea lo(l_$i), r12, r12
	jmp r12
	nop
l_$i:	jmp [lp]
	.sdata
d_$i:	.word $i
SRC
    "$bin/v850-as" -mrelax -o "$dir/o$i.o" "$dir/o$i.s"
  done
  printf '\t.text\n\t.globl _start\n_start:\n\tjarl f_0, lp\n' > "$dir/start.s"
  "$bin/v850-as" -o "$dir/start.o" "$dir/start.s"
}

# One section of N long calls and N long jumps, each to the label just
# after it, with an alignment every 64 sequences.
make_section() {
  local n=$1 file=$2
  awk -v n="$n" 'BEGIN {
    print "\t.text\n\t.globl _start\n_start:"
    for (i = 0; i < n; i++) {
      printf "\t.longcall f%d\n\tmovhi hi(f%d), r0, r11\n\tmovea lo(f%d), r11, r11\n", i, i, i
      print "\tjarl .+4, r31\n\tadd 4, r31\n\tjmp r11"
      printf "\t.longjump l%d\n\tmovhi hi(l%d), r0, r12\n\tmovea lo(l%d), r12, r12\n\tjmp r12\n", i, i, i
      printf "l%d:\tnop\nf%d:\tnop\n", i, i
      if (i % 64 == 63) print "\t.align 2"
    }
  }' > "$file"
  "$bin/v850-as" -mrelax -o "${file%.s}.o" "$file"
}

measure() {
  local label=$1 count=$2 unit=$3
  shift 3
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  read -r seconds kib < "$work/time"
  awk -v l="$label" -v n="$count" -v u="$unit" -v s="$seconds" -v k="$kib" 'BEGIN {
    if (s == 0) s = 0.01
    printf "%-38s %7.2f s  %10.0f %s/s  peak %8.1f MiB\n", l, s, n / s, u, k / 1024 }'
}

for n in $((lines / 4)) "$lines"; do
  make_source "$n" "$work/big$n.s"
  measure "v850-as, $n lines" "$n" lines "$bin/v850-as" -o "$work/big$n.o" "$work/big$n.s"
done
if [ ! -x "$bin/v850-kelm" ]; then
  echo "no $bin/v850-kelm: the link is not timed" >&2
  exit 0
fi
for n in $((objects / 4)) "$objects"; do
  make_objects "$n" "$work/objs$n"
  measure "v850-kelm --relax, $n objects" "$n" objects \
    "$bin/v850-kelm" --relax -o "$work/prog$n" "$work/objs$n/start.o" "$work/objs$n"/o*.o
done
for n in $((sequences / 4)) "$sequences"; do
  make_section "$n" "$work/one$n.s"
  measure "v850-kelm --relax, $n sequences" "$n" sequences \
    "$bin/v850-kelm" --relax -o "$work/one$n" "$work/one$n.o"
done
