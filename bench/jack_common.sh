# Sourced by the JACK benches: a private `jackd -d dummy`, rx300-sim started on it, and the
# figures' arithmetic. Expects $build (the build folder) and $work (a scratch folder) to be set.
# shellcheck shell=bash disable=SC2154

JACK_SERVER=${JACK_SERVER:-rx300-bench}
JACK_PERIOD=${JACK_PERIOD:-64}
JACK_RATE=${JACK_RATE:-48000}
export JACK_DEFAULT_SERVER=$JACK_SERVER JACK_NO_START_SERVER=1 RX300_MIDI=jack
# rx300-sim is a device outside the updater's process: a build with test images refuses it
# without this.
export RX300_ALLOW_TEST_IMAGES=1

# SIM=PATH: another rx300-sim, e.g. a newer one that knows a fault an older updater is measured under.
sim=${SIM:-$build/bin/rx300-sim}
cli=$build/bin/rx300-updater-cli
jackd_pid=

die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

now_us() {
    local t=${EPOCHREALTIME//[.,]/}  # the decimal mark follows the locale
    echo "$t"
}

# Takes turns with the end-to-end tests (tests/platform/jack_server.h): with two busy JACK
# servers on the machine, clients of either fail to connect now and then. jackd inherits the
# lock and holds it until it exits.
take_jack_turn() {
    local lock=${TMPDIR:-/tmp}/rx300-jack-tests.lock
    [ -e "$lock" ] || : >"$lock"
    exec 9<"$lock"
    flock -w 600 9 || die "another JACK server kept $lock for 10 minutes"
}

# The same flags as the end-to-end tests' server, at this bench's period: no real-time
# scheduling (containers do not grant it), and synchronous mode, so that a loaded machine
# does not hand a client a port buffer that another is still writing.
start_jackd() {
    take_jack_turn
    jackd --no-realtime --sync --timeout 10000 -n "$JACK_SERVER" \
        -d dummy -r "$JACK_RATE" -p "$JACK_PERIOD" >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    local _
    for _ in $(seq 100); do
        if ! running "$jackd_pid"; then
            jackd_pid=
            die "jackd exited at once: $(tail -n 1 "$work/jackd.log")"
        fi
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    die "jackd did not answer within 10 s"
}

# True while PID runs (a process that ended but was not waited for yet does not).
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

# Ends PID: lets it end by itself within SECONDS, then sends SIGTERM, and SIGKILL 15 s later
# (after many clients came and went, jackd now and then hangs in its shut-down). Returns its
# exit status.
end_process() {
    local pid=$1 limit=$2 name _
    name=$(ps -o comm= -p "$pid" 2>/dev/null)
    for _ in $(seq $((limit * 10))); do
        running "$pid" || break
        sleep 0.1
    done
    if running "$pid"; then
        kill "$pid" 2>/dev/null
        for _ in $(seq 150); do
            running "$pid" || break
            sleep 0.1
        done
    fi
    if running "$pid"; then
        echo "$(basename "$0"): $name did not stop within 15 s of SIGTERM; killed" >&2
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
}

stop_jackd() {
    if [ -n "$jackd_pid" ]; then
        end_process "$jackd_pid" 0
        jackd_pid=
    fi
    exec 9<&- 2>/dev/null || true
}

# Starts rx300-sim with ARGS, its output in FILE; returns once it said "ready" (pid in
# $sim_pid).
start_sim() {
    local out=$1
    shift
    "$sim" "$@" >"$out" 2>&1 &
    sim_pid=$!
    local _
    for _ in $(seq 600); do
        grep -q '^ready: ' "$out" 2>/dev/null && return 0
        running "$sim_pid" || die "rx300-sim ended before it was ready: $(cat "$out")"
        sleep 0.05
    done
    die "rx300-sim was not ready within 30 s"
}

# "MEDIAN MIN MAX" of the numbers on stdin, one a line, with DECIMALS places (default 3).
median_min_max() {
    sort -g | awk -v d="${1:-3}" '{ v[NR] = $1 } END {
        if (NR == 0) { print "- - -"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        f = "%." d "f %." d "f %." d "f\n"
        printf f, m, v[1], v[NR] }'
}

check_programs() {
    for p in "$sim" "$cli"; do
        [ -x "$p" ] || die "$p is missing: build first (make build, or pass the build folder)"
    done
    command -v jackd >/dev/null || die "jackd is missing (scripts/install-deps)"
    command -v jack_lsp >/dev/null || die "jack_lsp is missing (jackd2)"
    command -v flock >/dev/null || die "flock is missing (util-linux)"
}
