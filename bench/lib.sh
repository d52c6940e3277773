# Shell pieces shared by the whole-program benchmarks; sourced, not run.
# The sourcing script sets BENCH_NAME (log prefix) and ROOT first.
# shellcheck shell=bash disable=SC2153

log() { printf '%s: %s\n' "$BENCH_NAME" "$*" >&2; }
die() { log "$*"; exit 1; }

# shellcheck source=scripts/lib/common.sh
source "$ROOT/scripts/lib/common.sh"  # ensure_packages, release_build

# The Release build pointed at the page server, shared with every script of
# the same settings (or in the folder given); sets BUILD_DIR to it. Its tool
# output goes to build/logs/bench-NAME.log.
build_bench() {  # build folder or "", port, targets...
  local dir=$1 port=$2
  shift 2
  log_to "bench-$BENCH_NAME" >&2
  release_build ${dir:+--in "$dir"} -DTEVANI_APP_URL="http://127.0.0.1:$port/" \
    -DTEVANI_SECOND_APP_URL="http://localhost:$port/" \
    -DTEVANI_UPDATE_ENDPOINT="https://127.0.0.1:$((port + 1))/desktop/releases/latest.json" \
    -- "$@" >&2 || die "the build failed"
  BUILD_DIR=$release_dir
}

# Pids of what the session started, ended in reverse order by stop_session.
SESSION_PIDS=()
# Subjects (process-group leaders started through the probe's exec), ended
# through the probe, which also finds their re-parented helpers.
SUBJECT_PIDS=()

stop_pid() {  # ends one process this script started, then reaps it
  local pid=$1
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

stop_subject() {  # pid of a subject started with start_subject
  local pid=$1 i
  [[ -n $pid ]] || return 0
  "$PROBE" stop "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for i in "${!SUBJECT_PIDS[@]}"; do
    [[ ${SUBJECT_PIDS[i]} == "$pid" ]] && unset 'SUBJECT_PIDS[i]'
  done
  return 0
}

stop_session() {
  local status=$? pid i
  trap - EXIT INT TERM
  for pid in "${SUBJECT_PIDS[@]}"; do stop_subject "$pid"; done
  for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do stop_pid "${SESSION_PIDS[i]}"; done
  [[ -n ${WORK:-} ]] && rm -rf "$WORK"
  exit "$status"
}

wait_for_file() {  # file, what, pid of its writer
  for _ in $(seq 100); do
    [[ -s $1 ]] && return 0
    kill -0 "$3" 2>/dev/null || die "$2 exited early"
    sleep 0.1
  done
  die "$2 did not start"
}

# A private display (1920x1080x24), session bus and window manager in a fresh
# WORK folder; exports DISPLAY and DBUS_SESSION_BUS_ADDRESS.
start_session() {
  WORK=$(mktemp -d "/tmp/tevani-$BENCH_NAME.XXXXXX")
  trap stop_session EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
    3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  SESSION_PIDS+=($!)
  wait_for_file "$WORK/display" Xvfb "$!"
  DISPLAY=":$(tr -d '[:space:]' <"$WORK/display")"
  export DISPLAY

  dbus-daemon --session --nofork --print-address --address="unix:tmpdir=$WORK" \
    >"$WORK/bus" 2>"$WORK/dbus.log" &
  SESSION_PIDS+=($!)
  wait_for_file "$WORK/bus" dbus-daemon "$!"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$WORK/bus")
  export DBUS_SESSION_BUS_ADDRESS

  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  SESSION_PIDS+=($!)
  sleep 1
  kill -0 "$!" 2>/dev/null || { cat "$WORK/openbox.log" >&2; die "openbox exited"; }
}

# The page server's pid while one runs; a run may swap the served folder by
# stopping it and starting another on the same port.
PAGE_SERVER_PID=''

start_page_server() {  # server binary, port, folder served, extra arguments...; logs to $WORK/server.log
  local server=$1 port=$2 root=$3
  shift 3
  "$server" --port "$port" --root "$root" "$@" >"$WORK/server.log" 2>&1 &
  PAGE_SERVER_PID=$!
  SESSION_PIDS+=("$PAGE_SERVER_PID")
  wait_for_file "$WORK/server.log" "page server" "$PAGE_SERVER_PID"
  grep -q '^listening ' "$WORK/server.log" || { cat "$WORK/server.log" >&2; die "page server failed"; }
}

stop_page_server() {
  local i
  [[ -n $PAGE_SERVER_PID ]] || return 0
  stop_pid "$PAGE_SERVER_PID"
  # Out of the session's list, so that its pid is never signalled again once reused.
  for i in "${!SESSION_PIDS[@]}"; do
    [[ ${SESSION_PIDS[i]} == "$PAGE_SERVER_PID" ]] && unset 'SESSION_PIDS[i]'
  done
  SESSION_PIDS=("${SESSION_PIDS[@]}")
  PAGE_SERVER_PID=''
}

loads() { grep -c '^loaded ' "$WORK/server.log" || true; }

# Fresh user folders under a run folder; prints the env assignments for them.
fresh_user() {  # run folder
  mkdir -p "$1"/{home,config,data,cache,runtime}
  chmod 700 "$1/runtime"
  printf '%s\n' "HOME=$1/home" "XDG_CONFIG_HOME=$1/config" "XDG_DATA_HOME=$1/data" \
    "XDG_CACHE_HOME=$1/cache" "XDG_RUNTIME_DIR=$1/runtime"
}

# Extra environment (NAME=value words) for the next subjects, e.g. settings a
# peer reads from the environment.
SUBJECT_ENV=()

# Starts a subject in its own process group with the clock stamped before exec;
# sets SUBJECT to its pid. The user folders are made if missing and kept if
# there: a second start on the same run folder is a warm start.
start_subject() {  # run folder, command...
  local dir=$1
  shift
  local user
  mapfile -t user < <(fresh_user "$dir")
  env "${user[@]}" "${SUBJECT_ENV[@]}" "$PROBE" exec "$dir/start" "$@" >"$dir/output.log" 2>&1 &
  SUBJECT=$!
  SUBJECT_PIDS+=("$SUBJECT")
}

wait_for_load() {  # loads seen before, pid, timeout s: 0 once one more load is reported
  local before=$1 pid=$2 deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    (($(loads) > before)) && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# For the sourcing scripts; the comma belongs to the window size.
# shellcheck disable=SC2034,SC2054
CHROMIUM_FLAGS=(--no-sandbox --disable-gpu --no-first-run --no-default-browser-check
  --disable-background-networking --disable-component-update --disable-sync
  --password-store=basic --window-size=1440,900)
