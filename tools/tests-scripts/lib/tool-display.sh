# What the script tests of a tool on an X display of its own share, sourced after
# `set -euo pipefail`: $bin (the built tools), `fail`, a work folder $work and the pids in
# `pids`, ended and removed at exit (fd 4 too, where a test holds a window open through it),
# and `start_private_display [--wm]` (private-display.sh). A script may define its own
# `fail` after this.
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
bin="$QTR_BINARY_DIR/tools"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { exec 4>&- 2>/dev/null || true; signal_own TERM "${pids[@]}"; rm -rf "$work"; }
trap cleanup EXIT
. "$QTR_SOURCE_DIR/tools/tests-scripts/private-display.sh"
