#!/usr/bin/env bash
# Build every deliverable (release) into build/bin and run the showcase.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=Release -DTESK_TESTS=OFF >/dev/null
cmake --build build
exec scripts/showcase.sh build/bin
