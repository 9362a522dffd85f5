#!/usr/bin/env bash
# The main job: show what the build produced, then compile the example board
# program for little-endian MIPS and let the object dumper show its code with
# source lines and relocations.  Steps whose program is missing from a
# partial build are skipped with a note.
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$bin"
bin=$(cd "$bin" && pwd)
echo "Programs built in $bin:"
ls -1 "$bin"

pervis=$bin/mips-pervis
example=examples/blink.c
if [ ! -x "$pervis" ]; then
  echo
  echo "(mips-pervis is not built yet; the disassembly of $example is skipped)"
  exit 0
fi
if ! command -v clang > /dev/null; then
  echo
  echo "(clang is missing; the disassembly of $example is skipped)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"
echo
echo "\$ clang --target=mipsel-elf -gdwarf-2 -O1 -c $example -o blink.o"
clang --target=mipsel-elf -gdwarf-2 -O1 -c "$example" -o "$work/blink.o"
echo "\$ mips-pervis -d -l -r blink.o"
cd "$work"
"$pervis" -d -l -r blink.o
