#!/usr/bin/env bash
# Build every deliverable (release) into build/bin and run the showcase.
set -euo pipefail
# It takes no arguments: --help, or anything else, gets the usage line, not a run.
usage="usage: ./build.sh (no arguments): builds every deliverable into build/bin and runs the showcase"
case "$*" in
  "") ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=Release -DTESK_TESTS=OFF >/dev/null
cmake --build build
exec scripts/showcase.sh build/bin
