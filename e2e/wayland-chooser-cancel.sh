#!/usr/bin/env bash
# The desktop's chooser cancelled once, twice, and then accepted, on a Wayland session: a
# display layer's capture asks once at launch; the person's cancel ends it with one alert,
# naming the layer, and nothing asks again by itself; each Record asks once more, and the
# recording after the chooser was accepted holds the screen.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start --wayland
# shellcheck source=e2e/lib/wayland.sh
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
wl_ui_map wayland

COLOUR=e04080

# The recorder's requests of the chooser (the test's own casts taken out).
asks() { echo $(($(grep -c '^start parent' "$DOVOVO6_PORTAL_DIR/log" 2>/dev/null) - $(cat "$WL_WORK/casts" 2>/dev/null | wc -l))); }
cancels() { grep -c '^cancel ' "$DOVOVO6_PORTAL_DIR/log" 2>/dev/null || true; }
wait_cancels() {  # N: until the chooser was cancelled N times
  local _
  for _ in $(seq 1 300); do [ "$(cancels)" -ge "$1" ] && return 0; sleep 0.1; done
  app_fail "the chooser was cancelled $(cancels) times, not $1: $(cat "$DOVOVO6_PORTAL_DIR/log")"
}
# The refusal's alerts on screen (the window of that title), one a line.
refusal_alerts() { ui_map_lines window title="Screen Recording permission not granted" 2>/dev/null | grep -c . || true; }

# The layers' log lines say what each capture did.
app_defaults hideWhenRecording=false 'layers="{\"loggerName\": \"layers\", \"enabled\": true, \"level\": 2}"'
app_preset --canvas 1280x720 --fps 30 --codec h264 --container mp4 --layer display:main --layer-param audioEnabled=false
before=$(asks)
echo 1 > "$DOVOVO6_PORTAL_DIR/cancel"
app_launch
wait_cancels 1
ui_map_wait window title="Screen Recording permission not granted" \
  || app_fail "no alert for the cancel: $(cat "$DOVOVO6_PORTAL_DIR/log")"
# The layer's changes that follow the cancel (its state, the presets saved) ask nothing:
# the capture waits for the person.
app_log_has "Saving presets to" 10
sleep 2
[ "$(($(asks) - before))" = 1 ] || app_fail "one cancel at launch made $(($(asks) - before)) requests: $(cat "$DOVOVO6_PORTAL_DIR/log")"
[ "$(refusal_alerts)" = 1 ] || app_fail "$(refusal_alerts) alerts for one cancel: $(ui_map_lines window)"
alert=$(ui_map_field window id title="Screen Recording permission not granted")
ui_map_lines control win="$alert" | grep -q 'text=The layer "display 0" records nothing' \
  || app_fail "the alert does not name the layer: $(ui_map_lines control win="$alert")"
# The map shows a button's text as it reads (its mnemonic marks taken out).
[ "$(ui_map_lines control win="$alert" | grep -c $'\ttext=OK\t')" = 1 ] \
  || app_fail "the alert's button does not read OK: $(ui_map_lines control win="$alert")"

# A window of the test's over the recorder's, for the recording to show.
wl_native_window $COLOUR 320 200
wl_wait_colour $COLOUR 320 200 "$WL_WORK/monitor.png" >/dev/null || app_fail "the native window"

# Cancelled twice: Record asks once more, and the second cancel is said once too.
echo 1 > "$DOVOVO6_PORTAL_DIR/cancel"
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
wait_cancels 2
sleep 2
[ "$(($(asks) - before))" = 2 ] || app_fail "Record after a cancel made $(($(asks) - before - 1)) requests, not 1: $(cat "$DOVOVO6_PORTAL_DIR/log")"
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60

# Then accepted: the third Record asks once, and its movie holds the screen.
movies_before=$(app_movies)
"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
app_wait_status recording 30
app_expect_log "Saved first frame to the output file" "the first picture written" 30
for _ in $(seq 1 300); do [ "$(wl_app_choices)" -ge 1 ] && break; sleep 0.1; done
[ "$(wl_app_choices)" = 1 ] || app_fail "the third Record did not have the person choose: $(cat "$DOVOVO6_PORTAL_DIR/log")"
sleep 3
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
[ "$(($(asks) - before))" = 3 ] || app_fail "three of the person's actions made $(($(asks) - before)) requests: $(cat "$DOVOVO6_PORTAL_DIR/log")"
movie=$(comm -13 <(echo "$movies_before") <(app_movies))
[ -n "$movie" ] && [ "$(wc -l <<<"$movie")" -eq 1 ] || app_fail "no new movie: $(ls -la "$APP_MOVIES")"
ffmpeg -v error -y -sseof -1 -i "$movie" -frames:v 1 "$WL_WORK/frame.png" || app_fail "no last frame"
read -r _ _ _ _ found <<<"$(wl_colour_box "$WL_WORK/frame.png" $COLOUR 8%)"
[ "$found" -ge $((320 * 200 * 80 / 100)) ] || app_fail "the accepted recording shows $found pixels of the window"
echo "PASS"
