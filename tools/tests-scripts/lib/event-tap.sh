# What the event-tap tool's script tests share, sourced after `set -euo pipefail`: the tool,
# a work folder removed at exit, `start_display` (an X display of its own, so typed keys reach
# no other test; its server's pid in $xvfb_pid) and `wait_ready` for the tool's "ready".
# A test that starts the tool keeps its pid in $tool_pid, which the clean-up ends.
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tool="$QTR_BINARY_DIR/tools/event-tap"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=""
tool_pid=""
pids=()
cleanup() {
  signal_own TERM "$tool_pid"
  signal_own TERM "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xvfb-start.sh"
# The display takes a number far above the ones the other tests' servers take (each the lowest
# free one): a test here kills its server while the tool still reads it, and a server another
# test starts on the number just freed would answer the tool in its place.
start_display() {
  local attempt n
  for attempt in 1 2 3 4 5; do
    n=$((3000 + RANDOM % 5000))
    if start_xvfb "$work/xvfb.log" "$work/displayfd" ":$n" -screen 0 1280x800x24 -nolisten tcp; then
      xvfb_pid=$XVFB_PID
      pids+=("$xvfb_pid")
      export DISPLAY=:$XVFB_DISPLAY
      return 0
    fi
  done
  fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
}

wait_ready() {  # ERR: the tool says "ready" on standard error once it reads global input
  for _ in $(seq 1 200); do grep -q '^ready' "$1" && return 0; sleep 0.05; done
  fail "the tool never became ready: $(cat "$1")"
}
