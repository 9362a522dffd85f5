#!/usr/bin/env bash
# Build everything with the sanitizers and run every test; then build the
# deliverables as ./build.sh does and run the showcase on them.
set -euo pipefail
# It takes no arguments: --help, or anything else, gets the usage line, not a run.
usage="usage: ./test.sh (no arguments): builds everything with the sanitizers and runs every test, then builds and runs the release deliverables"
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
(cd build-test && ctest --output-on-failure -j"$(nproc)" --timeout 600)
# The optimised build links otherwise (the C++ runtime linked in): a
# program only it fails to link, or that fails to run, fails here.
cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=Release -DTESK_TESTS=OFF >/dev/null
cmake --build build
scripts/showcase.sh build/bin >/dev/null
