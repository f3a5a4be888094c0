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
