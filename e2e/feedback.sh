#!/usr/bin/env bash
# Help ▸ "Send Feedback to Rivuzov" in the running recorder, driven by keys: the window opens
# with the address field focused, Return there moves on to the message ("set focus to
# feedback"), and a send goes to the feedback server of the settings (here a loopback one) as
# one POST of {"subject", "message"}. A 201 keeps the window with the error and both texts, a
# 200 closes it; the don't-show-again box is stored. The window is found by its title, the
# fields by the keyboard (the form opens in "Email"), the buttons by their place in the form.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
python3 "$QTR_SOURCE_DIR/e2e/lib/feedback-server.py" "$APP_WORK/port" "$APP_WORK/requests" 201 200 &
APP_PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$APP_WORK/port" ] && break; sleep 0.1; done
[ -s "$APP_WORK/port" ] || app_fail "no feedback server"
app_defaults "feedbackServerURL=\"http://127.0.0.1:$(cat "$APP_WORK/port")\"" "hideFeedbackView=false"
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch

window_titled() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_for() {  # COMMAND... : up to 10 s
  local _
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
main=""
for _ in $(seq 1 100); do main=$(xdotool search --onlyvisible --class Dovovo6 2>/dev/null | head -1); [ -n "$main" ] && break; sleep 0.1; done
[ -n "$main" ] || app_fail "no window of the recorder"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+alt+shift+f
wait_for test -n "$(window_titled 'Send Feedback')" || app_fail "Ctrl+Alt+Shift+F opened no feedback window"
feedback=$(window_titled 'Send Feedback')
xdotool windowactivate --sync "$feedback" 2>/dev/null || true
sleep 0.3
xdotool type --delay 20 "me@example.org"
xdotool key Return
wait_for grep -qx "set focus to feedback" "$APP_WORK/app.log" || app_fail "Return in Email did not move on"
xdotool type --delay 20 "It works"
# "Dont show again" sits left of the spinner and "Send Feedback" (positions of the form at the
# environment's font; the screenshots show them).
click_at() {  # X and Y from the right and bottom edges
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$feedback")"
  xdotool mousemove --window "$feedback" $((WIDTH - $1)) $((HEIGHT - $2)) click 1
}
click_at 283 31
sleep 0.2
[ -n "${FEEDBACK_SHOT:-}" ] && import -window "$feedback" "$FEEDBACK_SHOT-filled.png" 2>/dev/null
click_send() { click_at 70 31; }
click_send
wait_for test -s "$APP_WORK/requests" || app_fail "nothing was sent"
wait_for grep -q 'Status code: 201' "$APP_WORK/app.log" || app_fail "no failure line for 201"
grep -q "Can't send: couldNotSend(reason: \"Could not send feedback. Status code: 201\")" "$APP_WORK/app.log" \
    || app_fail "the failure line"
sleep 0.5
[ -n "$(window_titled 'Send Feedback')" ] || app_fail "a failed send closed the window"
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
wait_for test -z "$(window_titled 'Send Feedback')" || app_fail "a send answered 200 left the window open"
python3 - "$APP_WORK/requests" <<'PY' || app_fail "the texts of the second send"
import json, sys
r = [json.loads(l) for l in open(sys.argv[1])][1]
assert json.loads(r["body"])["message"].endswith("\r\n\r\nFrom: me@example.org\r\nIt works")
PY
app_quit >/dev/null
grep -q '"hideFeedbackView": true' "$XDG_CONFIG_HOME/Dovovo6/defaults.json" || app_fail "Dont show again was not stored"
echo "feedback: ok"
