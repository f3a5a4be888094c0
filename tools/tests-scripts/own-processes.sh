#!/usr/bin/env bash
# A script signals only its own processes: its children (a subshell too) and processes with
# its token that left its family (as daemons fork off), never a process of another test or
# one without the token (as an id handed out again would be), an id whose process ended, or
# an empty id.
set -euo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"
work=$(mktemp -d)
started=()
trap 'kill -9 "${started[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
alive() { [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
gone() { local i; for i in $(seq 1 200); do alive "$1" || return 0; sleep 0.02; done; return 1; }
# Starts `sleep 60` with the given environment changes outside this script's family (its
# parent ends at once), and prints its id once it runs sleep.
orphan() {
  local pid i
  pid=$( (env "$@" sleep 60 >/dev/null 2>&1 & echo $!) )
  for i in $(seq 1 200); do
    [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" = "sleep 60 " ] && break
    sleep 0.01
  done
  echo "$pid"
}

sleep 60 >/dev/null 2>&1 & child=$!
( while :; do sleep 0.1; done ) >/dev/null 2>&1 & subshell=$!
adopted=$(orphan)
foreign=$(orphan -u QTR_TEST_OWNER)
other=$(orphan QTR_TEST_OWNER=another-test)
started=("$child" "$subshell" "$adopted" "$foreign" "$other")

for c in "child $child yes" "subshell $subshell yes" "adopted $adopted yes" \
         "foreign $foreign no" "other $other no"; do
  read -r name pid want <<<"$c"
  if own_process "$pid"; then got=yes; else got=no; fi
  [ "$got" = "$want" ] || fail "$name: own_process says $got, want $want"
done
! own_process "" || fail "an empty id counts as its own"

signal_own TERM "$foreign" "$other" "" || fail "signal_own failed"
sleep 0.2
alive "$foreign" || fail "a process without the token was signalled"
alive "$other" || fail "another test's process was signalled"

# A process that ends between the look and the signal (kill fails) ends no script.
said=$(bash -euc '. "$1"; kill() { return 1; }; signal_own TERM "$2"; echo carried-on' - \
  "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh" "$child" 2>&1) || true
[ "$said" = carried-on ] || fail "a signal that found its process gone ended the script: $said"
alive "$child" || fail "the failing signal reached the child"

signal_own TERM "$child" "$adopted"
signal_own KILL "$subshell"
for p in "$child" "$adopted" "$subshell"; do gone "$p" || fail "its own process $p was not stopped"; done
wait "$child" "$subshell" 2>/dev/null || true
! own_process "$child" || fail "an ended process counts as its own"
signal_own KILL "$child" || fail "signalling an ended process failed"
echo "own-processes: passed"
