# Sourced by script tests that start the recorder on a private session bus: a mocked
# org.freedesktop.ScreenSaver whose Inhibit answers 7 and UnInhibit nothing, so a recording
# start finds its sleep inhibitor. Sets SCREENSAVER_MOCK_PID (the caller stops it).
#   start_screensaver_mock "$work/saver.log"
start_screensaver_mock() {
  /usr/bin/python3 -m dbusmock --session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
    org.freedesktop.ScreenSaver >"$1" 2>&1 &
  SCREENSAVER_MOCK_PID=$!
  local _
  for _ in $(seq 1 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.ScreenSaver 2>/dev/null | grep -q true && break
    sleep 0.05
  done
  gdbus call --session --dest org.freedesktop.ScreenSaver --object-path /org/freedesktop/ScreenSaver \
    --method org.freedesktop.DBus.Mock.AddMethod '' Inhibit ss u 'ret = dbus.UInt32(7)' >/dev/null
  gdbus call --session --dest org.freedesktop.ScreenSaver --object-path /org/freedesktop/ScreenSaver \
    --method org.freedesktop.DBus.Mock.AddMethod '' UnInhibit u '' '' >/dev/null
}

# A private system bus with a mocked logind (the recorder also asks it to hold off sleep).
# Sets DBUS_SYSTEM_BUS_ADDRESS and LOGIND_MOCK_PIDS (the bus and the mock; the caller stops them).
#   start_logind_mock "$work/logind.log"
start_logind_mock() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  LOGIND_MOCK_PIDS=("$(sed -n 2p <<<"$out")")
  /usr/bin/python3 -m dbusmock --system --template logind >"$1" 2>&1 &
  LOGIND_MOCK_PIDS+=($!)
}

# For a script of ui-session.sh: a private session bus with both mocks on it, each handed to
# `ui_track`, which ends them at the end.
#   ui_private_bus
ui_private_bus() {
  local out p
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out"); ui_track "$(sed -n 2p <<<"$out")"
  start_screensaver_mock "$work/saver.log"; ui_track "$SCREENSAVER_MOCK_PID"
  start_logind_mock "$work/logind.log"
  for p in "${LOGIND_MOCK_PIDS[@]}"; do ui_track "$p"; done
}
