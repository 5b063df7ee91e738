#!/usr/bin/env bash
# Server output forwarding throughput next to `cat` over the same bytes.
#
# The forwarding side is forwarding_bench: one million 100-byte lines from a
# child through the sidecar facility and forward_server_output into the log
# (standard output to /dev/null, log file rotating every 40000 bytes in a
# temporary directory). The baseline copies the same bytes with
# `cat input > output` between two files in the same temporary directory, so
# both write to the same disk. Set KD_BENCH_FORWARDING_ALL=1 to also run the
# variant with standard output in a file.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

readonly kLines=1000000
readonly kBytes=$((kLines * 100))
readonly kCatRuns=5

bin=$KD_BUILD_DIR/bench
require_built "$bin/forwarding_bench" "$bin/line_spitter"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kd-forwarding.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

filter='BM_ForwardServerOutput/stdout_file:0'
[[ ${KD_BENCH_FORWARDING_ALL:-0} == 1 ]] && filter='BM_ForwardServerOutput'
say "forwarding: $kLines lines through forward_server_output (this takes a while)"
TMPDIR=$tmp "$bin/forwarding_bench" --benchmark_filter="$filter" \
  --benchmark_out="$tmp/forwarding.json" --benchmark_out_format=json >&2

say "forwarding: the same bytes with cat, $kCatRuns runs"
"$bin/line_spitter" "$kLines" >"$tmp/input"
actual=$(stat -c %s "$tmp/input")
if ((actual != kBytes)); then
  say "line_spitter wrote $actual bytes instead of $kBytes"
  exit 1
fi
cat_ns=()
for ((i = 0; i < kCatRuns; i++)); do
  rm -f "$tmp/output"
  start=$(now_ns)
  cat "$tmp/input" >"$tmp/output"
  end=$(now_ns)
  cat_ns+=($((end - start)))
done
cat_s=$(calc "$(median "${cat_ns[@]}") / 1e9")
cat_lines=$(calc "$kLines / $cat_s")
cat_mb=$(calc "$kBytes / 1e6 / $cat_s")

json=$tmp/forwarding.json
for sink in 0 1; do
  name="BM_ForwardServerOutput/stdout_file:$sink"
  lines=$(node "$KD_BENCH_DIR/gbench_json.js" get "$json" "$name" lines_per_s 2>/dev/null) || continue
  mb=$(node "$KD_BENCH_DIR/gbench_json.js" get "$json" "$name" MB_per_s)
  where=$([[ $sink == 0 ]] && echo "stdout /dev/null" || echo "stdout to a file")
  slower=$(calc "$cat_lines / $lines")
  emit_row "forwarding: server lines -> log ($where)" "$(fmt1 "$lines")" lines/s \
    "$(fmt1 "$slower")x slower than cat"
  emit_row "forwarding: server lines -> log ($where)" "$(fmt1 "$mb")" MB/s \
    "cat: $(fmt1 "$cat_mb") MB/s"
done
if ! node "$KD_BENCH_DIR/gbench_json.js" get "$json" BM_ForwardServerOutput lines_per_s >/dev/null; then
  emit_row "forwarding: server lines -> log" failed "" "see forwarding_bench output above"
fi
emit_row "forwarding: cat input > file (same disk)" "$(fmt1 "$cat_lines")" lines/s \
  "median of $kCatRuns, 100 MB"
emit_row "forwarding: cat input > file (same disk)" "$(fmt1 "$cat_mb")" MB/s ""
