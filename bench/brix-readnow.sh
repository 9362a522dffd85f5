#!/usr/bin/env bash
# Times the debugger's start-up on a large m68k object with and without
# --readnow: a plain start reads partial symbols only, --readnow reads every
# unit's full symbols at once, so it must cost more time and memory than a
# plain start, and both must grow with the size of the DWARF and no faster
# (the object is loaded at two sizes, the second four times the first).
#
#   bench/brix-readnow.sh [path/to/m68k-brix] [functions]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
brix=${1:-build/bin/m68k-brix}
functions=${2:-16000}
if [ ! -x "$brix" ]; then
  echo "no $brix: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/best-of-five.sh

# One unit of N functions, each with a type of its own (lld links no
# m68k, so the debugger loads the object itself).
build_object() { # build_object NAME FUNCTIONS
  awk -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "struct r%d { int a; struct r%d *n; }; struct r%d g%d;\nint f%d(int x) { return x + g%d.a; }\n", i, i, i, i, i, i
  }' > "$work/$1.c"
  clang --target=m68k-elf -gdwarf-2 -O0 -c "$work/$1.c" -o "$work/$1.o"
}
build_object small $((functions / 4))
build_object large "$functions"
for size in small large; do
  measure "$size: plain start" "$brix" -batch -nx -ex "info sources" "$work/$size.o"
  measure "$size: --readnow" "$brix" -batch -nx --readnow -ex "info sources" "$work/$size.o"
done
