# Sourced first by script tests that run the recorder as a user does, the test marker unset:
# the binaries, a work folder removed at the end together with every process in `pids`, a
# fresh home with empty data and settings folders, and `status` (the recorder's answer over
# the bus, nothing when it does not answer). The caller defines `fail` (it may read $work).
#   . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/app-run.sh"
#   start_private_bus                  # a session bus of its own, the inhibitors mocked
#   "$app" >>"$work/app.log" 2>&1 & apppid=$!; pids+=($apppid)
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"

app="$QTR_BINARY_DIR/bin/Dovovo6"
ctl="$QTR_BINARY_DIR/bin/dovovo6-ctl"
py=/usr/bin/python3
work=$(mktemp -d)
pids=()
cleanup() { signal_own TERM "${pids[@]}"; rm -rf "$work"; }
trap cleanup EXIT

unset QTR_TESTING
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Dovovo6"

status() { "$ctl" status 2>/dev/null; }

. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/screensaver-mock.sh"

# A private session bus with the screen saver's and logind's inhibitors mocked (the recorder
# asks both to hold off sleep while it records); all of it is stopped at the end.
start_private_bus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out"); pids+=("$(sed -n 2p <<<"$out")")
  start_screensaver_mock "$work/saver.log"; pids+=("$SCREENSAVER_MOCK_PID")
  start_logind_mock "$work/logind.log"; pids+=("${LOGIND_MOCK_PIDS[@]}")
}

# A private session bus (that lets everyone listen in, and starts the services of SERVICE_DIR
# when given one), the mocked logind and the screensaver mock on it: what the recorder finds
# on a desktop, all of it stopped at the end.
#   start_private_listening_bus [SERVICE_DIR]
start_private_listening_bus() {
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  ${1:+<servicedir>$1</servicedir>}
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  local out
  out=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out"); pids+=("$(sed -n 2p <<<"$out")")
  start_logind_mock "$work/logind.log"; pids+=("${LOGIND_MOCK_PIDS[@]}")
  start_screensaver_mock "$work/saver.log"; pids+=("$SCREENSAVER_MOCK_PID")
}
