#!/usr/bin/env bash
# Times the demangling filter, `mips-dravik`, beside LLVM's (llvm-cxxfilt) on
# the mangled names among this machine's C++ libraries' dynamic symbols, one
# a line: the C++ runtime first, then the LLVM and clang libraries, until
# there are 70,000 names (at most 110,000 are kept).
#
#   bench/demangle-filter.sh [build/bin] [runs] [reference]
#
# The two filters run interleaved RUNS times each (default 9); the medians of
# the wall times are printed with their ratio (ours / LLVM's; below 1 is
# faster) and the peak resident memory of each.  REFERENCE, another build of
# the filter, must write the same text byte for byte.  Use a release build
# (./build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
runs=${2:-9}
reference=${3:-}
ours="$bin/mips-dravik"
if [ ! -x "$ours" ]; then
  echo "no $ours: build it first (./build.sh)" >&2
  exit 1
fi
theirs=""
for d in /usr/bin /usr/lib/llvm-14/bin; do
  if [ -x "$d/llvm-cxxfilt" ]; then theirs=$d/llvm-cxxfilt; nm=$d/llvm-nm; break; fi
done
if [ -z "$theirs" ]; then echo "no llvm-cxxfilt found" >&2; exit 1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=$work/names
: > "$names"
libraries=$(find /usr/lib -maxdepth 3 \( -name 'libstdc++.so.6' -o -name 'libLLVM-*.so*' \
               -o -name 'libclang-cpp.so*' \) 2>/dev/null | xargs -r realpath | sort -u |
            awk '/libstdc/ { print; next } { rest = rest $0 "\n" } END { printf "%s", rest }')
for lib in $libraries; do
  "$nm" -D -j "$lib" 2>/dev/null | sed -n 's/@.*//; /^_Z/p' >> "$names"
  [ "$(wc -l < "$names")" -lt 70000 ] || break
done
head -n 110000 "$names" > "$work/input"
count=$(wc -l < "$work/input")
if [ "$count" -lt 70000 ]; then
  echo "only $count mangled names in this machine's C++ libraries" >&2
  exit 1
fi
echo "$count mangled names, $(wc -c < "$work/input") bytes"

# once PROGRAM OUTPUT LABEL: one timed run; appends "microseconds kib" to
# $work/LABEL.
once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/mem" "$1" < "$work/input" > "$2"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/mem")" >> "$work/$3"
}
for _ in $(seq "$runs"); do
  once "$ours" "$work/ours.out" ours
  once "$theirs" "$work/theirs.out" theirs
done
awk -v name="demangle $count names" -f bench/timing-medians.awk "$work/ours" "$work/theirs"
same=$(paste -d '\n' "$work/ours.out" "$work/theirs.out" | awk 'NR % 2 { line = $0; next } $0 == line { n++ } END { print n + 0 }')
echo "$same of $count lines as llvm-cxxfilt writes them"
if [ -n "$reference" ]; then
  "$reference" < "$work/input" > "$work/reference.out"
  if cmp -s "$work/reference.out" "$work/ours.out"; then
    echo "output identical to $reference"
  else
    echo "output differs from $reference's:" >&2
    diff "$work/reference.out" "$work/ours.out" | head -20 >&2
    exit 1
  fi
fi
