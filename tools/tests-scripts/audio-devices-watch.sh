#!/usr/bin/env bash
# audio-devices --watch --json against a private PulseAudio daemon of this test (never the
# shared one of the test environment): load, unload and reload a null sink, make it the
# default, kill and restart the daemon, and check the events arrive in order. Everything
# started here is stopped by its PID.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"

tool="$QTR_BINARY_DIR/tools/audio-devices"
work=$(mktemp -d)
run="$work/run"; mkdir -p "$run" "$work/home/.config"; chmod 700 "$run"
socket="$run/pulse-native"
export PULSE_SERVER="unix:$socket"
pa_pid=""; tool_pid=""

cleanup() {
  signal_own TERM "$tool_pid"
  signal_own TERM "$pa_pid"
  sleep 0.2
  signal_own KILL "$tool_pid"
  signal_own KILL "$pa_pid"
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${QTR_KEEP_EVENTS:-}" ] && trap 'cp "$work/events" "$QTR_KEEP_EVENTS"; cleanup' EXIT

fail() { echo "FAIL: $*" >&2; echo "--- events:" >&2; cat "$work/events" >&2; exit 1; }

start_pulse() {
  rm -f "$socket"
  # Off the session bus: the shared daemon already owns its D-Bus name there. Without a
  # display too: with one, the bus library would launch a session bus of its own for it
  # through the X server (dbus-launch --autolaunch), which outlived the test.
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY XDG_RUNTIME_DIR="$run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
      --log-target=stderr --log-level=error \
      -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
      -L "module-null-sink sink_name=base_out rate=48000 channels=2 sink_properties=device.description=BaseOutput" \
      >>"$work/pulse.log" 2>&1 &
  pa_pid=$!
  for _ in $(seq 1 100); do [ -S "$socket" ] && pactl info >/dev/null 2>&1 && return 0; sleep 0.05; done
  cat "$work/pulse.log" >&2; fail "private pulseaudio did not start"
}

# Waits until the event log has a line matching the extended regex.
wait_for() {
  local pattern=$1
  for _ in $(seq 1 100); do grep -Eq "$pattern" "$work/events" && return 0; sleep 0.05; done
  fail "no event matching: $pattern"
}

# No server at all: an error at once, no hang.
start=$(date +%s%N)
if PULSE_SERVER="unix:$run/nothing-here" timeout 5 "$tool" --json >/dev/null 2>"$work/noserver.err"; then
  fail "the tool succeeded without a server"
fi
grep -q "cannot reach the PulseAudio server" "$work/noserver.err" || fail "no clear error without a server"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$elapsed_ms" -lt 3000 ] || fail "took ${elapsed_ms} ms to give up without a server"

start_pulse

# The listing: one JSON object per device, the default output marked.
"$tool" --json > "$work/list" || fail "listing failed"
grep -q '"uid":"base_out"' "$work/list" || { cat "$work/list"; fail "base_out not listed"; }
grep '"uid":"base_out"' "$work/list" | grep -q '"outputChannels":2' || fail "base_out channel count"
grep '"uid":"base_out"' "$work/list" | grep -q '"sampleRate":48000' || fail "base_out sample rate"
grep '"uid":"base_out"' "$work/list" | grep -q '"isDefaultOutput":true' || fail "base_out not default"

: > "$work/events"
"$tool" --watch --json >>"$work/events" 2>>"$work/tool.err" &
tool_pid=$!
wait_for '"event":"ready"'

module=$(pactl load-module module-null-sink sink_name=qtr_b sink_properties=device.description=QtrB)
# The tool prints devicesChanged once it follows the new list, qtr_b included.
wait_for '"event":"devicesChanged"'
pactl unload-module "$module"
wait_for '"event":"goneDead","uid":"qtr_b"'
pactl load-module module-null-sink sink_name=qtr_b sink_properties=device.description=QtrB >/dev/null
wait_for '"event":"aliveAgain","uid":"qtr_b"'
pactl set-default-sink qtr_b
wait_for '"event":"defaultOutputChanged".*"resolvesTo":"qtr_b"'

kill "$pa_pid"; wait "$pa_pid" 2>/dev/null; pa_pid=""
wait_for '"event":"goneDead","uid":"base_out"'
start_pulse
wait_for '"event":"serverRestarted"'

# Order: devices changed; qtr_b dead; qtr_b alive again as the same object with a new ID;
# the default output (through the proxy) is qtr_b; the server restarted.
python3 - "$work/events" <<'PY' || fail "events out of order"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def first(pred, after=-1):
    for i, e in enumerate(events):
        if i > after and pred(e):
            return i, e
    raise SystemExit(f"missing event after {after}")
ready, _ = first(lambda e: e["event"] == "ready")
changed, _ = first(lambda e: e["event"] == "devicesChanged", ready)
dead, d = first(lambda e: e["event"] == "goneDead" and e.get("uid") == "qtr_b", changed)
alive, a = first(lambda e: e["event"] == "aliveAgain" and e.get("uid") == "qtr_b", dead)
assert a["object"] == d["object"], ("not the same object", d, a)
assert a["id"] != d["id"] and a["id"] != 0, ("no new id", d, a)
default, o = first(lambda e: e["event"] == "defaultOutputChanged" and e.get("resolvesTo") == "qtr_b", alive)
assert o["proxyUID"] == "__QTR:defaultSystemOutputAudioDeviceUniqueID", o
assert o["proxyDeviceID"] == a["id"], ("proxy does not forward the default's id", o, a)
restarted, _ = first(lambda e: e["event"] == "serverRestarted", default)
print("ok:", changed, dead, alive, default, restarted)
PY
echo "audio-devices watch: ok"
