#!/usr/bin/env python3
"""Writes the toolbar-row test profile: presets.json with one advanced preset of a long name
(NAME, a green image layer, 1920 x 1080 at 30 fps, HEVC in MP4, sound off) selected, and
defaults.json with the preset and output controls in the toolbar row and no control panel
frame kept.

    toolbar-row-fixture.py SOURCE_DIR DATA_DIR CONFIG_DIR IMAGE_DIR NAME
"""
import copy, json, os, sys

from presetfixtures import image_layer, new_id, quiet_render_settings

source, data, config, images, name = sys.argv[1:6]
base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))
render = quiet_render_settings(source)
render["videoSettings"].update({"targetFrameSize": [1920.0, 1080.0], "targetFrameRate": 30.0, "codec": "hvc1",
                                "containerIsMp4": True, "recordVideo": True, "scaling": 1.0})
layer = image_layer(images, "Green", "#00c000", [0.0, 0.0], 0)
state = copy.deepcopy(base["presets"][0]["simpleModeState"])
state["uuid"] = new_id()
preset = {"renderSettings": render, "name": name, "id": new_id(), "layers": [layer], "mode": "advanced",
          "simpleModeState": state, "lastPermissions": [], "selectedLayerID": layer["uuid"]}
os.makedirs(f"{data}/Dovovo6", exist_ok=True)
os.makedirs(f"{config}/Dovovo6", exist_ok=True)
json.dump({"presets": [preset], "selectedPresetID": preset["id"], "lastProModePresetID": preset["id"],
           "lastSimpleModePresetID": None, "momento": None, "viewMode": "advanced"},
          open(f"{data}/Dovovo6/presets.json", "w"), indent=1)
json.dump({"lastSavedVersion": 3, "haveSetupDefaults": True, "presetsAndOutputHorizontal": True,
           "showPreviewInSimpleMode": False, "showPermissionsDialogIfSomeAreMissing": False,
           "dontTryToSleepSystemOnRecord": True, "showCountdownTimer": False},
          open(f"{config}/Dovovo6/defaults.json", "w"))
