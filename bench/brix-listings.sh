#!/usr/bin/env bash
# Times the debugger's symbol listings on m68k programs of many units:
# "info functions .", "info types .", "info variables ." and "rbreak" over
# every unit's function, at growing unit counts; then, on the same program
# built from absolute file names, "rbreak" (each breakpoint is set by the
# file's full name) with the sources there and with them gone, "info
# breakpoints" after it, and a "break FILE:LINE" and a "list FILE:1" by
# full name for every unit.  Each unit has its own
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
# with the load taken off; "info breakpoints" with the "rbreak" before it
# taken off) per size, and the growth exponent between successive sizes:
# log(t2/t1)/log(n2/n1), which n log n keeps a little above 1.  A listing
# that takes longer than $LISTING_LIMIT seconds (600) is stopped and shown
# as such.  Use a release build.
#
# LISTING_MEASURE=instructions counts the instructions each run executes
# under valgrind's callgrind instead (millions, one run each): the figure
# for the exponents on a machine others share.  LISTING_WORK=DIR builds the
# programs in DIR (kept), and LISTING_OUTPUTS=DIR keeps each command's
# output there, so that two debuggers' outputs on the same programs can be
# compared byte for byte.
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
measure=${LISTING_MEASURE:-seconds}
if [ "$measure" = instructions ] && ! command -v valgrind > /dev/null; then
  echo "no valgrind: LISTING_MEASURE=instructions counts under it" >&2
  exit 1
fi
outputs=${LISTING_OUTPUTS:-}
[ -z "$outputs" ] || { mkdir -p "$outputs"; outputs=$(realpath "$outputs"); }
if [ -n "${LISTING_WORK:-}" ]; then
  mkdir -p "$LISTING_WORK"
  work=$(realpath "$LISTING_WORK")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

build_program() { # build_program UNITS DIR [absolute]
  local n=$1 dir=$2 absolute=${3:-}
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
  # Units named as given on clang's command line: by base name, or by
  # full name.
  local prefix=""
  [ -z "$absolute" ] || prefix="$dir/"
  (cd "$dir" && ls u*.c | sed "s|^|$prefix|" | xargs -P "$jobs" -n 64 clang --target=m68k-linux \
     -O0 -ffreestanding -fno-builtin -fno-pic -mcmodel=large -gdwarf-2 \
     -fno-asynchronous-unwind-tables -c)
  (cd "$dir" && clang --target=m68k-linux -O0 -fno-pic -c raw.c)
  # The objects in unit order, so that the program's units are too.
  (cd "$dir" && "$kelm" -o program $(seq 0 $((n - 1)) | sed 's/.*/u&.o/') raw.o)
}

# measure SCRIPT PROGRAM NAME: the best of three wall times in
# milliseconds (one when a run takes over five seconds), or the millions
# of instructions of one run; "" past the limit.  The output of the first
# run goes to $outputs/NAME when outputs are kept.
measure() {
  local script=$1 program=$2 name=$3 out=/dev/null
  [ -z "$outputs" ] || out="$outputs/$name"
  if [ "$measure" = instructions ]; then
    if ! timeout "$limit" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
         --log-file="$work/valgrind.log" "$brix" -batch -nx -x "$script" "$program" > "$out" 2>&1; then
      echo ""
      return
    fi
    awk '/Collected :/ { printf "%d\n", $NF / 1000000 }' "$work/valgrind.log"
    return
  fi
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    if ! timeout "$limit" "$brix" -batch -nx -x "$script" "$program" > "$out" 2>&1; then
      echo ""
      return
    fi
    out=/dev/null
    end=$(date +%s%N)
    local t=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    [ "$t" -lt 5000 ] || break
  done
  echo "$best"
}

# write_script LABEL UNITS DIR: the commands a label stands for ("A+B":
# those of A, then B).
write_script() {
  local label=$1 n=$2 dir=$3 i
  if [[ $label == *+* ]]; then
    write_script "${label%%+*}" "$n" "$dir"
    printf '%s\n' "${label#*+}" >> "$work/script"
    return
  fi
  case $label in
    "rbreak, no sources") echo "rbreak ^work" ;;
    "break ABS:LINE") for ((i = 0; i < n; i++)); do echo "break $dir/u$i.c:15"; done ;;
    "list ABS:1") for ((i = 0; i < n; i++)); do echo "list $dir/u$i.c:1"; done ;;
    *) printf '%s\n' "$label" ;;
  esac > "$work/script"
}

if [ "$measure" = instructions ]; then
  unit="millions of instructions" scale=1 places=0
else
  unit=seconds scale=1000 places=3
fi
declare -A net

# table TITLE BUILD LABELS...: one row per size; each label's figure net of
# the load, or of the label named after "+" in it.
table() {
  local title=$1 build=$2
  shift 2
  local labels=("$@") n l
  printf "%s\n%7s %9s" "$title" units load
  for l in "${labels[@]}"; do printf " %18s" "${l#*+}"; done
  printf "   (%s)\n" "$unit"
  for n in "${sizes[@]}"; do
    local dir=$work/$build$n
    build_program "$n" "$dir" $([ "$build" = relative ] || echo absolute)
    local program=$dir/program
    write_script echo "$n" "$dir"
    local load
    load=$(measure "$work/script" "$program" "$n-$build-load")
    printf "%7d %9.*f" "$n" "$places" "$(awk -v t="$load" -v s="$scale" 'BEGIN { print t / s }')"
    declare -A raw=()
    for l in "${labels[@]}"; do
      write_script "$l" "$n" "$dir"
      local t base=$load
      # Sources that cannot be found are searched for at every look-up
      # unless what was not found is remembered.
      if [[ $l == *"no sources" ]]; then
        mkdir -p "$dir/gone"
        mv "$dir"/u*.c "$dir/gone/"
      fi
      t=$(measure "$work/script" "$program" "$n-$build-${l//[^a-zA-Z0-9.+^]/_}")
      if [[ $l == *"no sources" ]]; then mv "$dir"/gone/u*.c "$dir/"; fi
      raw[$l]=$t
      if [[ $l == *+* ]]; then base=${raw[${l%%+*}]:-$load}; fi
      if [ -z "$t" ] || [ -z "$base" ]; then
        net[$build,$n,$l]=""
        printf " %18s" ">$limit"
      else
        net[$build,$n,$l]=$(( t > base ? t - base : 1 ))
        printf " %18.*f" "$places" "$(awk -v t="${net[$build,$n,$l]}" -v s="$scale" 'BEGIN { print t / s }')"
      fi
    done
    printf "\n"
    [ -n "${LISTING_WORK:-}" ] || rm -rf "$dir"
  done
  printf "\ngrowth exponents:\n"
  local k
  for ((k = 1; k < ${#sizes[@]}; k++)); do
    local a=${sizes[k-1]} b=${sizes[k]}
    printf "%7s %9s" "$a-$b" ""
    for l in "${labels[@]}"; do
      local x=${net[$build,$a,$l]} y=${net[$build,$b,$l]}
      if [ -z "$x" ] || [ -z "$y" ]; then
        printf " %18s" "-"
      else
        printf " %18.2f" "$(awk -v x="$x" -v y="$y" -v a="$a" -v b="$b" 'BEGIN { print log(y / x) / log(b / a) }')"
      fi
    done
    printf "\n"
  done
  printf "\n"
}

table "relative file names" relative "info functions ." "info types ." "info variables ." "rbreak ^work"
table "absolute file names" absolute "rbreak ^work" "rbreak, no sources" \
  "rbreak ^work+info breakpoints" "break ABS:LINE" "list ABS:1"
