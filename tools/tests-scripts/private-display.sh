# Sourced by script tests that need an X display of their own (input they send or windows
# they raise must not reach other tests). Expects `work` (a temporary folder), `pids` (an
# array the caller's clean-up kills) and `fail`.
#   start_private_display [--wm]    sets DISPLAY; --wm also starts openbox and waits for it
# PRIVATE_DISPLAY_XVFB_ARGS adds options of the X server (its log is "$work/xvfb.log").
start_private_display() {
  local fifo="$work/displayfd" n="" attempt
  # Servers started at once can pick the same free display number; the one that then cannot
  # listen there exits without naming one, and is started again.
  for attempt in 1 2 3; do
    rm -f "$fifo"; mkfifo "$fifo"
    # shellcheck disable=SC2086
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp ${PRIVATE_DISPLAY_XVFB_ARGS:-} 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    read -r -t 20 n < "$fifo" && [ -n "$n" ] && break
    n=""
    kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true
  done
  [ -n "$n" ] || fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
  export DISPLAY=:$n
  if [ "${1:-}" = "--wm" ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
      grep -q window <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && break
      sleep 0.05
    done
    sleep 0.5  # openbox sets the check window before it manages new windows
  fi
}
