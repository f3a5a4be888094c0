#!/usr/bin/env bash
# The preview of a display layer shows a window where it is, where it moved to and nothing
# where it was: the preview scales and repaints only where the picture changed, and no
# pixel of the window's old place is left behind after it moves or closes. In the running
# recorder (simple mode, "showPreviewInSimpleMode" on) the preview window is photographed
# into $QTR_BINARY_DIR/test-shots/preview-changed-area.
set -uo pipefail
# shellcheck source=e2e/lib/app-env.sh
. "$QTR_SOURCE_DIR/e2e/lib/app-env.sh"
app_ui_env_start preview-changed-area
app_defaults showPreviewInSimpleMode=true
app_preset --canvas 640x360 --fps 30 --layer display:main --layer-param audioEnabled=false
app_simple_preset
app_launch

UI_MAP_SECONDS=20 ui_map_wait window "title=Preview & Layout"
win=$(ui_map_field window id "title=Preview & Layout")
eval "$(xdotool getwindowgeometry --shell "$win")"
pw=$WIDTH ph=$HEIGHT px=$X py=$Y
echo "preview window ${pw}x${ph} at $px,$py"
# The window to watch (336699), 300x200, kept clear of the preview window itself.
app_other_client
place() {  # X Y: a spot of the screen away from the preview window
  xdotool windowmove "$APP_OTHER" "$1" "$2" || app_fail "cannot move the window"
}
if [ "$px" -gt 700 ]; then first=(60 80) second=(60 600); else first=(1500 80) second=(1500 600); fi
place "${first[@]}"

# The preview's pixel of screen point X Y (the 16:9 screen fitted into the window).
colour_at() {  # PNG X Y
  local s w h ox oy
  w=$(identify -format %w "$1") h=$(identify -format %h "$1")
  s=$(awk -v w="$w" -v h="$h" 'BEGIN { s = w / 1920; if (h / 1080 < s) s = h / 1080; print s }')
  ox=$(awk -v w="$w" -v s="$s" 'BEGIN { print int((w - 1920 * s) / 2) }')
  oy=$(awk -v h="$h" -v s="$s" 'BEGIN { print int((h - 1080 * s) / 2) }')
  local x y
  x=$(awk -v v="$2" -v s="$s" -v o="$ox" 'BEGIN { print int(o + v * s) }')
  y=$(awk -v v="$3" -v s="$s" -v o="$oy" 'BEGIN { print int(o + v * s) }')
  convert "$1" -format "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]" info:
}
is_near() {  # "R G B" R G B
  awk -v c="$1" -v r="$2" -v g="$3" -v b="$4" 'BEGIN { split(c, v, " "); d = (v[1]-r)^2 + (v[2]-g)^2 + (v[3]-b)^2; exit !(d < 300) }'
}
# Photographs the preview until each "X Y R G B" holds there (up to 10 s).
shoot_until() {  # PNG "X Y R G B"...
  local png=$1 _ spec ok sx sy want; shift
  for _ in $(seq 1 50); do
    if import -window "$win" "$png" 2>/dev/null; then
      ok=1
      for spec in "$@"; do
        read -r sx sy want <<<"$spec"
        # shellcheck disable=SC2086
        is_near "$(colour_at "$png" "$sx" "$sy")" $want || { ok=""; break; }
      done
      [ -n "$ok" ] && return 0
    fi
    sleep 0.2
  done
  return 1
}
root=$(import -window root -crop 1x1+1000+540 -depth 8 txt:- 2>/dev/null | sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p')
[ -n "$root" ] || root="0 0 0"
echo "desktop colour: $root"
centre() { echo "$(( $1 + 150 )) $(( $2 + 100 ))"; }
corner() { echo "$(( $1 + 40 )) $(( $2 + 50 ))"; }  # inside, below a title bar

shoot_until "$shots/shown.png" "$(centre "${first[@]}") 51 102 153" "$(corner "${first[@]}") 51 102 153" \
  || app_fail "the preview does not show the window at its place: $(colour_at "$shots/shown.png" $(corner "${first[@]}"))"
place "${second[@]}"
shoot_until "$shots/moved.png" "$(centre "${second[@]}") 51 102 153" "$(centre "${first[@]}") $root" "$(corner "${first[@]}") $root" \
  || app_fail "after the move the preview shows $(colour_at "$shots/moved.png" $(centre "${first[@]}")) at the old place," \
              "$(colour_at "$shots/moved.png" $(centre "${second[@]}")) at the new"
exec 9>&-  # the window closes
shoot_until "$shots/closed.png" "$(centre "${second[@]}") $root" "$(corner "${second[@]}") $root" "$(centre "${first[@]}") $root" \
  || app_fail "after the close the preview shows $(colour_at "$shots/closed.png" $(centre "${second[@]}")) where the window was"
echo "preview-changed-area: ok"
