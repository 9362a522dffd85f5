#!/usr/bin/env bash
# The linkers and the tests that drive their threads (the final link's
# workers, the hashing and write-behind threads, the threads reading
# inputs ahead, the removal of an old output) under ThreadSanitizer, in a
# build folder of their own (build-tsan).  A data race, or any other
# report, fails the run.  Not part of CI: run it after changing the
# linker's threads.
#   scripts/tsan.sh [-j JOBS]
# JOBS compile jobs and tests run at once (default: the machine's cores).
set -euo pipefail
usage="usage: scripts/tsan.sh [-j JOBS]: builds the linkers and their tests with ThreadSanitizer in build-tsan and runs the tests"
jobs=$(nproc)
case "$*" in
  "") ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *)
    if [ $# -eq 2 ] && [ "$1" = -j ] && [[ $2 =~ ^[1-9][0-9]*$ ]]; then
      jobs=$2
    else
      echo "$usage" >&2
      exit 2
    fi
    ;;
esac
cd "$(dirname "$0")/.."

scripts/deps.sh
flags="-fsanitize=thread -fno-omit-frame-pointer -gline-tables-only"
cmake -S . -B build-tsan -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_TESTS=ON -DTESK_WERROR=ON \
      "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -fsanitize=thread" \
      "-DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -fsanitize=thread" >/dev/null

# Every test of the linker, and the object library's tests of its threads.
targets=(mips-kelm v850-kelm m32r-kelm xstormy16-kelm mips_link_test)
for t in kelm/tests/*.cpp; do
  targets+=("kelm_$(basename "$t" .cpp)_test")
done
for width in 32 64; do
  for t in parallel hash link-hash link-final; do
    targets+=("jorb${width}_${t}_test")
  done
done
if ! cmake --build build-tsan --target "${targets[@]}" -- -j"$jobs" >build-tsan/build.log 2>&1; then
  cat build-tsan/build.log >&2
  exit 1
fi

# A report ends the process with its own status, so the test that ran it
# fails whether or not it reads the program's messages.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
cd build-tsan
ctest -R '^kelm\.|^jorb(32|64)\.(JorbParallel|JorbHashTable|JorbStringTable|LinkFinal|LinkHash|LinkStripDiscard|JorbTempFiles)\.|^mips\.Endians/StaticLink\.(GcMarkedOnThreads|WorkerThreadsLinkTheSame)' --output-on-failure \
      -j"$jobs" --timeout 1200
