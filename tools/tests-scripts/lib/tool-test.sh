# What the script tests of one tool share, sourced after `set -euo pipefail`: a temporary
# folder $tmp and the pids in `pids`, ended and removed at exit (with TERM, or with the
# signal in TOOL_TEST_SIGNAL when set before this is sourced).
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
tmp=$(mktemp -d)
pids=()
cleanup() { signal_own "${TOOL_TEST_SIGNAL:-TERM}" "${pids[@]}"; rm -rf "$tmp"; }
trap cleanup EXIT
