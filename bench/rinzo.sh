#!/usr/bin/env bash
# Times the kernel configuration checker on generated kernel images: N tasks,
# semaphores, event flags, data queues, mailboxes, memory pools, cyclic and
# interrupt handlers, all correct, and the same image with every task block
# wrong.  Prints blocks checked per second and peak memory for two sizes, so a
# reader can see the cost grow with the tables and no faster.
#
#   bench/rinzo.sh [path/to/rinzo_chk] [objects]
#
# Use a release build (./build.sh builds one into build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
chk=${1:-build/bin/rinzo_chk}
objects=${2:-20000}
if [ ! -x "$chk" ]; then
  echo "no $chk: build it first (./build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A kernel of N objects of each of eight kinds; ATR is the task attribute.
make_kernel() {
  local n=$1 atr=$2 name=$3
  cat > "$work/$name.c" <<C
typedef unsigned int U;
typedef struct { U atr; void *x; void (*t)(void); U pri; U sz; void *stk; } TINIB;
typedef struct { U atr; U i; U m; } SEMINIB;
typedef struct { U atr; U p; } FLGINIB;
typedef struct { U atr; U c; void *q; } DTQINIB;
typedef struct { U atr; unsigned short pri; short pad; void *h; } MBXINIB;
typedef struct { U atr; U sz; void *p; void *l; } MPFINIB;
typedef struct { U atr; void *x; void (*h)(void); U t; U p; } CYCINIB;
typedef struct { U no; U atr; void (*h)(void); } INHINIB;
void f(void) {}
void _start(void) {}
#define N $n
const int _kernel_tmax_tskid = N, _kernel_tmax_semid = N, _kernel_tmax_flgid = N, _kernel_tmax_dtqid = N,
          _kernel_tmax_mbxid = N, _kernel_tmax_mpfid = N, _kernel_tmax_cycid = N, _kernel_tnum_inhno = N,
          _kernel_tnum_excno = 0;
const TINIB _kernel_tinib_table[N] = {[0 ... N - 1] = {$atr, 0, f, 5, 0, 0}};
const SEMINIB _kernel_seminib_table[N] = {[0 ... N - 1] = {1, 1, 5}};
const FLGINIB _kernel_flginib_table[N] = {[0 ... N - 1] = {1, 0}};
const DTQINIB _kernel_dtqinib_table[N] = {[0 ... N - 1] = {1, 4, 0}};
const MBXINIB _kernel_mbxinib_table[N] = {[0 ... N - 1] = {1, 3, 0, 0}};
const MPFINIB _kernel_mpfinib_table[N] = {[0 ... N - 1] = {1, 16, 0, 0}};
const CYCINIB _kernel_cycinib_table[N] = {[0 ... N - 1] = {2, 0, f, 10, 0}};
const INHINIB _kernel_inhinib_table[N] = {[0 ... N - 1] = {1, 0, f}};
const INHINIB _kernel_excinib_table[1] = {{0, 0, f}};
C
  clang --target=i386-elf -O1 -c "$work/$name.c" -o "$work/$name.o"
  ld.lld -m elf_i386 -static -e _start "$work/$name.o" -o "$work/$name.elf"
  cat > "$work/$name.chk" <<'S'
s_kernel_tmax_tskid,4,0
s_kernel_tinib_table,24,0
stask_initialization_block::tskatr,4,0
stask_initialization_block::ipriority,4,12
sTMAX_TPRI,16,0
sTMIN_TPRI,1,0
s_kernel_tmax_semid,4,0
s_kernel_seminib_table,12,0
ssemaphore_initialization_block::sematr,4,0
ssemaphore_initialization_block::isemcnt,4,4
ssemaphore_initialization_block::maxsem,4,8
s_kernel_tmax_flgid,4,0
s_kernel_flginib_table,8,0
seventflag_initialization_block::flgatr,4,0
s_kernel_tmax_dtqid,4,0
s_kernel_dtqinib_table,12,0
sdataqueue_initialization_block::dtqatr,4,0
s_kernel_tmax_mbxid,4,0
s_kernel_mbxinib_table,12,0
smailbox_initialization_block::mbxatr,4,0
smailbox_initialization_block::maxmpri,2,4
s_kernel_tmax_mpfid,4,0
s_kernel_mpfinib_table,16,0
sfixed_memorypool_initialization_block::mpfatr,4,0
s_kernel_tmax_cycid,4,0
s_kernel_cycinib_table,20,0
scyclic_handler_initialization_block::cycatr,4,0
s_kernel_tnum_inhno,4,0
s_kernel_inhinib_table,12,0
sinterrupt_handler_initialization_block::inhatr,4,4
s_kernel_tnum_excno,4,0
s_kernel_excinib_table,12,0
S
}

run() {
  local name=$1 blocks=$2
  local t0 t1
  t0=$(date +%s.%N)
  # A kernel with errors ends with status 1; the time is what counts.
  /usr/bin/time -f '%M' -o "$work/rss" "$chk" "$work/$name.elf" -nl >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  awk -v b="$blocks" -v a="$t0" -v z="$t1" -v m="$(tail -1 "$work/rss")" -v n="$name" \
    'BEGIN { s = z - a; printf "%-12s %8d blocks  %7.3f s  %10.0f blocks/s  peak %s KiB\n", n, b, s, b / s, m }'
}

for n in $((objects / 4)) "$objects"; do
  make_kernel "$n" 1 "ok$n"
  make_kernel "$n" 4 "bad$n"
  run "ok$n" $((n * 8))
  run "bad$n" $((n * 8))
done
