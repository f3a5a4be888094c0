#!/usr/bin/env bash
# Help ▸ "Send Feedback to Rivuzov" in the running recorder: the window's texts and controls
# are read from the interface map, typed into with the keyboard and clicked where the map
# places them. "Send Feedback" is enabled only with both fields filled; Return in "Email"
# moves on to the message ("set focus to feedback"); a send goes to the feedback server of the
# settings (here a loopback one) as one POST of {"subject", "message"}. A 201 keeps the window
# with the error and both texts, a 200 closes it; Cancel sends nothing; the don't-show-again
# box is stored.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
python3 "$QTR_SOURCE_DIR/e2e/lib/feedback-server.py" "$APP_WORK/port" "$APP_WORK/requests" 201 200 &
APP_PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$APP_WORK/port" ] && break; sleep 0.1; done
[ -s "$APP_WORK/port" ] || app_fail "no feedback server"
app_defaults "feedbackServerURL=\"http://127.0.0.1:$(cat "$APP_WORK/port")\"" "hideFeedbackView=false"
export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
ui_fail() { app_fail "$@"; }
# shellcheck source=tools/tests-scripts/lib/ui-map.sh
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch

wait_for() {  # COMMAND... : up to 10 s
  local _
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
ui_map_wait window title=  # the main window (untitled while the presets sit in the toolbar)
main=$(ui_map_field window id title=)
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+alt+shift+f
ui_map_wait window title="Send Feedback"
feedback=$(ui_map_field window id title="Send Feedback")
for text in "Your input directly affects what gets added next to Dovovo!" \
            "Missing a feature, or want to make a suggestion? Write to us below:" \
            "Cancel" "Dont show again" "Send Feedback"; do
  ui_map_wait control win="$feedback" text="$text"
done
note_shown() { ui_map_lines control win="$feedback" | grep -q $'\ttext=Email is required, because I want to make the app better'; }
wait_for note_shown || app_fail "the note beside Email"
send_enabled() { ui_map_field control enabled win="$feedback" text="Send Feedback"; }
[ "$(send_enabled)" = false ] || app_fail "Send Feedback enabled with both fields empty"
ui_map_click control win="$feedback" name=Email text=  # the field, still empty (its label reads "Email")
xdotool type --delay 20 "me@example.org"
ui_map_wait control win="$feedback" name=Email text=me@example.org
[ "$(send_enabled)" = false ] || app_fail "Send Feedback enabled without a message"
xdotool key Return
wait_for grep -qx "set focus to feedback" "$APP_WORK/app.log" || app_fail "Return in Email did not move on"
xdotool type --delay 20 "It works"
wait_for test "$(send_enabled)" = true || app_fail "Send Feedback stayed disabled with both fields filled"
ui_map_click control win="$feedback" text="Dont show again"
wait_for test "$(ui_map_field control checked win="$feedback" text="Dont show again")" = true \
    || app_fail "Dont show again did not take the click"
[ -n "${FEEDBACK_SHOT:-}" ] && import -window "$feedback" "$FEEDBACK_SHOT-filled.png" 2>/dev/null
click_send() { ui_map_click control win="$feedback" text="Send Feedback"; }
click_send
wait_for test -s "$APP_WORK/requests" || app_fail "nothing was sent"
wait_for grep -q 'Status code: 201' "$APP_WORK/app.log" || app_fail "no failure line for 201"
grep -q "Can't send: couldNotSend(reason: \"Could not send feedback. Status code: 201\")" "$APP_WORK/app.log" \
    || app_fail "the failure line"
ui_map_wait control win="$feedback" text='couldNotSend(reason: "Could not send feedback. Status code: 201")'
ui_map_wait control win="$feedback" name=Email text=me@example.org
ui_map_wait control win="$feedback" name=Feedback text="It works"
ui_map_wait window title="Send Feedback"
[ -n "${FEEDBACK_SHOT:-}" ] && import -window "$feedback" "$FEEDBACK_SHOT-failed.png" 2>/dev/null
python3 - "$APP_WORK/requests" <<'PY' || app_fail "the request"
import json, sys
r = json.loads(open(sys.argv[1]).readline())
assert r["path"] == "/api/feedback/", r["path"]
assert r["contentType"] == "application/json", r["contentType"]
body = json.loads(r["body"])
assert sorted(body) == ["message", "subject"], body
assert body["subject"] == "Feedback for Dovovo V6"
info, rest = body["message"].split("\r\n\r\n", 1)
lines = info.split("\r\n")
assert len(lines) == 4, lines
assert lines[0].startswith("App: Dovovo V6, version: ") and lines[1].startswith("OS Version: ")
assert lines[2].startswith("CPU Type: ") and lines[3] == "Mode: advanced", lines  # the preset is an advanced one
assert rest == "From: me@example.org\r\nIt works", repr(rest)
PY
# The texts stayed: the same send again, now answered 200, closes the window.
click_send
wait_for test "$(wc -l < "$APP_WORK/requests")" -ge 2 || app_fail "the second send did not go out"
ui_map_wait_gone window title="Send Feedback"
python3 - "$APP_WORK/requests" <<'PY' || app_fail "the texts of the second send"
import json, sys
r = [json.loads(l) for l in open(sys.argv[1])][1]
assert json.loads(r["body"])["message"].endswith("\r\n\r\nFrom: me@example.org\r\nIt works")
PY
# Cancel on a filled form sends nothing and closes the window.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+alt+shift+f
ui_map_wait window title="Send Feedback"
feedback=$(ui_map_field window id title="Send Feedback")
ui_map_click control win="$feedback" name=Email text=  # the field, still empty (its label reads "Email")
xdotool type --delay 20 "me@example.org"
xdotool key Return
xdotool type --delay 20 "Not this one"
wait_for test "$(send_enabled)" = true || app_fail "the second form did not fill"
ui_map_click control win="$feedback" text="Cancel"
ui_map_wait_gone window title="Send Feedback"
# Once the recorder has quit, nothing more can be sent.
app_quit >/dev/null
[ "$(wc -l < "$APP_WORK/requests")" -eq 2 ] || app_fail "Cancel sent the form"
grep -q '"hideFeedbackView": true' "$XDG_CONFIG_HOME/Dovovo6/defaults.json" || app_fail "Dont show again was not stored"
# The eleventh launch opens the window by itself (the launch count asks for feedback then).
/usr/bin/python3 - "$XDG_CONFIG_HOME/Dovovo6/defaults.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d["launches"] = 10; d["hideFeedbackView"] = False
json.dump(d, open(sys.argv[1], "w"))
PY
app_launch
UI_MAP_SECONDS=30 ui_map_wait window title="Send Feedback"
app_quit >/dev/null
grep -q '"launches": 11' "$XDG_CONFIG_HOME/Dovovo6/defaults.json" || app_fail "the launch was not counted"
echo "feedback: ok"
