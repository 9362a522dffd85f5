# The medians of one comparison's interleaved runs.  Input: the files
# NAME.ours and NAME.theirs, a line "microseconds peak-KiB" per run; the
# variable name labels the line printed, and with the variable peak set the
# ratio of the peaks follows the ratio of the times.
function median(a, n,   i, j, t) {
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
FILENAME ~ /ours$/ { o[++no] = $1; om = $2 > om ? $2 : om }
FILENAME ~ /theirs$/ { t[++nt] = $1; tm = $2 > tm ? $2 : tm }
END {
  a = median(o, no) / 1e6; b = median(t, nt) / 1e6;
  printf "%-22s ours %7.3f s %7.1f MiB   llvm %7.3f s %7.1f MiB   ratio %5.2f",
         name, a, om / 1024, b, tm / 1024, (b > 0 ? a / b : 0)
  if (peak) printf "   peak ratio %5.2f", (tm > 0 ? om / tm : 0)
  printf "\n"
}
