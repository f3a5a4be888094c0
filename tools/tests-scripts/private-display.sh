# Sourced by script tests that need an X display of their own (input they send or windows
# they raise must not reach other tests). Expects `work` (a temporary folder), `pids` (an
# array the caller's clean-up kills) and `fail`.
#   start_private_display [--wm]    sets DISPLAY; --wm also starts openbox (or the window
#                                   manager QTR_TEST_WM names) and waits for it
# PRIVATE_DISPLAY_XVFB_ARGS adds options of the X server (its log is "$work/xvfb.log").
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb-start.sh"
start_private_display() {
  # shellcheck disable=SC2086
  start_xvfb "$work/xvfb.log" "$work/displayfd" -screen 0 1280x800x24 -nolisten tcp ${PRIVATE_DISPLAY_XVFB_ARGS:-} ||
    fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
  xvfb_pid=$XVFB_PID
  pids+=("$xvfb_pid")
  local n=$XVFB_DISPLAY
  export DISPLAY=:$n
  if [ "${1:-}" = "--wm" ] && [ -n "${QTR_TEST_WM:-}" ] && [ "$QTR_TEST_WM" != openbox ]; then
    # Another window manager where QTR_TEST_WM names one (scripts/test-env-wm).
    . "$QTR_SOURCE_DIR/scripts/test-env-wm"
    test_wm_installed "$QTR_TEST_WM" || { echo "SKIP: window manager $QTR_TEST_WM is not installed"; exit 77; }
    test_wm_start "$QTR_TEST_WM" "$work/wm.log" || fail "$QTR_TEST_WM did not start"
    pids+=("${TEST_WM_PIDS[@]}")
  elif [ "${1:-}" = "--wm" ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
      grep -q window <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && break
      sleep 0.05
    done
    sleep 0.5  # openbox sets the check window before it manages new windows
  fi
}
