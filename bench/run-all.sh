#!/usr/bin/env bash
# Runs every benchmark and prints one table: each Google Benchmark binary in
# <build>/bench/ (a name ending in _bench), then each bench/*.bench.sh
# script. A binary that a script of the same stem exists for
# (forwarding_bench, forwarding.bench.sh) is left to that script, which sets
# it beside its baseline. Progress goes to standard error, the table to
# standard output.
#
#   bench/run-all.sh            (KD_BUILD_DIR selects the build, default build/)
#
# Works without a display (a private Xvfb is started) and as root.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ -z ${DISPLAY:-} ]]; then
  exec "$KD_ROOT/tools/with-display.sh" "$0" "$@"
fi
export KD_BUILD_DIR

# Long enough for a stable figure from the in-process benchmarks, short
# enough to keep the whole run within a few minutes.
readonly kMinTime=${KD_BENCH_MIN_TIME:-0.5}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kd-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
rows=$tmp/rows
: >"$rows"
failures=0
started=$(date +%s)
# Whole-process figures move with whatever else the machine does; the table
# says how busy it was.
load_at_start=$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)

shopt -s nullglob
for binary in "$KD_BUILD_DIR"/bench/*_bench; do
  [[ -f $binary && -x $binary ]] || continue
  name=$(basename "$binary")
  [[ -e $KD_BENCH_DIR/${name%_bench}.bench.sh ]] && continue
  say "== $name"
  if "$binary" --benchmark_min_time="$kMinTime" --benchmark_out="$tmp/$name.json" \
    --benchmark_out_format=json >&2; then
    node "$KD_BENCH_DIR/gbench_json.js" rows "$name" "$tmp/$name.json" >>"$rows"
  else
    emit_row "$name" failed "" "exit status $?" >>"$rows"
    failures=$((failures + 1))
  fi
done

for script in "$KD_BENCH_DIR"/*.bench.sh; do
  name=$(basename "$script")
  say "== $name"
  if "$script" >"$tmp/out"; then
    grep $'^row\t' "$tmp/out" >>"$rows" || true
  else
    status=$?
    grep $'^row\t' "$tmp/out" >>"$rows" || true
    emit_row "$name" failed "" "exit status $status, see above" >>"$rows"
    failures=$((failures + 1))
  fi
done

say "== done in $(($(date +%s) - started)) s"
echo
awk -F '\t' '
  { n[NR] = $2; f[NR] = $3; u[NR] = $4; c[NR] = $5
    if (length($2) > wn) wn = length($2)
    if (length($3) > wf) wf = length($3)
    if (length($4) > wu) wu = length($4) }
  END {
    if (wn < 4) wn = 4; if (wf < 6) wf = 6; if (wu < 4) wu = 4
    fmt = "%-" wn "s  %" wf "s  %-" wu "s  %s\n"
    printf fmt, "name", "figure", "unit", "comparison"
    rule = ""; for (i = 0; i < wn + wf + wu + 16; i++) rule = rule "-"; print rule
    for (i = 1; i <= NR; i++) printf fmt, n[i], f[i], u[i], c[i]
  }' "$rows"
echo
echo "$(nproc) CPUs; load average at start $load_at_start, at end $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
((failures == 0))
