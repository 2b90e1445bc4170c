#!/bin/sh
# The window over the ALSA sequencer, under Xvfb: it pre-selects rx300-sim by name, Return
# presses Execute (the default button), and the unit's flash verifies. Without a sequencer,
# Xvfb or xdotool it exits 77 (skipped).
# Usage: window_update.sh WINDOW_PROGRAM SIM_PROGRAM
set -u
window=$1
sim=$2
fail() {
    echo "FAILED: $*"
    for f in sim.out window.log; do
        [ -f "$work/$f" ] && { echo "--- $f"; tail -n 20 "$work/$f"; }
    done
    exit 1
}
[ -c /dev/snd/seq ] || { echo "no ALSA sequencer here: skipped"; exit 77; }
for p in Xvfb xdotool; do
    command -v $p >/dev/null || { echo "$p is missing: skipped"; exit 77; }
done
work=$(mktemp -d)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null; done
    sleep 0.5
    for p in $pids; do kill -9 "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
i=0
while [ ! -s "$work/display" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || fail "Xvfb did not start: $(tail -n 2 "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY QT_QPA_PLATFORM=xcb RX300_MIDI=alsa RX300_ALLOW_TEST_IMAGES=1
mkdir -m 700 "$work/runtime" "$work/window"
export XDG_RUNTIME_DIR=$work/runtime

"$sim" --once --dump "$work/dump" >"$work/sim.out" 2>&1 &
sim_pid=$!
pids="$pids $sim_pid"
i=0
until grep -q '^ready: ' "$work/sim.out" 2>/dev/null; do
    [ $i -lt 600 ] || fail "rx300-sim was not ready"
    sleep 0.1
    i=$((i + 1))
done

: >"$work/window/TEST_LOG.txt"
(cd "$work/window" && exec "$window") >"$work/window.log" 2>&1 &
window_pid=$!
pids="$window_pid $pids"
wid=$(timeout 120 xdotool search --sync --onlyvisible --pid "$window_pid" 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "the window did not show within 120 s"
# Let the port scan that follows the window's first showing finish.
sleep 3
timeout 20 xdotool windowfocus --sync "$wid" && xdotool key Return || fail "could not press Return"

# rx300-sim --once ends after End Update: 0 when its flash holds the three images.
i=0
while kill -0 "$sim_pid" 2>/dev/null; do
    [ $i -lt 3000 ] || fail "no update reached the unit within 300 s"
    kill -0 "$window_pid" 2>/dev/null || fail "the window ended during the update"
    sleep 0.1
    i=$((i + 1))
done
wait "$sim_pid"
status=$?
[ $status -eq 0 ] || fail "the unit's flash does not hold the images (rx300-sim status $status)"
grep -q '^flash: verified' "$work/sim.out" || fail "the unit did not report its flash verified"
[ ! -s "$work/window/TEST_LOG.txt" ] || fail "TEST_LOG.txt: $(cat "$work/window/TEST_LOG.txt")"
echo "the window pre-selected the unit on ALSA and updated it; flash verified"
