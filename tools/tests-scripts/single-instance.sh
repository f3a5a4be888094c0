#!/usr/bin/env bash
# One recorder per user: six rounds of two launches at once on the same data files leave one
# recorder running; the other asks it for its main window and ends with 0. A recorder killed
# with SIGKILL (its lock file left behind) does not keep the next one from starting.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/app-run.sh"
fail() { echo "FAIL: $*" >&2; for f in "$work"/app-*.log; do [ -f "$f" ] && { echo "== $f" >&2; tail -20 "$f" >&2; }; done; exit 1; }

echo '{"openInFinderAfterRecording": false}' > "$XDG_CONFIG_HOME/Dovovo6/defaults.json"
start_private_bus

alive() { local n=0 p; for p in "$@"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done; echo "$n"; }

for round in 1 2 3 4 5 6; do
  "$app" >"$work/app-$round-a.log" 2>&1 & a=$!
  "$app" >"$work/app-$round-b.log" 2>&1 & b=$!
  pids+=("$a" "$b")
  for _ in $(seq 1 200); do status >/dev/null && break; sleep 0.1; done
  status >/dev/null || fail "round $round: no recorder on the bus"
  # The second one hands over and ends.
  for _ in $(seq 1 200); do [ "$(alive "$a" "$b")" -le 1 ] && break; sleep 0.1; done
  [ "$(alive "$a" "$b")" -eq 1 ] || fail "round $round: $(alive "$a" "$b") recorders running"
  if kill -0 "$a" 2>/dev/null; then kept=$a; gone=$b; else kept=$b; gone=$a; fi
  wait "$gone"; rc=$?
  [ "$rc" -eq 0 ] || fail "round $round: the second launch ended with $rc"
  owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID io.dovovo.Dovovo6 | grep -o '[0-9]\+' | tail -1)
  [ "$owner" = "$kept" ] || fail "round $round: the bus name belongs to $owner, not to the recorder left ($kept)"
  sleep 0.5
  [ "$(alive "$a" "$b")" -eq 1 ] || fail "round $round: the recorder left ended"
  if [ "$round" -eq 6 ]; then
    # Killed: the next start is not kept out by what it left behind.
    kill -KILL "$kept"; wait "$kept" 2>/dev/null
    [ -e "$XDG_DATA_HOME/Dovovo6/instance.lock" ] || fail "no lock file beside the data files"
    for _ in $(seq 1 50); do status >/dev/null || break; sleep 0.1; done
    "$app" >"$work/app-after-kill.log" 2>&1 & c=$!; pids+=("$c")
    for _ in $(seq 1 200); do status >/dev/null && break; sleep 0.1; done
    status >/dev/null || fail "after a killed recorder the next one did not start"
    kill -0 "$c" 2>/dev/null || fail "the start after the kill ended"
    kill -TERM "$c"; wait "$c"; rc=$?
    [ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc"
  else
    kill -TERM "$kept"; wait "$kept"; rc=$?
    [ "$rc" -eq 0 ] || fail "round $round: SIGTERM ended with $rc"
    for _ in $(seq 1 50); do status >/dev/null || break; sleep 0.1; done
  fi
  echo "round $round: one recorder"
done
echo "single-instance: ok"
