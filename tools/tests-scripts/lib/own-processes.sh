# Test scripts stop what they started by its process id, but an id kept from a process that
# ended long ago may name another program by then: ids are handed out again once they run
# out (at 32768 on the test machines, within a minute or two while the whole suite runs), and
# a stale `kill -9` once stopped another test's movie writer. So every process a script
# starts carries the script's token in its environment, and a script signals an id only
# while it still names one of its own processes: its child, or a process with its token.
#
#   . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
#   "$tool" & pid=$!
#   signal_own TERM "$pid"; sleep 0.2; signal_own KILL "$pid"

if [ -z "${QTR_TEST_OWNER:-}" ]; then
  QTR_TEST_OWNER="$$-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
  export QTR_TEST_OWNER
fi

# Whether PID is one of this script's processes: a child of the script itself (a subshell
# too, or a child that has not started its program yet) or a process carrying its token (one
# that a daemon forked off, say). A process that ended, a zombie included, is not.
own_process() {
  local pid=${1:-} stat
  [ -n "$pid" ] || return 1
  stat=$(cat 2>/dev/null "/proc/$pid/stat") || return 1
  stat=${stat##*) }  # the fields after the command's name: state, parent, ...
  read -r -a stat <<<"$stat"
  [ "${stat[0]}" != Z ] || return 1
  [ "${stat[1]}" = "$$" ] && return 0
  tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "QTR_TEST_OWNER=$QTR_TEST_OWNER"
}

# Sends SIGNAL (a name or number, as kill takes it) to each PID that is still one of this
# script's processes.
signal_own() {
  local signal=$1 pid
  shift
  # (It may end between the look and the signal: scripts run with errexit.)
  for pid in "$@"; do
    if own_process "$pid"; then kill "-$signal" "$pid" 2>/dev/null || true; fi
  done
  return 0
}
