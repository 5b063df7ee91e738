# shellcheck shell=bash
# Helpers shared by the benchmark scripts (sourced, not run).
#
# A script reports its figures as table rows on standard output,
#   row<TAB>name<TAB>figure<TAB>unit<TAB>comparison
# and everything else (progress, transcripts) on standard error; run-all.sh
# gathers the rows into one table.

KD_BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KD_ROOT=$(cd "$KD_BENCH_DIR/.." && pwd)
KD_BUILD_DIR=${KD_BUILD_DIR:-$KD_ROOT/build}

say() { printf '%s\n' "$*" >&2; }

emit_row() {  # name figure unit comparison
  printf 'row\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${4:-}"
}

# The median and the minimum of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -n 1; }

# Arithmetic on decimals: calc '<awk expression>' (e.g. calc '1/3').
calc() { awk "BEGIN { printf \"%.6g\n\", $1 }"; }
# A number with at most one decimal (milliseconds, MB/s) or none when large.
fmt1() { awk -v v="$1" 'BEGIN { if (v >= 10000 || v <= -10000) printf "%.0f\n", v; else printf "%.1f\n", v }'; }

now_ns() { date +%s%N; }

# Fails unless the named build outputs exist, saying what to build.
require_built() {
  local missing=() f
  for f in "$@"; do [[ -x $f ]] || missing+=("$f"); done
  if ((${#missing[@]})); then
    say "missing build outputs (run ./dev build): ${missing[*]}"
    return 1
  fi
}
