# Sourced by the tests of the Wayland session (scripts/test-env start DIR --wayland, whose
# DIR/env is loaded): client windows of a chosen colour, casts through the screen-cast
# portal and the colours found in a frame.
#
#   . "$QTR_SOURCE_DIR/e2e/lib/wayland.sh"
#   wl_native_window ff0000 320 200      # a native Wayland client, a solid red 320x200
#   wl_x_window 00ff00 240 160 700 400   # an XWayland client at 700,400 (its frame)
#   wl_cast OUT.png [portal-cast options]
#   place=$(wl_wait_colour ff0000 320 200 OUT.png) || wl_fail ...  # until a cast shows it: "X Y"
#   wl_choices                           # how many sources the chooser picked so far
#   wl_ui_map xcb                        # the recorder on that platform, driven by its map
# Every process started here is stopped by its own PID at exit. A test of the application
# sources this after app_env_start (e2e/lib/app-env.sh), whose clean-up then runs after
# this one's.

. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/own-processes.sh"

WL_PIDS=()
WL_WORK=$(mktemp -d)

wl_cleanup() {
  local pid
  for pid in "${WL_PIDS[@]}"; do signal_own TERM "$pid"; done
  [ -n "${DOVOVO6_PORTAL_DIR:-}" ] && rm -f "$DOVOVO6_PORTAL_DIR/window" "$DOVOVO6_PORTAL_DIR/cancel"
  if [ -n "${APP_KEEP_ON_FAIL:-}" ]; then echo "kept $WL_WORK" >&2; else rm -rf "$WL_WORK"; fi
  if declare -F app_env_cleanup >/dev/null; then app_env_cleanup; fi
  return 0
}
trap wl_cleanup EXIT

wl_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The session's chooser is the test backend's (DOVOVO6_PORTAL_DIR), or the desktop's own
# dialog on the shell's session (WAYLAND_TEST_SHELL).
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DOVOVO6_PORTAL_DIR:-}${WAYLAND_TEST_SHELL:-}" ] || wl_fail "not in a Wayland test session"

# A native Wayland client showing one colour: RRGGBB WIDTH HEIGHT.
wl_native_window() {
  gst-launch-1.0 -q videotestsrc pattern=solid-color "foreground-color=0xff$1" \
    ! "video/x-raw,width=$2,height=$3" ! waylandsink >>"$WL_WORK/clients.log" 2>&1 &
  WL_PIDS+=($!)
}

# An X11 client on XWayland showing one colour: RRGGBB WIDTH HEIGHT X Y; its title is
# "dovovo6-x-RRGGBB".
wl_x_window() {
  printf 'wm title . dovovo6-x-%s\nwm geometry . %sx%s+%s+%s\n. configure -background #%s\n' \
    "$1" "$2" "$3" "$4" "$5" "$1" > "$WL_WORK/x-$1.tcl"
  wish "$WL_WORK/x-$1.tcl" >>"$WL_WORK/clients.log" 2>&1 &
  WL_PIDS+=($!)
}

# The root position of the X client's window titled TITLE: "X Y".
wl_x_position() {
  xwininfo -name "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { if (x != "") print x, y }'
}

# A cast of the test's own; those without a restore token are counted (wl_app_choices).
wl_cast() {
  case " $* " in *" --restore "*) ;; *) echo >> "$WL_WORK/casts" ;; esac
  /usr/bin/python3 "$QTR_SOURCE_DIR/e2e/lib/portal-cast.py" "$@"
}

# How many pixels of a cast differ from the empty monitor's cast, $WL_WORK/empty.png (made by
# the test before the recorder's windows show).
wl_covered() { compare -metric AE -fuzz 2% "$WL_WORK/empty.png" "$1" null: 2>&1 | cut -d' ' -f1; }
# Casts until the recorder's windows cover more (more) or less (less) than a quarter of the
# W x H monitor: the main window is most of it, the control panel a small part. The last cast
# is kept as $shots/SHOT.png.
wl_wait_covered() {  # more|less SHOT WHAT
  local i n=0
  for i in $(seq 1 40); do
    wl_cast "$shots/$2.png" >/dev/null || app_fail "$3: the monitor cast failed"
    n=$(wl_covered "$shots/$2.png")
    if [ "$1" = more ]; then [ "$n" -gt $((W * H / 4)) ] && return 0; else [ "$n" -lt $((W * H / 4)) ] && return 0; fi
  done
  app_fail "$3: the recorder's windows cover $n pixels of the monitor ($shots/$2.png)"
}

# Where the colour RRGGBB is in a picture: "W H X Y COUNT" (its bounding box and how many
# pixels have it, within FUZZ, 3% unless given), "0 0 0 0 0" when none do.
#   wl_colour_box PICTURE RRGGBB [FUZZ]
wl_colour_box() {
  local box
  box=$(convert "$1" -alpha off -fuzz "${3:-3%}" -fill '#010203' -opaque "#$2" -fuzz 0 \
          -fill black +opaque '#010203' -fill white -opaque '#010203' \
          -bordercolor black -border 1 -format '%@ %[fx:round(mean*w*h)]' info: 2>/dev/null)
  # "WxH+X+Y COUNT", offsets shifted by the border.
  awk -v b="$box" 'BEGIN { split(b, p, /[x+ ]/); if (p[5] + 0 == 0) { print "0 0 0 0 0"; exit }
                           print p[1], p[2], p[3] - 1, p[4] - 1, p[5] }'
}

# The separate patches of the colour RRGGBB in a picture (within FUZZ, 3% unless given),
# one a line: "W H X Y AREA". The recorder's own preview shows the screen again, smaller:
# a window is told from its copies by its size.
#   wl_colour_patches PICTURE RRGGBB [FUZZ]
wl_colour_patches() {
  convert "$1" -alpha off -fuzz "${3:-3%}" -fill '#010203' -opaque "#$2" -fuzz 0 \
    -fill black +opaque '#010203' -fill white -opaque '#010203' \
    -define connected-components:verbose=true -define connected-components:area-threshold=50 \
    -connected-components 8 null: 2>/dev/null \
    | awk '/srgb\(255,255,255\)|gray\(255\)/ { split($2, b, /[x+]/); print b[1], b[2], b[3], b[4], $4 }'
}

# How many pixels of the rectangle X Y WIDTH HEIGHT of a picture have the colour RRGGBB
# (within FUZZ).  wl_rect_count PICTURE RRGGBB X Y WIDTH HEIGHT FUZZ
wl_rect_count() {
  [ "$3" -ge 0 ] && [ "$4" -ge 0 ] || { echo 0; return; }
  convert "$1" -crop "$5x$6+$3+$4" +repage -alpha off -fuzz "$7" -fill '#010203' -opaque "#$2" -fuzz 0 \
    -fill black +opaque '#010203' -fill white -opaque '#010203' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}

# Where a WIDTHxHEIGHT window of the colour lies in a picture: "X Y", nothing when none
# does. Whole (every pixel) or, with TOLERANCE, 95% of its pixels. The recorder's preview
# shows the screen again, smaller, and a copy may touch the window: the window is then a
# corner of the patch they make together.
#   wl_window_patch PICTURE RRGGBB WIDTH HEIGHT [FUZZ TOLERANCE]
wl_window_patch() {
  local fuzz=${5:-3%} t=${6:-0} need bw bh bx by x y
  need=$(( t > 0 ? $3 * $4 * 95 / 100 : $3 * $4 ))
  while read -r bw bh bx by _; do
    [ "$bw" -ge $(($3 - t)) ] && [ "$bh" -ge $(($4 - t)) ] || continue
    for x in "$bx" $((bx + bw - $3)); do
      for y in "$by" $((by + bh - $4)); do
        if [ "$(wl_rect_count "$1" "$2" "$x" "$y" "$3" "$4" "$fuzz")" -ge "$need" ]; then
          echo "$x $y"; return 0
        fi
      done
    done
  done < <(wl_colour_patches "$1" "$2" "$fuzz")
}

# Casts the monitor until the colour shows as one whole WIDTHxHEIGHT window, up to 40
# casts; prints its place "X Y" (nothing, and the reason on stderr, when it never does).
#   wl_wait_colour RRGGBB WIDTH HEIGHT OUT.png
wl_wait_colour() {
  local i place
  for i in $(seq 1 40); do
    wl_cast "$4" >/dev/null || { echo "the monitor cast failed" >&2; return 1; }
    place=$(wl_window_patch "$4" "$1" "$2" "$3")
    [ -n "$place" ] && { echo "$place"; return 0; }
  done
  echo "no whole $2x$3 window of #$1 on the monitor; its patches: $(wl_colour_patches "$4" "$1" | tr '\n' ';')" >&2
  return 1
}

# Casts the monitor until two casts in a row are nearly the same picture (a window that
# opens, moves or raises itself has done so; a blinking caret or a live preview of the screen
# may still change under 1% of it), up to 40 casts.
wl_wait_settled() {
  local i
  wl_cast "$WL_WORK/settle-a.png" >/dev/null || return 1
  for i in $(seq 1 40); do
    wl_cast "$WL_WORK/settle-b.png" >/dev/null || return 1
    [ "$(compare -metric AE "$WL_WORK/settle-a.png" "$WL_WORK/settle-b.png" null: 2>&1 | cut -d' ' -f1)" -lt 9216 ] 2>/dev/null \
      && return 0
    mv "$WL_WORK/settle-b.png" "$WL_WORK/settle-a.png"
  done
  echo "the monitor never settled in 40 casts" >&2
  return 1
}

# How many sources the chooser picked itself (restores not counted).
wl_choices() { grep -c '^choose ' "$DOVOVO6_PORTAL_DIR/log" 2>/dev/null || true; }
# How many of those the application asked for: the choices less the test's own casts.
wl_app_choices() { echo $(($(wl_choices) - $(cat "$WL_WORK/casts" 2>/dev/null | wc -l))); }

# The recorder on the Qt platform PLATFORM (xcb or wayland), found and driven through its
# interface map (ui-map.sh); a failure of the map names what the chooser was asked.
wl_ui_map() {
  export QT_QPA_PLATFORM=$1
  export DOVOVO6_UI_MAP="$APP_WORK/map.txt" UI_MAP="$APP_WORK/map.txt"
  # shellcheck source=tools/tests-scripts/lib/ui-map.sh
  . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/ui-map.sh"
  ui_fail() { app_fail "$@ (the chooser: $(tr "\n" ";" < "$DOVOVO6_PORTAL_DIR/log"))"; }
}
# How many windows the chooser shared so far.
wl_window_choices() { grep -c '^choose window' "$DOVOVO6_PORTAL_DIR/log" 2>/dev/null || true; }
