# Sourced by the scripts that start an X server of their own on a free display number.
#   start_xvfb LOG FIFO [Xvfb options...]   sets XVFB_PID and XVFB_DISPLAY (the number);
#                                           returns 1 with both empty when none started
# Servers started at once can pick the same free display number; the one that then cannot
# listen there exits without naming one, and is started again (three tries).
start_xvfb() {
  local log=$1 fifo=$2 attempt
  shift 2
  XVFB_PID="" XVFB_DISPLAY=""
  for attempt in 1 2 3; do
    rm -f "$fifo"; mkfifo "$fifo"
    Xvfb -displayfd 3 "$@" 3>"$fifo" >"$log" 2>&1 &
    XVFB_PID=$!
    read -r -t 20 XVFB_DISPLAY < "$fifo" && [ -n "$XVFB_DISPLAY" ] && return 0
    XVFB_DISPLAY=""
    kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true
  done
  XVFB_PID=""
  return 1
}
