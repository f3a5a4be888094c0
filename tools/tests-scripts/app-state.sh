#!/usr/bin/env bash
# The application's activity state under a window manager (a private X display with
# openbox): minimising our window hides the application, restoring shows it again, and
# activating another program's window makes ours inactive.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/tool-display.sh"
fail() { echo "FAIL: $*" >&2; cat "$work/out" "$work/err" >&2 || true; exit 1; }
set -E
trap 'echo "stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

start_private_display --wm

wait_line() {  # pattern after a given line count
  local after=$1 pattern=$2
  for _ in $(seq 1 300); do
    grep -q -- "$pattern" <<<"$(tail -n +"$((after + 1))" "$work/out")" && return 0
    sleep 0.05
  done
  fail "no line '$pattern' after line $after"
}
lines() { wc -l < "$work/out"; }

QT_QPA_PLATFORM=xcb "$bin/app-state" --seconds 30 >"$work/out" 2>"$work/err" &
pids+=($!)
wait_line 0 '^ready'
wid=$(timeout 10 xdotool search --sync --name '^app-state-probe$' | head -1) || true
[ -n "$wid" ] || fail "window not found"

xdotool windowactivate --sync "$wid" 2>/dev/null || true; sleep 0.3
n0=$(lines); xdotool windowminimize --sync "$wid" 2>/dev/null || true; wait_line "$n0" 'hidden=true'
n0=$(lines); xdotool windowactivate --sync "$wid" 2>/dev/null || true; wait_line "$n0" 'active=true hidden=false'

# The test window lives while its standard input is open: this script holds it.
# The other program's window may take the focus as soon as it is mapped: the lines are
# counted before it starts.
n0=$(lines)
mkfifo "$work/hold"
"$bin/x11-test-window" --color 00ff00 --title other-program --geometry 300x200+500+300 <"$work/hold" >"$work/other" &
pids+=($!)
exec 4>"$work/hold"
other=$(timeout 10 xdotool search --sync --name '^other-program$' | head -1) || true
[ -n "$other" ] || fail "the other program's window not found"
xdotool windowactivate --sync "$other" 2>/dev/null || true; wait_line "$n0" 'active=false'
n0=$(lines); xdotool windowactivate --sync "$wid" 2>/dev/null || true; wait_line "$n0" 'active=true'
cat "$work/out"
echo "app-state: all checks passed"
