#!/usr/bin/env bash
# The main job: show what the build produced, then compile the examples for
# little-endian MIPS, link the freestanding one with mips-kelm and run it
# under qemu-mipsel, and let the object dumper show the board program's code
# with source lines and relocations and the linked program's headers; then
# debug an m68k program on qemu-m68k with m68k-brix (scripts/board-session.sh).
# Steps whose program is missing from a partial build are skipped with a note.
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
kelm=$bin/mips-kelm
hello=examples/hello.c
if [ -x "$kelm" ]; then
  flags="--target=mipsel-linux -march=mips32 -fno-pic -mno-abicalls -mno-gpopt -O1 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables -gdwarf-2"
  echo "\$ clang $flags -c $hello -o hello.o"
  # shellcheck disable=SC2086
  clang $flags -c "$hello" -o "$work/hello.o"
  echo "\$ mips-kelm -o hello hello.o"
  "$kelm" -o "$work/hello" "$work/hello.o"
  if command -v qemu-mipsel > /dev/null; then
    echo "\$ qemu-mipsel ./hello"
    qemu-mipsel "$work/hello"
  else
    echo "(qemu-mipsel is missing; running hello is skipped)"
  fi
else
  echo "(mips-kelm is not built yet; linking $hello is skipped)"
fi
echo "\$ mips-pervis -d -l -r blink.o"
cd "$work"
"$pervis" -d -l -r blink.o
if [ -x "$kelm" ]; then
  echo "\$ mips-pervis -f -h hello"
  "$pervis" -f -h hello
fi

# The test-only m68k linker sits beside the deliverables, in test-bin.
m68k_kelm=$bin/../test-bin/m68k-test-kelm
echo
if [ ! -x "$bin/m68k-brix" ] || [ ! -x "$m68k_kelm" ]; then
  echo "(m68k-brix or m68k-test-kelm is not built yet; the debugger session is skipped)"
elif ! command -v qemu-m68k > /dev/null; then
  echo "(qemu-m68k is missing; the debugger session is skipped)"
else
  "$root/scripts/board-session.sh" "$bin" "$m68k_kelm"
fi
