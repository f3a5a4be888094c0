# xdotool's window search on a display the tests share. The search walks every window of
# the display, and one of another test closing under it ends xdotool with an X error (and
# no list, as if nothing matched). The search is made again then; a search that ran to the
# end answers as xdotool does (its list, and 1 when nothing matched).
#
#   . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/xsearch.sh"
#   win=$(xsearch --onlyvisible --name '^Title$' | head -1)
xsearch() {
  local err out rc try
  err=$(mktemp)
  for try in $(seq 1 50); do
    rc=0
    out=$(xdotool search "$@" 2>"$err") || rc=$?
    grep -q 'X Error' "$err" || break
  done
  rm -f "$err"
  [ -n "$out" ] && printf '%s\n' "$out"
  return $rc
}
