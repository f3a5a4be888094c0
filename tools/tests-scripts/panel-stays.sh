#!/usr/bin/env bash
# The control panel stays up through a recording: with the panel showing and the windows
# hidden while recording (the defaults), a start and a stop through the bus leave the panel
# mapped and not minimised throughout and after, while the main window is minimised during
# the recording and comes back at the stop.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-session.sh"
app="$QTR_BINARY_DIR/bin/Dovovo6"
ctl="$QTR_BINARY_DIR/bin/dovovo6-ctl"
work=$(mktemp -d)
apppid=""
fail() { echo "FAIL: $*" >&2; [ -f "$work/app.log" ] && tail -30 "$work/app.log" >&2; exit 1; }
cleanup() { signal_own TERM "$apppid"; ui_session_stop; rm -rf "$work"; }
trap cleanup EXIT
ui_fail() { fail "$@"; }

ui_session_start
unset QTR_TESTING
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Dovovo6"
cat > "$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<JSON
{"controlPanelIsShowing": true, "hideWhenRecording": true, "showCountdownTimer": false,
 "openInFinderAfterRecording": false, "movieOutputFolderPath": "$work/movies"}
JSON
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/screensaver-mock.sh"
ui_private_bus

status() { "$ctl" status 2>/dev/null; }
# "IsViewable", "IsUnMapped" or "gone"; and the window manager's "Normal" or "Iconic".
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p' | grep . || echo gone; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
panel_up() { [ "$(map_state "$panel")" = IsViewable ] && [ "$(wm_state "$panel")" = Normal ]; }

"$app" >>"$work/app.log" 2>&1 & apppid=$!
for _ in $(seq 1 200); do status >/dev/null && break; sleep 0.1; done
status >/dev/null || fail "the recorder did not offer its bus service"
panel=$(ui_wait_window "Dovovo v6 Control Panel" 20)
main=$(ui_wait_window "Dovovo — Main Display" 20)  # simple mode names its preset
panel_up || fail "the panel is not up before the start: $(map_state "$panel") $(wm_state "$panel")"

"$ctl" start || fail "start"
for _ in $(seq 1 300); do [ "$(status)" = "status=recording" ] && break; panel_up || fail "the panel went during the start"; sleep 0.1; done
[ "$(status)" = "status=recording" ] || fail "no recording: $(status)"
# The main window goes; the panel stays, for the length of the recording.
for _ in $(seq 1 100); do [ "$(wm_state "$main")" = Iconic ] && break; sleep 0.05; done
[ "$(wm_state "$main")" = Iconic ] || fail "the main window was not minimised: $(wm_state "$main")"
for _ in $(seq 1 30); do
  panel_up || fail "the panel went while recording: $(map_state "$panel") $(wm_state "$panel")"
  sleep 0.1
done
"$ctl" stop || fail "stop"
for _ in $(seq 1 300); do [ "$(status)" = "status=notRecording" ] && break; sleep 0.1; done
[ "$(status)" = "status=notRecording" ] || fail "the recording did not stop: $(status)"
for _ in $(seq 1 100); do [ "$(wm_state "$main")" = Normal ] && break; sleep 0.05; done
[ "$(wm_state "$main")" = Normal ] || fail "the main window did not come back: $(wm_state "$main")"
for _ in $(seq 1 20); do
  panel_up || fail "the panel went after the stop: $(map_state "$panel") $(wm_state "$panel")"
  sleep 0.1
done
kill -TERM "$apppid"; wait "$apppid"; rc=$?; apppid=""
[ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc"
echo "panel-stays: ok"
