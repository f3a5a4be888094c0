#!/usr/bin/env bash
# The countdown before a take, in the running recorder on the test's window manager
# (QTR_TEST_WM), with "Hide app when recording" on and no tray, so that the control panel
# shows for the take as the countdown begins:
#  - from the moment the countdown is on the screen it lies clear of the control panel and
#    stays where it first showed (it showed centred, its hint under the panel, and jumped
#    aside a moment later);
#  - in its first picture its disc is of its own colour all through, the main window's
#    "RECORDING" label beneath it not reading through.
# Screenshots: $QTR_BINARY_DIR/test-shots/countdown-place.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start countdown-place
panel_title="Dovovo v6 Control Panel"

# A window's place on the root from the tree (the client's own, "X Y W H"), by its title.
place_of() {  # TREE TITLE
  sed -n "s/^ *0x[0-9a-f]* \"$2\": .* \([0-9]*\)x\([0-9]*\)+-\{0,1\}[0-9]*+-\{0,1\}[0-9]* *+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)$/\3 \4 \1 \2/p" <<<"$1" | head -1
}
id_of() {  # TREE TITLE
  sed -n "s/^ *\(0x[0-9a-f]*\) \"$2\": .*/\1/p" <<<"$1" | head -1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# The panel's frame: its place grown by the window manager's frame extents.
panel_frame() {  # ID X Y W H
  local l r t b
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ','; echo)
  l=${l:-0} r=${r:-0} t=${t:-0} b=${b:-0}
  echo "$(($2 - l)) $(($3 - t)) $(($4 + l + r)) $(($5 + t + b))"
}
overlaps() {  # X Y W H X Y W H
  [ "$1" -lt $(($5 + $7)) ] && [ "$5" -lt $(($1 + $3)) ] && [ "$2" -lt $(($6 + $8)) ] && [ "$6" -lt $(($2 + $4)) ]
}

app_defaults showCountdownTimer=true countdownTimerDuration=3
app_preset --canvas 640x360 --fps 30 --layer display:main --layer-param audioEnabled=false
app_launch
UI_MAP_SECONDS=30 ui_map_wait item menu=menubar text=View
main=$(ui_map_field item win menu=menubar text=View)
UI_MAP_SECONDS=20 ui_map_wait control "win=$main" name=Record
! ui_map_lines window "title=$panel_title" >/dev/null || app_fail "the panel shows before the take"

"$APP_CTL" start --preset "$APP_PRESET_ID" >/dev/null || app_fail "start"
# The first sight of the countdown on the screen: viewable, at a place read twice in a row
# (KWin can have a window it takes in at the screen's corner for a moment, mapped in its
# new frame before it has moved that frame where the window asked to be).
first="" countdown="" seen=""
for _ in $(seq 1 500); do
  tree=$(xwininfo -root -tree 2>/dev/null)
  countdown=$(id_of "$tree" Countdown)
  if [ -n "$countdown" ] && viewable "$countdown"; then
    now=$(place_of "$tree" Countdown)
    [ "$now" = "$seen" ] && { first=$now; break; }
    seen=$now
  fi
  sleep 0.01
done
[ -n "$first" ] || app_fail "no countdown showed"
echo "the countdown first showed at $first"
# Its place against the panel's, from then on for a second and a half (the count at 2),
# watched beside the screenshots below.
watch_place() {
  local tree now panel end=$((SECONDS + 2))
  while [ $SECONDS -lt $end ]; do
    tree=$(xwininfo -root -tree 2>/dev/null)
    now=$(place_of "$tree" Countdown)
    [ -n "$now" ] || break  # the count ended
    panel=$(id_of "$tree" "$panel_title")
    if [ -n "$panel" ] && viewable "$panel"; then
      # shellcheck disable=SC2046
      echo "$now|$(panel_frame "$panel" $(place_of "$tree" "$panel_title"))"
    else
      echo "$now|"
    fi
    sleep 0.02
  done
}
watch_place >"$APP_WORK/places.txt" &
watcher=$!
APP_PIDS+=("$watcher")

# The disc in its first picture: a band through its middle, left and right of the digits and
# inside the ring, all of the disc's own colour (64 64 64). The disc is the window's square
# above the hint (the window's width, less the hint's plate below), at its centre. A
# compositing manager draws a window a moment after it is mapped, and may fade it in: the
# picture judged is the first of two screenshots in a row that show the disc (something
# dark there) alike.
read -r x y w h <<<"$first"
cx=$((x + w / 2)) cy=$((y + (h - 60) / 2))
band() {  # IMAGE SIDE: "LOWEST HIGHEST" grey in the band that side of the digits
  local bx
  [ "$2" = left ] && bx=$((cx - 280)) || bx=$((cx + 120))
  convert "$1" -crop "160x60+${bx}+$((cy - 30))" +repage -colorspace gray -format \
    "%[fx:round(minima*255)] %[fx:round(maxima*255)]" info:
}
shot=""
previous=""
for i in $(seq 1 8); do
  import -window root "$shots/shot-$i.png" 2>/dev/null || app_fail "no screenshot"
  read -r lo hi < <(band "$shots/shot-$i.png" left)
  echo "screenshot $i: the disc left of the digits from $lo to $hi"
  if [ "$lo" -lt 128 ] && [ "$lo $hi" = "$previous" ]; then shot=$((i - 1)); break; fi
  previous="$lo $hi"
done
[ -n "$shot" ] || app_fail "no two screenshots in a row show the countdown's disc alike"
cp "$shots/shot-$shot.png" "$shots/first.png"
for side in left right; do
  read -r lo hi < <(band "$shots/first.png" $side)
  echo "the disc $side of the digits: from $lo to $hi"
  [ "$lo" -ge 61 ] && [ "$hi" -le 67 ] ||
    app_fail "the countdown's disc $side of its digits is not its own colour (64) all through: from $lo to $hi"
done

wait "$watcher"
[ -s "$APP_WORK/places.txt" ] || app_fail "the countdown was not seen after it showed"
grep -q '|.' "$APP_WORK/places.txt" || app_fail "no control panel showed for the take"
echo "the control panel at $(grep -m1 '|.' "$APP_WORK/places.txt" | cut -d'|' -f2) ($(wc -l <"$APP_WORK/places.txt") looks)"
# The panel judged where it was read twice in a row (a manager taking it in may hold it at
# the screen's corner for a moment, as above).
previous=""
while IFS='|' read -r now frame; do
  [ "$now" = "$first" ] || app_fail "the countdown moved from $first to $now after it showed"
  # shellcheck disable=SC2086
  [ -z "$frame" ] || [ "$frame" != "$previous" ] || ! overlaps $now $frame ||
    app_fail "the countdown at $now lies under the control panel at $frame"
  previous=$frame
done <"$APP_WORK/places.txt"

app_wait_status recording 30
"$APP_CTL" stop >/dev/null || app_fail "stop"
app_wait_status notRecording 60
app_quit >/dev/null
echo "countdown-place: ok"
