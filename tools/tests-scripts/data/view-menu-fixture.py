#!/usr/bin/env python3
"""Writes the View-menu test profile: presets.json with two advanced presets ("Three Colours",
three image layers in red, green and blue, selected; "Empty Stage", no layers) and two
simple ones ("Simple One", "Simple Two"; audio only), the view mode advanced, the remembered
simple preset an identifier no preset carries; and defaults.json with the preset controls
not in the toolbar row and the simple-mode preview off. Prints the first simple preset's id.

    view-menu-fixture.py SOURCE_DIR DATA_DIR CONFIG_DIR IMAGE_DIR
"""
import copy, json, os, sys

from presetfixtures import image_layer, new_id, quiet_render_settings

source, data, config, images = sys.argv[1:5]
base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))
render = quiet_render_settings(source)





def preset(name, mode, layers, simple_type):
    state = copy.deepcopy(base["presets"][0]["simpleModeState"])
    state["uuid"] = new_id()
    state["parameters"] = {"type": simple_type}
    p = {"renderSettings": copy.deepcopy(render), "name": name, "id": new_id(), "layers": layers,
         "mode": mode, "simpleModeState": state, "lastPermissions": []}
    if layers:
        p["selectedLayerID"] = layers[1]["uuid"]
    return p


colours = preset("Three Colours", "advanced",
                 [image_layer(images, "Red", "#ff0000", [-560.0, 300.0], 2), image_layer(images, "Green", "#00ff00", [0.0, 0.0], 1),
                  image_layer(images, "Blue", "#0000ff", [560.0, -300.0], 0)], "screenOrArea")
empty = preset("Empty Stage", "advanced", [], "screenOrArea")
simple_one = preset("Simple One", "simple", [], "audioOnly")
simple_two = preset("Simple Two", "simple", [], "audioOnly")
state = {"presets": [colours, simple_one, empty, simple_two], "selectedPresetID": colours["id"],
         "lastProModePresetID": colours["id"], "lastSimpleModePresetID": new_id(), "momento": None,
         "viewMode": "advanced"}
os.makedirs(f"{data}/Dovovo6", exist_ok=True)
os.makedirs(f"{config}/Dovovo6", exist_ok=True)
json.dump(state, open(f"{data}/Dovovo6/presets.json", "w"), indent=1)
json.dump({"lastSavedVersion": 3, "haveSetupDefaults": True, "presetsAndOutputHorizontal": False,
           "showPreviewInSimpleMode": False, "showPermissionsDialogIfSomeAreMissing": False,
           "dontTryToSleepSystemOnRecord": True, "showCountdownTimer": False},
          open(f"{config}/Dovovo6/defaults.json", "w"))
print(simple_one["id"])
