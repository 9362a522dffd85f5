#!/usr/bin/env bash
# Build everything with the sanitizers and run every test.
set -euo pipefail
# It takes no arguments: --help, or anything else, gets the usage line, not a run.
usage="usage: ./test.sh (no arguments): builds everything with the sanitizers and runs every test"
case "$*" in
  "") ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_SANITIZE=ON -DTESK_TESTS=ON -DTESK_WERROR=ON >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 600
