#!/usr/bin/env bash
# The object dumper's time and peak memory as the object grows, beside
# LLVM's object dumper (named by PEER_DUMPER): a C unit of 3000 functions
# is compiled once per copy with its names renamed, and 1, 4, 16 and 64
# copies are joined by lld into one relocatable object, in two families
# (-O1 with DWARF 2 debugging data, whose relocations against the debugging
# sections double the count, and -O2 without it).  `-r`, `-d` and `-d -r` run on each object, ours and the
# peer's interleaved, and every line gives the medians of the wall times,
# the largest peak resident memory of each side and the ratios of both
# (ours / llvm's; below 1 is better).
#
#   bench/pervis-memory.sh [path/to/mips-pervis] [runs] [object-directory] [sizes]
#
#   PEER_DUMPER=path/to/LLVM's-object-dumper bench/pervis-memory.sh ...
#
# RUNS defaults to 3, SIZES to "1 4 16 64".  The objects take a few minutes
# to build; given a directory, they are kept there and reused by the next
# run.  Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
pervis=${1:-build/bin/mips-pervis}
runs=${2:-3}
objects=${3:-}
sizes=${4:-1 4 16 64}
if [ ! -x "$pervis" ]; then
  echo "no $pervis: build it first (./build.sh)" >&2
  exit 1
fi
peer=${PEER_DUMPER:-}
if [ -z "$peer" ] || [ ! -x "$peer" ]; then
  echo "set PEER_DUMPER to LLVM's object dumper (in /usr/lib/llvm-14/bin)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$objects" ]; then objects=$work/objects; fi
mkdir -p "$objects"

# The unit: every name carries the copy's prefix.
if [ ! -f "$objects/unit.c" ]; then
  awk 'BEGIN {
    print "#define CAT2(a, b) a##b";
    print "#define CAT1(a, b) CAT2(a, b)";
    print "#define CAT(x) CAT1(PFX, x)";
    print "struct cell { struct cell *next; int key; double weight; unsigned char tag[8]; };";
    print "extern int report(const char *, ...);";
    print "int CAT(table)[256];";
    for (i = 0; i < 3000; i++) {
      printf "static const char *CAT(name%d) = \"work%d\";\n", i, i;
      printf "int CAT(work%d)(struct cell *c, int k, double w) {\n", i;
      printf "  int s = %d;\n", i;
      printf "  for (; c; c = c->next) {\n";
      printf "    s += c->key * %d + (c->tag[k & 7] ^ %d);\n", i % 13 + 1, i % 251;
      printf "    if (c->weight > w) s -= CAT(table)[(s + %d) & 255]; else CAT(table)[k & 255] = s;\n", i;
      printf "    switch ((s >> 3) & 3) { case 0: s ^= %d; break; case 1: s += k; break; case 2: w *= 1.5; break; default: s = -s; }\n", i * 7;
      printf "  }\n";
      printf "  if (s %% %d == 0) report(CAT(name%d), s);\n", i % 17 + 2, i;
      printf "  return s + (int)w;\n}\n";
    }
  }' > "$objects/unit.c.tmp"
  mv "$objects/unit.c.tmp" "$objects/unit.c"
fi

largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
# family NAME FLAGS...: the copies, then the joined objects.
family() {
  local name=$1; shift
  local flags="$*"
  seq 0 $((largest - 1)) | xargs -P "$jobs" -I{} sh -c '
    out="$1/$2-copy$3.o"
    [ -f "$out" ] || { clang --target=mipsel-elf -march=mips32 -fno-asynchronous-unwind-tables $4 \
      -DPFX=c$3_ -c "$1/unit.c" -o "$out.tmp" && mv "$out.tmp" "$out"; }' _ "$objects" "$name" {} "$flags"
  for n in $sizes; do
    local out=$objects/$name-$n.o
    [ -f "$out" ] && continue
    local inputs=()
    for k in $(seq 0 $((n - 1))); do inputs+=("$objects/$name-copy$k.o"); done
    ld.lld -r "${inputs[@]}" -o "$out"
  done
}
family debug -O1 -gdwarf-2
family plain -O2

# run FILE COMMAND...: one run; appends "microseconds peak-KiB" to FILE.
run() {
  local file=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/mem" "$@" > /dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/mem")" >> "$file"
}

# compare LABEL OBJECT OPTIONS...: interleaved runs of both sides.
compare() {
  local label=$1 object=$2; shift 2
  rm -f "$work/run.ours" "$work/run.theirs"
  for _ in $(seq "$runs"); do
    run "$work/run.ours" "$pervis" "$@" "$object"
    run "$work/run.theirs" "$peer" "$@" "$object"
  done
  awk -v name="$label" -v peak=1 -f bench/timing-medians.awk "$work/run.ours" "$work/run.theirs"
}

for name in debug plain; do
  for n in $sizes; do
    object=$objects/$name-$n.o
    echo "$name, $n copies: $(stat -c %s "$object") bytes"
    compare "$name $n -r" "$object" -r
    compare "$name $n -d" "$object" -d
    compare "$name $n -d -r" "$object" -d -r
  done
done
