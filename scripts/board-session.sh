#!/usr/bin/env bash
# The debugger on a real board: compile the m68k example, link it with the
# test-only m68k linker, start it under "qemu-m68k -g PORT" (which waits for
# a debugger on PORT) and run a first m68k-brix session against it, then the
# same session through the machine interface.
#   board-session.sh BIN LINKER
# BIN holds m68k-brix, LINKER is m68k-test-kelm.
set -euo pipefail
bin=$(cd "$1" && pwd)
linker=$2
root=$(cd "$(dirname "$0")/.." && pwd)
example=examples/m68k-count.c

work=$(mktemp -d)
qemu=
cleanup() {
  if [ -n "$qemu" ]; then kill "$qemu" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$root"

flags="--target=m68k-linux -O0 -gdwarf-2 -ffreestanding -fno-builtin -fno-pic -fno-asynchronous-unwind-tables"
echo "\$ clang $flags -c $example -o m68k-count.o"
# shellcheck disable=SC2086
clang $flags -c "$example" -o "$work/m68k-count.o"
echo "\$ m68k-test-kelm -o m68k-count m68k-count.o"
"$linker" -o "$work/m68k-count" "$work/m68k-count.o"
cd "$work"

# listening PORT: whether the kernel's socket tables show a listener on PORT.
listening() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v p="$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# start_board: runs the program under qemu-m68k on a port nobody listens
# on and returns once qemu listens there.  Another process may take the
# port first; qemu then ends and another port is tried.
start_board() {
  local attempt tries
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    listening "$port" && continue
    qemu-m68k -g "$port" ./m68k-count > board.out 2> board.err &
    qemu=$!
    # qemu listens within moments; the bound only stops a broken one.
    for ((tries = 0; tries < 3000; tries++)); do
      listening "$port" && return 0
      kill -0 "$qemu" 2>/dev/null || break
      sleep 0.01
    done
    kill "$qemu" 2>/dev/null || true
    wait "$qemu" 2>/dev/null || true
    qemu=
  done
  echo "qemu-m68k did not start listening for the debugger" >&2
  return 1
}

# end_board: waits for the program to end and shows what it wrote.
end_board() {
  local status=0
  wait "$qemu" || status=$?
  qemu=
  cat board.out
  echo "(the program exited with status $status)"
}

start_board
echo "\$ qemu-m68k -g $port m68k-count &"
printf '%s\n' "target remote :$port" "break add" "continue" "bt" "print sum + step" "finish" \
  "delete" "continue" > session.brix
echo "\$ m68k-brix -batch -x session.brix m68k-count   # session.brix holds:"
sed 's/^/    /' session.brix
"$bin/m68k-brix" -batch -x session.brix m68k-count
end_board

start_board
echo "\$ qemu-m68k -g $port m68k-count &"
mi=("-target-select remote :$port" "-break-insert add" "-exec-continue" "-stack-list-frames"
    "-data-evaluate-expression \"sum + step\"" "-exec-finish" "-break-delete" "-exec-continue" "-brix-exit")
line="printf '%s\\n'"
for c in "${mi[@]}"; do line+=" '$c'"; done
echo "\$ $line | m68k-brix -q -i=mi m68k-count"
printf '%s\n' "${mi[@]}" | "$bin/m68k-brix" -q -i=mi m68k-count
end_board
