#!/usr/bin/env bash
# Times the debugger's symbol listings on m68k programs of many units:
# "info functions .", "info types .", "info variables ." and "rbreak" over
# every unit's function, at growing unit counts.  Each unit has its own
# structure, union, enum and typedef, a structure of the next unit it only
# declares, a structure every unit declares and one unit completes, a
# static function whose name every unit shares (one unit makes it global),
# and globals and statics; one more unit has only minimal symbols.  The
# units are built by clang and linked by the project's test linker (no
# board is needed for these listings).
#
#   bench/brix-listings.sh [path/to/m68k-brix] [path/to/m68k-test-kelm] [units...]
#
# Prints the seconds of each listing (the load alone, then each command
# with the load taken off) per size, and the growth exponent between
# successive sizes: log(t2/t1)/log(n2/n1), which n log n keeps a little
# above 1.  A listing that takes longer than $LISTING_LIMIT seconds (600)
# is stopped and shown as such.  Use a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
brix=${1:-build/bin/m68k-brix}
kelm=${2:-build/test-bin/m68k-test-kelm}
shift $(( $# < 2 ? $# : 2 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(200 800 3200 12800)
limit=${LISTING_LIMIT:-600}
for tool in "$brix" "$kelm"; do
  if [ ! -x "$tool" ]; then
    echo "no $tool: build it first" >&2
    exit 1
  fi
done
brix=$(realpath "$brix") kelm=$(realpath "$kelm")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

build_program() { # build_program UNITS DIR
  local n=$1 dir=$2
  mkdir -p "$dir"
  awk -v n="$n" -v dir="$dir" 'BEGIN {
    for (i = 0; i < n; i++) {
      f = dir "/u" i ".c"
      j = (i + 1) % n
      printf "struct shared;\nstruct peer%d;\n", j > f
      printf "struct node%d { int key; struct node%d *next; struct shared *link; struct peer%d *peer; };\n", i, i, j > f
      printf "typedef struct node%d node%d_t;\n", i, i > f
      printf "union cell%d { int i; char c; };\nenum mode%d { A%d, B%d };\n", i, i, i, i > f
      printf "struct peer%d { int v; };\nstruct peer%d peer_obj%d;\n", i, i, i > f
      printf "struct shared *shared_ref%d;\nunion cell%d cell_obj%d;\nenum mode%d mode_obj%d;\n", i, i, i, i, i > f
      printf "int counter%d = %d;\nstatic int hidden%d;\n", i, i, i > f
      printf "%sint helper(int x) { return x + hidden%d; }\n", i == 1 ? "" : "static ", i > f
      printf "int work%d(node%d_t *p) { return helper(p->key) + counter%d; }\n", i, i, i > f
      if (i == int(n / 2))
        printf "struct shared { int a; };\nstruct shared shared_obj;\n" > f
      if (i == 0)
        printf "void _start(void) { for (;;) {} }\n" > f
      close(f)
    }
    printf "__asm__(\".text\\n.globl raw_code\\nraw_code: rts\\n.data\\n.globl raw_data\\nraw_data: .long 3\\n\");\n" > (dir "/raw.c")
  }'
  (cd "$dir" && ls u*.c | xargs -P "$jobs" -n 64 clang --target=m68k-linux -O0 -ffreestanding \
     -fno-builtin -fno-pic -mcmodel=large -gdwarf-2 -fno-asynchronous-unwind-tables -c)
  (cd "$dir" && clang --target=m68k-linux -O0 -fno-pic -c raw.c)
  # The objects in unit order, so that the program's units are too.
  (cd "$dir" && "$kelm" -o program $(seq 0 $((n - 1)) | sed 's/.*/u&.o/') raw.o)
}

# seconds COMMANDS PROGRAM: the best of three wall times (one when a run
# takes over five seconds), or "" past the limit.
seconds() {
  printf '%s\n' "$1" > "$work/script"
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    if ! timeout "$limit" "$brix" -batch -nx -x "$work/script" "$2" > /dev/null 2>&1; then
      echo ""
      return
    fi
    end=$(date +%s%N)
    local t=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    [ "$t" -lt 5000 ] || break
  done
  echo "$best"
}

labels=("info functions ." "info types ." "info variables ." "rbreak ^work")
printf "%7s %9s" units load
for l in "${labels[@]}"; do printf " %17s" "$l"; done
printf "   (seconds)\n"
declare -A net
for n in "${sizes[@]}"; do
  build_program "$n" "$work/p$n"
  program=$work/p$n/program
  load=$(seconds "echo" "$program")
  printf "%7d %9.3f" "$n" "$(awk -v t="$load" 'BEGIN { print t / 1000 }')"
  for l in "${labels[@]}"; do
    t=$(seconds "$l" "$program")
    if [ -z "$t" ]; then
      net[$n,$l]=""
      printf " %17s" ">$limit"
    else
      net[$n,$l]=$(( t > load ? t - load : 1 ))
      printf " %17.3f" "$(awk -v t="${net[$n,$l]}" 'BEGIN { print t / 1000 }')"
    fi
  done
  printf "\n"
  rm -rf "$work/p$n"
done
printf "\ngrowth exponents of each listing's time:\n"
for ((k = 1; k < ${#sizes[@]}; k++)); do
  a=${sizes[k-1]} b=${sizes[k]}
  printf "%7s %9s" "$a-$b" ""
  for l in "${labels[@]}"; do
    x=${net[$a,$l]} y=${net[$b,$l]}
    if [ -z "$x" ] || [ -z "$y" ]; then
      printf " %17s" "-"
    else
      printf " %17.2f" "$(awk -v x="$x" -v y="$y" -v a="$a" -v b="$b" 'BEGIN { print log(y / x) / log(b / a) }')"
    fi
  done
  printf "\n"
done
