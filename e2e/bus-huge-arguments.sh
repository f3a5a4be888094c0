#!/usr/bin/env bash
# Calls with arguments of many megabytes over the session bus: each is refused with a short
# answer that does not repeat it, and the recorder keeps answering on the bus (its status,
# a ping, a real preset id) afterwards. (A list of texts is at most 64 MB on any bus.)
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_env_start
app_preset --canvas 320x180 --fps 30 --layer display:main
app_launch

# METHOD KIND SIZE: one call whose argument is SIZE bytes (KIND text: one string; one: a list
# of one such string; list: ids of SIZE bytes together); prints the error's name and the
# length of its text.
huge_call() {
  timeout 120 /usr/bin/python3 - "$@" <<'PY'
import sys
import dbus
method, kind, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
bus = dbus.SessionBus()
recorder = dbus.Interface(bus.get_object("io.dovovo.Dovovo6", "/io/dovovo/Dovovo6", introspect=False),
                          "io.dovovo.Dovovo6.Recording")
if kind == "text":
    argument = dbus.String("x" * size)
elif kind == "one":
    argument = dbus.Array(["x" * size], signature="s")
else:
    one = "00000000-0000-4000-8000-000000000000"
    argument = dbus.Array([one] * (size // len(one)), signature="s")
try:
    getattr(recorder, method)(argument, timeout=100)
    print("answered")
except dbus.exceptions.DBusException as error:
    print(error.get_dbus_name(), len(error.get_dbus_message() or ""))
PY
}

alive() {  # WHAT: the status, a ping and a listing still answer
  app_status | grep -q '^status=notRecording$' || app_fail "$1: no status: $(app_status)"
  timeout 10 gdbus call --session --dest io.dovovo.Dovovo6 --object-path /io/dovovo/Dovovo6 \
    --method org.freedesktop.DBus.Peer.Ping >/dev/null || app_fail "$1: no answer to a ping"
  "$APP_CTL" presets "$APP_PRESET_ID" | grep -q "^id=$APP_PRESET_ID" || app_fail "$1: the preset is not listed"
}

for case in "StartRecordingWithPreset text 60000000" "StartRecordingWithPreset text 100000000" \
            "PresetsForIds one 60000000" "PresetsForIds list 40000000"; do
  # shellcheck disable=SC2086
  set -- $case
  answer=$(huge_call "$@")
  read -r name length <<<"$answer"
  [ "$name" = org.freedesktop.DBus.Error.InvalidArgs ] || app_fail "$case: answered \"$answer\""
  [ "${length:-0}" -lt 200 ] || app_fail "$case: the refusal is $length characters long"
  alive "$case"
  echo "$case: refused ($answer)"
done

# Short ids are still echoed and real ones still start.
"$APP_CTL" start --preset not-a-uuid 2>"$APP_WORK/err" && app_fail "a start with a bad id"
grep -q 'Not a preset id: "not-a-uuid"' "$APP_WORK/err" || app_fail "the short refusal: $(cat "$APP_WORK/err")"
"$APP_CTL" start --preset "$APP_PRESET_ID" || app_fail "the start with the preset"
app_wait_status recording 30
"$APP_CTL" stop; app_wait_status notRecording 30
echo "bus-huge-arguments: ok"
