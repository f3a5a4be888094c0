#!/usr/bin/env bash
# The sleep-control tool against mock screen-saver and logind services on private buses:
# one inhibitor of each kind while held (also after a second prevent), none after, and the X
# screen saver suspended beside the service where there is a display; without the screen
# saver and without X, prevent is false and allow still releases logind's; a system bus
# without a login manager has no idle sleep to prevent (system=none, not a failure); a login
# manager that refuses is a failure; without the screen saver and the login manager, where the
# session bus offers the Inhibit portal, the portal holds idle and suspend (flags 4|8) and
# its request is closed on allow.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/sleep-control"
py=/usr/bin/python3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { signal_own TERM "${pids[@]}"; rm -rf "$work"; }
trap cleanup EXIT

# Starts a private bus and sets the variable VAR to its address. Not called in a command
# substitution: its daemon's PID must reach this shell's clean-up list.
bus() {  # bus VAR
  local out; out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  pids+=("$(sed -n 2p <<<"$out")")
  printf -v "$1" '%s' "$(sed -n 1p <<<"$out")"
}

inhibitors() {  # logind's inhibitor count
  DBUS_SYSTEM_BUS_ADDRESS=$system_bus gdbus call --system --dest org.freedesktop.login1 \
    --object-path /org/freedesktop/login1 --method org.freedesktop.login1.Manager.ListInhibitors |
    grep -o "'idle:sleep'" | wc -l
}

saver_calls() {  # how often the screen saver's method $1 was called
  DBUS_SESSION_BUS_ADDRESS=$session_bus gdbus call --session --dest org.freedesktop.ScreenSaver \
    --object-path /org/freedesktop/ScreenSaver --method org.freedesktop.DBus.Mock.GetCalls |
    grep -o "'$1'" | wc -l
}

wait_name() {  # bus-kind name
  for _ in $(seq 1 100); do
    if gdbus call --"$1" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner "$2" 2>/dev/null | grep -q true; then return 0; fi
    sleep 0.05
  done
  fail "$2 never appeared"
}

set +e; "$tool" --hold x >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "usage error gave $rc"

bus session_bus
bus system_bus
export DBUS_SYSTEM_BUS_ADDRESS=$system_bus

DBUS_SYSTEM_BUS_ADDRESS=$system_bus $py -m dbusmock --system --template logind >"$work/logind.log" 2>&1 &
pids+=($!)
DBUS_SESSION_BUS_ADDRESS=$session_bus $py -m dbusmock --session org.freedesktop.ScreenSaver \
  /org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver >"$work/saver.log" 2>&1 &
pids+=($!)
DBUS_SYSTEM_BUS_ADDRESS=$system_bus wait_name system org.freedesktop.login1
DBUS_SESSION_BUS_ADDRESS=$session_bus wait_name session org.freedesktop.ScreenSaver
DBUS_SESSION_BUS_ADDRESS=$session_bus gdbus call --session --dest org.freedesktop.ScreenSaver \
  --object-path /org/freedesktop/ScreenSaver --method org.freedesktop.DBus.Mock.AddMethod \
  '' Inhibit ss u 'ret = dbus.UInt32(4242)' >/dev/null
DBUS_SESSION_BUS_ADDRESS=$session_bus gdbus call --session --dest org.freedesktop.ScreenSaver \
  --object-path /org/freedesktop/ScreenSaver --method org.freedesktop.DBus.Mock.AddMethod \
  '' UnInhibit u '' '' >/dev/null

# Both services: held twice, one of each while held, none after.
DBUS_SESSION_BUS_ADDRESS=$session_bus "$tool" --hold 2 --prevent-twice >"$work/out" &
tool_pid=$!
sleep 1
held=$(inhibitors)
set +e; wait "$tool_pid"; rc=$?; set -e
cat "$work/out"
[ "$rc" -eq 0 ] || fail "exit $rc with both services"
both_display=screensaver
[ -n "${DISPLAY:-}" ] && both_display=screensaver+x11
[ "$(grep -c "^prevent=true display=$both_display system=logind\$" "$work/out")" -eq 2 ] || fail "prevent lines"
tail -1 "$work/out" | grep -qx allowed || fail "no allowed line"
[ "$held" -eq 1 ] || fail "$held logind inhibitors while held, expected 1"
sleep 0.3
[ "$(inhibitors)" -eq 0 ] || fail "logind inhibitor left after allow"
[ "$(saver_calls Inhibit)" -eq 2 ] || fail "screen saver Inhibit calls"
[ "$(saver_calls UnInhibit)" -eq 2 ] || fail "screen saver UnInhibit calls: one per obtained cookie"
grep -q "4242" <<<"$(DBUS_SESSION_BUS_ADDRESS=$session_bus gdbus call --session --dest org.freedesktop.ScreenSaver \
  --object-path /org/freedesktop/ScreenSaver --method org.freedesktop.DBus.Mock.GetCalls)" || fail "cookie not handed back"

# No screen saver (an empty session bus) and no X: display fails, logind's is still released.
bus empty_bus
set +e
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=$empty_bus "$tool" --hold 2 >"$work/out" &
tool_pid=$!
# Looked at while the tool holds (a busy machine may take a while to start it).
held=0
for _ in $(seq 1 40); do
  held=$(inhibitors)
  [ "$held" -eq 1 ] && break
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.05
done
wait "$tool_pid"; rc=$?
set -e
cat "$work/out"
[ "$rc" -eq 1 ] || fail "exit $rc without a screen saver"
grep -qx 'prevent=false display=failed system=logind' "$work/out" || fail "prevent line without screen saver"
[ "$held" -eq 1 ] || fail "logind inhibitor not held without the screen saver"
sleep 0.3
[ "$(inhibitors)" -eq 0 ] || fail "allow did not release logind's inhibitor"

# With X but no screen saver: the X extension's suspend serves the display.
if [ -n "${DISPLAY:-}" ]; then
  DBUS_SESSION_BUS_ADDRESS=$empty_bus "$tool" --hold 0 >"$work/out" || true
  grep -qx 'prevent=true display=x11 system=logind' "$work/out" || fail "X fallback: $(cat "$work/out")"
fi

# No login manager on the system bus: nothing to prevent there, so with the display held
# the prevent succeeds.
if [ -n "${DISPLAY:-}" ]; then
  DBUS_SESSION_BUS_ADDRESS=$empty_bus DBUS_SYSTEM_BUS_ADDRESS=$empty_bus "$tool" --hold 0 >"$work/out" ||
    fail "exit $? without a login manager: $(cat "$work/out")"
  grep -qx 'prevent=true display=x11 system=none' "$work/out" || fail "no login manager: $(cat "$work/out")"
fi

# No services at all.
set +e
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=$empty_bus DBUS_SYSTEM_BUS_ADDRESS=$empty_bus "$tool" --hold 0 >"$work/out"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "exit $rc without services"
grep -qx 'prevent=false display=failed system=none' "$work/out" || fail "no-service line: $(cat "$work/out")"

# Neither the screen saver nor a login manager, and no X, but the Inhibit portal on the session
# bus: it holds idle and suspend until allowed, then its request is closed.
bus portal_bus
DBUS_SESSION_BUS_ADDRESS=$portal_bus $py -m dbusmock --session org.freedesktop.portal.Desktop \
  /org/freedesktop/portal/desktop org.freedesktop.portal.Inhibit >"$work/portal.log" 2>&1 &
pids+=($!)
DBUS_SESSION_BUS_ADDRESS=$portal_bus wait_name session org.freedesktop.portal.Desktop
request=/org/freedesktop/portal/desktop/request/1_1/dovovo
portal() {  # OBJECT METHOD ARGS...
  local object=$1 method=$2; shift 2
  DBUS_SESSION_BUS_ADDRESS=$portal_bus gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path "$object" --method "org.freedesktop.DBus.Mock.$method" "$@"
}
portal /org/freedesktop/portal/desktop AddMethod '' Inhibit 'sua{sv}' o "ret = dbus.ObjectPath('$request')" >/dev/null
portal /org/freedesktop/portal/desktop AddObject "$request" org.freedesktop.portal.Request '{}' \
  "[('Close', '', '', '')]" >/dev/null
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=$portal_bus DBUS_SYSTEM_BUS_ADDRESS=$empty_bus "$tool" --hold 1 >"$work/out" &
tool_pid=$!
inhibit_calls=""
for _ in $(seq 1 100); do
  inhibit_calls=$(portal /org/freedesktop/portal/desktop GetCalls)
  grep -q "'Inhibit'" <<<"$inhibit_calls" && break
  sleep 0.05
done
[ "$(portal "$request" GetCalls | grep -c "'Close'")" -eq 0 ] || fail "the portal's request was closed while held"
set +e; wait "$tool_pid"; rc=$?; set -e
cat "$work/out"
[ "$rc" -eq 0 ] || fail "exit $rc with the Inhibit portal"
grep -qx 'prevent=true display=portal system=none' "$work/out" || fail "portal line: $(cat "$work/out")"
grep -q "'Inhibit', \[<''>, <uint32 12>, <{'reason': <'Dovovo is recording'>" <<<"$inhibit_calls" ||
  fail "the portal's Inhibit was not asked for idle and suspend: $inhibit_calls"
for _ in $(seq 1 40); do [ "$(portal "$request" GetCalls | grep -c "'Close'")" -eq 1 ] && break; sleep 0.05; done
[ "$(portal "$request" GetCalls | grep -c "'Close'")" -eq 1 ] || fail "the portal's request was not closed once: $(portal "$request" GetCalls)"

# A login manager that refuses: a failure, whatever the display gets.
bus refusing_bus
DBUS_SYSTEM_BUS_ADDRESS=$refusing_bus $py -m dbusmock --system org.freedesktop.login1 /org/freedesktop/login1 \
  org.freedesktop.login1.Manager >"$work/refusing.log" 2>&1 &
pids+=($!)
DBUS_SYSTEM_BUS_ADDRESS=$refusing_bus wait_name system org.freedesktop.login1
DBUS_SYSTEM_BUS_ADDRESS=$refusing_bus gdbus call --system --dest org.freedesktop.login1 \
  --object-path /org/freedesktop/login1 --method org.freedesktop.DBus.Mock.AddMethod \
  org.freedesktop.login1.Manager Inhibit ssss h \
  'raise dbus.exceptions.DBusException("Inhibiting is not allowed", name="org.freedesktop.DBus.Error.AccessDenied")' \
  >/dev/null
set +e
DBUS_SESSION_BUS_ADDRESS=$session_bus DBUS_SYSTEM_BUS_ADDRESS=$refusing_bus "$tool" --hold 0 >"$work/out"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "exit $rc with a refusing login manager"
grep -q '^prevent=false display=.* system=refused$' "$work/out" || fail "refusal line: $(cat "$work/out")"
echo "sleep-control: all checks passed"
