#!/usr/bin/env python3
"""Writes the property-panels test profile: presets.json with one advanced preset "Panels" of a
two-colour card (left half red, right half blue, 640x360) selected in front of a green backdrop
(1280x720), a display capture behind them, and defaults.json (no countdown, nothing opened
after a recording).

    property-panels-fixture.py SOURCE_DIR DATA_DIR CONFIG_DIR IMAGE_DIR [EXTRA_PRESETS WINDOW_SIZE]

EXTRA_PRESETS, a presets file written by tools/preset-file with a window layer and a
microphone layer: those two join the preset behind the display as "Window" and "Mic", the
window layer measured at WINDOW_SIZE (WxH) as a finished discovery of the window leaves it.
"""
import json, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from presetfixtures import b64, image_layer, new_id, quiet_render_settings  # noqa: E402

source, data, config, images = sys.argv[1:5]
render = quiet_render_settings(source)
base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))

card = image_layer(images, "Card", "#ff0000", [0.0, 0.0], 2)
# The card's picture: red on the left, blue on the right.
subprocess.run(["convert", "-size", "320x360", "xc:#ff0000", "-size", "320x360", "xc:#0000ff", "+append",
                f"{images}/card.png"], check=True)
st = os.stat(f"{images}/card.png")
card["specification"]["parameters"]["bookmark"] = b64(
    {"class": "BookmarkedURL",
     "data": b64({"kind": "qtr.bookmark", "path": f"{images}/card.png", "device": st.st_dev, "inode": st.st_ino})})
backdrop = image_layer(images, "Backdrop", "#00ff00", [0.0, 0.0], 1)
subprocess.run(["convert", "-size", "1280x720", "xc:#00ff00", f"{images}/backdrop.png"], check=True)
st = os.stat(f"{images}/backdrop.png")
backdrop["specification"]["parameters"].update({
    "bookmark": b64({"class": "BookmarkedURL",
                     "data": b64({"kind": "qtr.bookmark", "path": f"{images}/backdrop.png", "device": st.st_dev,
                                  "inode": st.st_ino})}),
    "nativeFrameSize": "{1280, 720}"})
backdrop["transform"]["initialSize"] = [1280.0, 720.0]
backdrop["transform"]["initialAspectRatio"] = 1280.0 / 720.0
# A display capture, behind the pictures.
display = {
    "uuid": new_id(), "order": 0, "name": "Display",
    "specification": {"uuid": new_id(), "layerType": {"scKit": {"kind": 1}},
                      "parameters": {"captureKind": "1", "enabled": "true", "showCursor": "false",
                                     "partialMatching": "false", "opacity": "1.0", "audioEnabled": "false",
                                     "scKitPermissionGranted": "true"}},
    "userHasEditedName": True,
    "transform": {"offsetInPoints": [0.0, 0.0], "scale": [0.25, 0.25], "rotation": 0.0, "initialSize": [640.0, 360.0],
                  "initialAspectRatio": 640.0 / 360.0},
}
layers = [card, backdrop, display]
if len(sys.argv) > 5:
    extra = json.load(open(sys.argv[5]))["presets"][0]["layers"]
    for layer in extra:
        kind = layer["specification"]["layerType"]
        if "scKit" in kind:
            layer["name"] = "Window"
            w, h = sys.argv[6].split("x")
            layer["specification"]["parameters"].update({"audioEnabled": "false", "nativeFrameSize": f"{{{w}, {h}}}"})
        else:
            layer["name"] = "Mic"
        layers.append(layer)
# The first layer is the front-most.
for order, layer in enumerate(reversed(layers)):
    layer["order"] = order
preset_id = new_id()
preset = {"renderSettings": render, "name": "Panels", "id": preset_id, "layers": layers,
          "selectedLayerID": card["uuid"], "mode": "advanced",
          "simpleModeState": base["presets"][0]["simpleModeState"], "lastPermissions": []}
state = {"presets": [preset], "selectedPresetID": preset_id, "lastProModePresetID": preset_id,
         "lastSimpleModePresetID": None, "momento": None, "viewMode": "advanced"}
os.makedirs(f"{data}/Dovovo6", exist_ok=True)
os.makedirs(f"{config}/Dovovo6", exist_ok=True)
json.dump(state, open(f"{data}/Dovovo6/presets.json", "w"), indent=1)
json.dump({"lastSavedVersion": 3, "haveSetupDefaults": True, "presetsAndOutputHorizontal": True,
           "showPermissionsDialogIfSomeAreMissing": False, "dontTryToSleepSystemOnRecord": True,
           "showCountdownTimer": False, "countdownTimerDuration": 0.0, "openInFinderAfterRecording": False},
          open(f"{config}/Dovovo6/defaults.json", "w"))
print(preset_id)
