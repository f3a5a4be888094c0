#!/usr/bin/env python3
"""Writes the debug-views test profile: presets.json with one advanced preset ("Debugging",
selected, 1280x720 at 30 fps) holding a 320x240 image layer "Picture" at offset (-300, 120), selected; and
defaults.json with the debug windows open at launch (Store State, Preset Debugging), the
debug items in the Help menu and the machine a development machine. Prints the layer's id.

    debug-views-fixture.py SOURCE_DIR DATA_DIR CONFIG_DIR IMAGE_DIR
"""
import copy, json, os, sys

from presetfixtures import image_layer, new_id, quiet_render_settings

source, data, config, images = sys.argv[1:5]
base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))
render = quiet_render_settings(source)
render["videoSettings"]["targetFrameSize"] = [1280.0, 720.0]
render["videoSettings"]["name"] = "720p"
picture = image_layer(images, "Picture", "#ff0000", [-300.0, 120.0], 0, nativeFrameSize="{320, 240}")
picture["transform"]["initialSize"] = [320.0, 240.0]
picture["transform"]["initialAspectRatio"] = 320.0 / 240.0
simple = copy.deepcopy(base["presets"][0]["simpleModeState"])
simple["uuid"] = new_id()
preset = {"renderSettings": render, "name": "Debugging", "id": new_id(), "layers": [picture], "mode": "advanced",
          "simpleModeState": simple, "lastPermissions": [], "selectedLayerID": picture["uuid"]}
state = {"presets": [preset], "selectedPresetID": preset["id"], "lastProModePresetID": preset["id"],
         "momento": None, "viewMode": "advanced"}
os.makedirs(f"{data}/Dovovo6", exist_ok=True)
os.makedirs(f"{config}/Dovovo6", exist_ok=True)
json.dump(state, open(f"{data}/Dovovo6/presets.json", "w"), indent=1)
json.dump({"lastSavedVersion": 3, "haveSetupDefaults": True, "showPermissionsDialogIfSomeAreMissing": False,
           "dontTryToSleepSystemOnRecord": True, "showCountdownTimer": False, "showStoreState": True,
           "showPresetDebugging": True, "showDebuggingMenuItemsInHelp": True, "isAKnownDevMachine": True},
          open(f"{config}/Dovovo6/defaults.json", "w"))
print(picture["uuid"])
