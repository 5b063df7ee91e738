#!/usr/bin/env bash
# Startup of KELVRA Desk next to a bare WebKitGTK program showing the same page.
#
# KELVRA Desk runs in a temporary layout (a copy of the binary, binaries/node
# linking to the machine's node, server/server.js = startup_server.js, healthy
# from its first request) with a temporary HOME. startup_probe stamps process
# start on the monotonic clock and the moment lines appear on the program's
# standard output. Points measured:
#   - on the way: the setup hook's first log line, the node sidecar spawned,
#     the server's "listening" line as the desk forwards it;
#   - "[server] healthy — opening /": logged right before the navigation
#     request is posted to the window;
#   - page requested: the server received GET /;
#   - page loaded: the page's load handler reached the server (GET /loaded).
# The server stamps requests with the same monotonic clock, so "requested"
# and "loaded" are read from its stamps and mean the same for both programs.
# bare_webkit (bench/bare_webkit.cpp) loads the page from the same server,
# which the script starts beforehand; it also prints "loaded" on
# WEBKIT_LOAD_FINISHED.
#
# Each program gets one warm-up run that is not counted, then KD_STARTUP_RUNS
# (default 10) runs, the two programs alternating. The HOME of each program
# is kept across its runs, as on a user's machine after the first start.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [[ -z ${DISPLAY:-} ]]; then
  exec "$KD_ROOT/tools/with-display.sh" "$0" "$@"
fi

readonly kPort=47831
readonly kRuns=${KD_STARTUP_RUNS:-10}
readonly kRunTimeoutMs=30000
readonly kHealthyMark='[server] healthy — opening /'

desk=$KD_BUILD_DIR/desktop/kelvra-desk
probe=$KD_BUILD_DIR/bench/startup_probe
bare=$KD_BUILD_DIR/bench/bare_webkit
require_built "$desk" "$probe" "$bare"
node_bin=$(readlink -f "$(command -v node)")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kd-startup.XXXXXX")
server_pid_file=$tmp/server.pid

kill_server() {
  if [[ -s $server_pid_file ]]; then
    kill -KILL "$(cat "$server_pid_file")" 2>/dev/null || true
    rm -f "$server_pid_file"
  fi
}
cleanup() {
  kill_server
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_free() {
  "$node_bin" -e '
    const s = require("net").createServer();
    s.once("error", () => process.exit(1));
    s.listen(Number(process.argv[1]), "127.0.0.1", () => s.close(() => process.exit(0)));
  ' "$kPort"
}

# Waits up to ~5 s for the port to be released by the previous run's server.
wait_port_free() {
  local i
  for ((i = 0; i < 50; i++)); do
    port_free && return 0
    sleep 0.1
  done
  return 1
}

if ! port_free; then
  say "startup.bench: port $kPort is in use; another server (an end-to-end test?) holds it:"
  ss -ltnp 2>/dev/null | grep ":$kPort " >&2 || true
  say "startup.bench: run the benchmark again once the port is free"
  exit 1
fi

# The application's layout and the two homes.
app=$tmp/desk-app
mkdir -p "$app/binaries" "$app/server" "$tmp/desk-home" "$tmp/bare-home"
cp "$desk" "$app/kelvra-desk"
ln -s "$node_bin" "$app/binaries/node"
cp "$KD_BENCH_DIR/startup_server.js" "$app/server/server.js"

# A clean environment for both programs: their state, caches and logs live
# under the temporary HOME.
with_home() {  # home command...
  local home=$1
  shift
  env -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
    HOME="$home" KD_BENCH_SERVER_PID_FILE="$server_pid_file" "$@"
}

# The server's stamp of the first request for PATH at or after START_NS,
# in milliseconds after START_NS; empty when there is none.
request_ms() {  # start_ns path text...
  local start=$1 path=$2
  shift 2
  printf '%s\n' "$@" | awk -v start="$start" -v path="$path" '
    {
      for (i = 1; i < NF; i++) {
        if ($i == "request" && $(i + 1) == "GET" && $(i + 2) == path) {
          for (j = i + 3; j <= NF; j++) {
            if ($j ~ /^mono_ns=/) {
              t = substr($j, 9) + 0
              if (t >= start) { printf "%.3f\n", (t - start) / 1e6; exit }
            }
          }
        }
      }
    }'
}

# Fields of the probe's report.
probe_start() { awk '$1 == "start_ns" { print $2 }' "$1"; }
probe_mark_ms() { awk -v i="$2" '$1 == "mark" && $2 == i { printf "%.3f\n", $3 / 1e3 }' "$1"; }

desk_setup=() desk_spawned=() desk_listening=() desk_healthy=() desk_requested=() desk_loaded=()
bare_requested=() bare_loaded=() bare_finished=()

run_desk() {  # counted: 1 or 0
  local report=$tmp/desk.report transcript=$tmp/desk.transcript
  if ! with_home "$tmp/desk-home" "$probe" --timeout-ms "$kRunTimeoutMs" \
    --mark '[boot] platform=desktop' --mark '[server] node sidecar spawned' \
    --mark '[server] listening' --mark "$kHealthyMark" \
    --mark '[server] request GET / ' --mark '[server] request GET /loaded ' \
    -- "$app/kelvra-desk" >"$report" 2>"$transcript"; then
    say "startup.bench: KELVRA Desk run failed; its transcript:"
    cat "$transcript" >&2
    return 1
  fi
  kill_server
  wait_port_free || { say "startup.bench: port $kPort stayed busy after the run"; return 1; }
  (($1)) || return 0
  local start lines
  start=$(probe_start "$report")
  mapfile -t lines <"$report"
  desk_setup+=("$(probe_mark_ms "$report" 0)")
  desk_spawned+=("$(probe_mark_ms "$report" 1)")
  desk_listening+=("$(probe_mark_ms "$report" 2)")
  desk_healthy+=("$(probe_mark_ms "$report" 3)")
  desk_requested+=("$(request_ms "$start" / "${lines[@]}")")
  desk_loaded+=("$(request_ms "$start" /loaded "${lines[@]}")")
}

run_bare() {  # counted: 1 or 0
  local report=$tmp/bare.report transcript=$tmp/bare.transcript log=$tmp/bare-server.log
  : >"$log"
  PORT=$kPort HOSTNAME=127.0.0.1 KD_BENCH_SERVER_PID_FILE="$server_pid_file" \
    "$node_bin" "$KD_BENCH_DIR/startup_server.js" >"$log" 2>&1 &
  # It is stopped by its pid file; the shell need not report its death.
  disown "$!"
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q '^listening' "$log" && break
    sleep 0.05
  done
  if ! grep -q '^listening' "$log"; then
    say "startup.bench: the page server did not start:"
    cat "$log" >&2
    return 1
  fi
  if ! with_home "$tmp/bare-home" "$probe" --timeout-ms "$kRunTimeoutMs" --mark loaded \
    -- "$bare" "http://127.0.0.1:$kPort/" >"$report" 2>"$transcript"; then
    say "startup.bench: bare_webkit run failed; its transcript:"
    cat "$transcript" >&2
    return 1
  fi
  # The load handler's request may still be on its way when the program
  # exits on WEBKIT_LOAD_FINISHED.
  sleep 0.2
  kill_server
  wait_port_free || { say "startup.bench: port $kPort stayed busy after the run"; return 1; }
  (($1)) || return 0
  local start lines
  start=$(probe_start "$report")
  mapfile -t lines <"$log"
  bare_finished+=("$(probe_mark_ms "$report" 0)")
  bare_requested+=("$(request_ms "$start" / "${lines[@]}")")
  local loaded
  loaded=$(request_ms "$start" /loaded "${lines[@]}")
  [[ -n $loaded ]] && bare_loaded+=("$loaded")
  return 0
}

say "startup: warm-up run of each program"
run_desk 0
run_bare 0
for ((run = 1; run <= kRuns; run++)); do
  say "startup: run $run of $kRuns"
  run_desk 1
  run_bare 1
done

# Median and minimum of an array, "median (min x)".
summary_row() {  # name values-array-name comparison
  local -n values=$2
  if ((${#values[@]} == 0)); then
    emit_row "$1" "n/a" "" "$3"
    return
  fi
  emit_row "$1" "$(fmt1 "$(median "${values[@]}")")" "ms median" \
    "min $(fmt1 "$(minimum "${values[@]}")") ms, n=${#values[@]}${3:+; $3}"
}
versus() {  # desk-array-name bare-array-name
  local -n d=$1 b=$2
  ((${#d[@]} && ${#b[@]})) || return 0
  local dm bm
  dm=$(median "${d[@]}")
  bm=$(median "${b[@]}")
  printf 'bare %s ms: %s ms, %sx' "$(fmt1 "$bm")" \
    "$(awk -v d="$(calc "$dm - $bm")" 'BEGIN { printf "%+.1f", d }')" \
    "$(fmt1 "$(calc "$dm / $bm")")"
}

summary_row "startup: desk start -> setup hook logs" desk_setup \
  "first log line; lines seen on desk stdout"
summary_row "startup: desk start -> node sidecar spawned" desk_spawned ""
summary_row "startup: desk start -> node server listening" desk_listening \
  "forwarded server line"
summary_row "startup: desk start -> 'healthy - opening /'" desk_healthy \
  "logged right before the navigate request is posted"
summary_row "startup: desk start -> server got GET /" desk_requested \
  "$(versus desk_requested bare_requested)"
summary_row "startup: bare start -> server got GET /" bare_requested "bare WebKitGTK"
summary_row "startup: desk start -> page load event" desk_loaded \
  "$(versus desk_loaded bare_loaded)"
summary_row "startup: bare start -> page load event" bare_loaded "bare WebKitGTK"
summary_row "startup: bare start -> WEBKIT_LOAD_FINISHED" bare_finished \
  "bare WebKitGTK, its own 'loaded' line"
