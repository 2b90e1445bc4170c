#!/bin/sh
# The Windows programs under Wine, on winmm's real devices: Wine's winmm lists the ALSA
# sequencer's ports, so rx300-sim on ALSA is a MIDI device to them, reached through winmm's
# callbacks, buffers and long-message sends. Exits 77 (skipped) without a sequencer, Wine or the
# Windows build.
# Usage: wine_update.sh cli|window WIN32_BIN_DIR SIM_PROGRAM WINE_RUN
#   cli: a whole update, CRC retries exhausted, Ctrl-C mid-write, a unit that vanishes mid-write
#   window: the window pre-selects the unit, Return runs an update that verifies
set -u
what=$1
bin=${RX300_WIN32_BUILD:+$RX300_WIN32_BUILD/bin}
bin=${bin:-$2}
sim=$3
wine_run=$4
[ -c /dev/snd/seq ] || { echo "no ALSA sequencer here: skipped"; exit 77; }
command -v wine >/dev/null || { echo "Wine is missing: skipped"; exit 77; }
[ -f "$bin/rx300-updater-cli.exe" ] || { echo "no Windows build in $bin (make windows): skipped"; exit 77; }

# Wine's winealsa names an application's port "CLIENT - PORT" when that fits szPname's 31
# characters and the port alone when it does not: a client named as long as a USB interface
# often is leaves the port's own name, which copy 1 pre-selects.
client="TAVO RX Series USB MIDI Interface"
work=$(mktemp -d)
failed=0
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill -9 "$sim_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# RX300_MIDI=alsa comes along from Linux, as it would for a user: the Windows programs keep winmm.
export RX300_MIDI=alsa RX300_ALLOW_TEST_IMAGES=1
# One prefix for every Wine test of the run, made by the first.
export WINEPREFIX=${RX300_GUEST_WINEPREFIX:-/tmp/rx300-wine}
# Wine's loader page-faults on programs on the guest's 9p share: run copies from tmpfs.
cp "$bin"/*.exe "$work/"
if [ ! -f "$WINEPREFIX/.rx300-prefix-made" ]; then
    t0=$(date +%s)
    "$wine_run" cmd /c exit 0 >/dev/null 2>&1
    echo "made a Wine prefix in $(($(date +%s) - t0)) s"
fi

start_sim() {
    "$sim" --name "TAVO RX Series" --client "$client" "$@" >"$work/sim.out" 2>&1 &
    sim_pid=$!
    i=0
    until grep -q '^ready: ' "$work/sim.out" 2>/dev/null; do
        [ $i -lt 600 ] || { echo "rx300-sim was not ready"; return 1; }
        sleep 0.1
        i=$((i + 1))
    done
}
# Waits up to $2 seconds for process $1; its status, or 124 when it still runs.
wait_for() {
    i=0
    while kill -0 "$1" 2>/dev/null; do
        [ $i -lt $(($2 * 10)) ] || return 124
        sleep 0.1
        i=$((i + 1))
    done
    wait "$1"
}
check() {
    # $1: case name; the rest: a command that must succeed.
    name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        echo "--- updater"; cat "$work/cli.out" 2>/dev/null | tail -n 15
        echo "--- rx300-sim"; tail -n 15 "$work/sim.out"
        failed=1
    fi
}
cli() {
    (cd "$work" && : >TEST_LOG.txt && exec "$wine_run" rx300-updater-cli.exe "$@") \
        >"$work/cli.out" 2>&1 &
    cli_pid=$!
}
stop_sim() {
    kill "$sim_pid" 2>/dev/null
    wait_for "$sim_pid" 60 >/dev/null
    sim_pid=
}
# The unit answers 100 ms late from block 16 on, so the first row still has ten seconds to go
# when 20% shows: what a test does then lands mid-write on a loaded machine too.
mid_write_faults=slow=16-127:100
# Waits until the first row's writes reach 20%: "[3/7] Data transmit ... NN%".
wait_writing() {
    i=0
    until grep -q '^\[3/7\] Data transmit.* [2-9][0-9]%' "$work/cli.out" 2>/dev/null; do
        [ $i -lt 3000 ] || return 1
        kill -0 "$cli_pid" 2>/dev/null || return 1
        sleep 0.1
        i=$((i + 1))
    done
}

if [ "$what" = cli ]; then
    start_sim --once --dump "$work/dump" || exit 1
    # Windows' line ends.
    (cd "$work" && "$wine_run" rx300-updater-cli.exe --list) 2>&1 | tr -d '\r' >"$work/list.out"
    echo "--- how winmm under Wine lists the sequencer's ports:"
    cat "$work/list.out"
    check "the unit is listed by its port's name and pre-selected" \
        grep -q '^\*  *[0-9]*  TAVO RX Series$' "$work/list.out"

    t0=$(date +%s)
    cli --timing
    wait_for "$cli_pid" 300
    status=$?
    check "a whole update through winmm completes (status $status, $(($(date +%s) - t0)) s)" \
        test $status -eq 0
    check "the updater says \"Version update completed.\"" \
        grep -q '^Version update completed\.' "$work/cli.out"
    grep 'round trip' "$work/cli.out"
    wait_for "$sim_pid" 60
    status=$?
    sim_pid=
    check "the unit's flash holds the images" test $status -eq 0

    start_sim --faults crc=3:7 || exit 1
    cli
    wait_for "$cli_pid" 300
    status=$?
    check "CRC errors past the retries fail the run (status $status)" test $status -eq 20
    check "  with \"Transfer error occurred.\"" grep -q 'Error: Transfer error occurred\.' "$work/cli.out"
    stop_sim

    start_sim --faults "$mid_write_faults" || exit 1
    cli
    check "the update reaches its writes" wait_writing
    kill -INT "$cli_pid" 2>/dev/null
    # Wine hands SIGINT to the program as Ctrl-C.
    t0=$(date +%s)
    wait_for "$cli_pid" 60
    status=$?
    check "Ctrl-C mid-write ends the run as interrupted (status $status, $(($(date +%s) - t0)) s)" \
        test $status -eq 130
    check "  and no completion is claimed" sh -c "! grep -q 'Version update completed' '$work/cli.out'"
    stop_sim

    start_sim --faults "$mid_write_faults" || exit 1
    cli
    check "the update reaches its writes" wait_writing
    kill -9 "$sim_pid"
    wait "$sim_pid" 2>/dev/null
    sim_pid=
    wait_for "$cli_pid" 300
    status=$?
    check "a unit that vanishes mid-write ends in the write time-out (status $status)" \
        test $status -eq 19
    check "  with \"Time out error(2)\"" grep -q 'Error: Time out error(2)' "$work/cli.out"
    exit $failed
fi

# The window, on a virtual display.
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool is missing: skipped"; exit 77; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
export DISPLAY=:$(cat "$work/display")
start_sim --once --dump "$work/dump" || exit 1
(cd "$work" && : >TEST_LOG.txt && exec "$wine_run" rx300-updater.exe) >"$work/window.log" 2>&1 &
window_pid=$!
wid=$(timeout 180 xdotool search --sync --onlyvisible --name "TAVO RX-300 v3.10 Updater" 2>/dev/null | head -n 1)
[ -n "$wid" ] || { echo "FAILED: the window did not show within 180 s"; cat "$work/window.log"; exit 1; }
sleep 3
timeout 20 xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus "$wid"
xdotool key Return
wait_for "$sim_pid" 300
status=$?
sim_pid=
check "the window pre-selected the unit and Return updated it (rx300-sim status $status)" \
    test $status -eq 0
check "  its flash verified" grep -q '^flash: verified' "$work/sim.out"
check "  TEST_LOG.txt stayed empty" test ! -s "$work/TEST_LOG.txt"
kill "$window_pid" 2>/dev/null
exit $failed
