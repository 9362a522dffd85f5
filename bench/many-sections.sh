#!/usr/bin/env bash
# Times the MIPS tools on objects with more sections than the reserved
# range of ELF section indices leaves room for: `mips-as` writes one of
# N sections (each with a label, every hundredth a global symbol), then
# `mips-pervis -h`, `mips-quilp` and `mips-kelm -r` read it, and the same
# for N/2 sections, to show that the cost grows with the number of
# sections and no faster.
#
#   bench/many-sections.sh [path/to/bin] [sections]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
sections=${2:-140000}
for tool in mips-as mips-pervis mips-quilp mips-kelm; do
  if [ ! -x "$bin/$tool" ]; then
    echo "no $bin/$tool: build it first (./build.sh)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds COMMAND...: runs COMMAND with its output thrown away and prints
# the seconds it took.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

run() {
  local n=$1
  awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf ".section .text.%d,\"ax\"\nl%d: nop\n", i, i;
      if (i % 100 == 0) printf ".globl g%d\ng%d: nop\n", i, i;
    }
  }' > "$work/many.s"
  local as pervis quilp kelm
  as=$(seconds "$bin/mips-as" -o "$work/many.o" "$work/many.s")
  pervis=$(seconds "$bin/mips-pervis" -h "$work/many.o")
  quilp=$(seconds "$bin/mips-quilp" "$work/many.o")
  kelm=$(seconds "$bin/mips-kelm" -r -o "$work/many-r.o" "$work/many.o")
  printf "%7d sections: as %6ss  pervis -h %6ss  quilp %6ss  kelm -r %6ss\n" "$n" "$as" "$pervis" "$quilp" "$kelm"
}

run $((sections / 2))
run "$sections"
