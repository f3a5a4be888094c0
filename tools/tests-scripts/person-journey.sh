#!/usr/bin/env bash
# A person's journey through the recorder, driven only with the mouse and the keyboard on what
# the interface map (DOVOVO6_UI_MAP) shows: the recorder as the run command starts it on a
# test environment of its own (Xvfb 1920x1080, openbox, trayer, PulseAudio with test_mic and
# a paced tone, a session bus), a fresh home and a terminal-like window (lib/journey.sh). A
# screenshot follows each step (kept in QTR_E2E_KEEP).
#  1. the first start writes the default presets and opens in simple mode ("Main Display");
#     View ▸ Show Pro Mode shows the layers, the canvas and the preset controls;
#  2. Manage Presets ▸ Add Preset, "Lesson 1" typed (OK disabled while empty); 1280x720 from
#     "Canvas Size", 30 FPS from "Render FPS";
#  3. from "Add Layer": the display, an image chosen in the file dialog, the terminal chosen
#     by its thumbnail in the window picker, "Key Animations", "TestMic" whose "Audio Level"
#     meter rises with the tone, falls when it is muted and rises again;
#  4. the window layer made smaller by its bottom-trailing corner ("Undo Resize Layer") and
#     dragged into the canvas's top-right quarter ("Undo Position Layer"), undone and redone
#     from the Edit menu; a corner radius (the image shows at its corner) and a shadow from
#     the inspector; the keypress row dragged to the top of the list ("Undo Change Order");
#  5-8. recording, history, restart and simple mode (lib/journey-record.sh, when present);
#  bad input: the microphone unplugged and plugged back; a text file dropped on "Recordings"
#  refused in an alert; a read-only recording folder chosen in Settings reported when Record
#  is pressed; the picked window closed while recorded and then shown as not connected; a
#  preset renamed to "../x/.." records into the recording folder and nowhere else. Alerts
#  must be seen on the screen; a fault found on the way fails the journey at its end.
set -uo pipefail
. "$QTR_SOURCE_DIR/tools/tests-scripts/lib/journey.sh"
[ -f "$QTR_SOURCE_DIR/tools/tests-scripts/lib/journey-record.sh" ] && . "$QTR_SOURCE_DIR/tools/tests-scripts/lib/journey-record.sh"

journey_setup
journey_first_start
journey_new_preset
journey_add_layers
journey_canvas
for step in journey_record journey_restart journey_simple journey_bad_inputs; do
  if declare -F "$step" >/dev/null; then "$step"; fi
done
journey_window_closed
journey_slashed_preset
journey_finish
