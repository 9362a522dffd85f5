# measure LABEL COMMAND...: the best of five wall times (to the millisecond;
# the machine may be busy) and of five CPU times (user + system), and the
# peak memory.  Sourced by the link benchmarks; $work is their scratch
# directory.
measure() {
  local label=$1; shift
  local best="" cpu="" rss=""
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" > /dev/null
    end=$(date +%s%N)
    read -r user sys kib < "$work/time"
    local wall=$(( (end - start) / 1000000 )) c
    c=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')
    if [ -z "$best" ] || [ "$wall" -lt "$best" ]; then best=$wall; fi
    if [ -z "$cpu" ] || [ "$c" -lt "$cpu" ]; then cpu=$c; fi
    rss=$kib
  done
  printf "%-28s %6d ms wall %6d ms cpu %9d KiB\n" "$label" "$best" "$cpu" "$rss"
}
