#!/usr/bin/env bash
# The Wayland test session serves what the capture needs, through the real portal
# frontend, PipeWire and compositor:
#  - a monitor cast shows a native Wayland client and an XWayland client, each whole in its
#    own colour, the X one where X says its window is;
#  - a second request with the restore token of the first gets the same source without a
#    choice, and its stream has frames;
#  - a window cast of the window at a named point holds that window only;
#  - a session the compositor ends reaches the client as the portal session's Closed.
set -euo pipefail
. "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"

NATIVE=e0301a; X=1ac0e0
wl_native_window $NATIVE 320 200
wl_x_window $X 240 160 700 400

# Both windows, whole, each at its place on the 1280x720 monitor.
place=$(wl_wait_colour $NATIVE 320 200 "$WL_WORK/monitor.png") || wl_fail "the native window"
read -r nx ny <<<"$place"
place=$(wl_wait_colour $X 240 160 "$WL_WORK/monitor.png") || wl_fail "the XWayland window"
read -r xx xy <<<"$place"
[ "$(identify -format '%wx%h' "$WL_WORK/monitor.png")" = 1280x720 ] || wl_fail "the monitor's frame is not 1280x720"
read -r px py <<<"$(wl_x_position dovovo6-x-$X)"
[ "$xx $xy" = "$px $py" ] || wl_fail "the XWayland window shows at $xx,$xy; X puts it at $px,$py"
echo "native window at $nx,$ny; XWayland window at $xx,$xy"

# The restore token: the second request asks the chooser nothing.
before=$(wl_choices)
wl_cast "$WL_WORK/first.png" --token-file "$WL_WORK/token" >/dev/null || wl_fail "the first cast failed"
token=$(cat "$WL_WORK/token")
[ -n "$token" ] || wl_fail "the portal gave no restore token with persist mode 2"
[ "$(wl_choices)" = $((before + 1)) ] || wl_fail "the first request made no choice"
wl_cast "$WL_WORK/second.png" --restore "$token" >/dev/null || wl_fail "the cast with the restore token failed"
[ "$(wl_choices)" = $((before + 1)) ] || wl_fail "the request with the restore token asked the chooser again"
tail -n 2 "$DOVOVO6_PORTAL_DIR/log" | grep -q '^restore monitor ' || wl_fail "the backend did not restore the monitor: $(tail -n 3 "$DOVOVO6_PORTAL_DIR/log")"
read -r w h _ _ n <<<"$(wl_colour_box "$WL_WORK/second.png" $NATIVE)"
[ "$n" = $((320 * 200)) ] || wl_fail "the restored cast's frame lacks the native window ($n pixels)"

# A window cast holds the named window only: its colour whole, nothing of the other.
for named in "native $NATIVE $X 320 200 $((nx + 100)) $((ny + 100))" \
             "xwayland $X $NATIVE 240 160 $((xx + 50)) $((xy + 50))"; do
  read -r what mine other w h px py <<<"$named"
  echo "$px $py" > "$DOVOVO6_PORTAL_DIR/window"
  wl_cast "$WL_WORK/window-$what.png" --types window >/dev/null || wl_fail "the $what window cast failed"
  read -r bw bh _ _ n <<<"$(wl_colour_box "$WL_WORK/window-$what.png" "$mine")"
  [ "$bw $bh $n" = "$w $h $((w * h))" ] || wl_fail "the $what window cast shows ${bw}x$bh of its colour ($n pixels)"
  read -r _ _ _ _ n <<<"$(wl_colour_box "$WL_WORK/window-$what.png" "$other")"
  [ "$n" = 0 ] || wl_fail "the $what window cast shows $n pixels of the other window"
done
rm -f "$DOVOVO6_PORTAL_DIR/window"

# The compositor ends the cast: the client's portal session closes.
wl_cast "$WL_WORK/closing.png" --wait-closed 20 > "$WL_WORK/closing.out" 2>&1 &
caster=$!
WL_PIDS+=("$caster")
for _ in $(seq 1 200); do grep -q '^frame' "$WL_WORK/closing.out" && break; kill -0 "$caster" 2>/dev/null || break; sleep 0.05; done
grep -q '^frame' "$WL_WORK/closing.out" || wl_fail "the cast to be closed did not start: $(cat "$WL_WORK/closing.out")"
closed=$(gdbus call --session --dest org.dovovo6.PortalTestBackend --object-path /org/dovovo6/PortalTestBackend \
           --method org.dovovo6.PortalTestBackend.CloseSessions)
[ "$closed" = "(uint32 1,)" ] || wl_fail "the backend ended $closed casts, not one"
wait "$caster" || wl_fail "the client's session did not close: $(cat "$WL_WORK/closing.out")"
grep -q '^closed' "$WL_WORK/closing.out" || wl_fail "no Closed reached the client"
echo "PASS"
