#!/usr/bin/env python3
"""Adds the editing-canvas test's image preset to a presets.json that holds a microphone-only
preset: "Three Images" (red, green and blue 640x360 image layers, none selected, apart from
each other), selected, in the advanced view; the microphone preset is renamed "Microphone".
Prints the image preset's id, then each layer's "name=id".

    canvas-fixture.py PRESETS_JSON IMAGE_DIR
"""
import copy, json, sys

from presetfixtures import image_layer, new_id

path, images = sys.argv[1:3]
state = json.load(open(path))
mic = state["presets"][0]
mic["name"] = "Microphone"
mic["mode"] = "advanced"





render = copy.deepcopy(mic["renderSettings"])

# Measured already: the layers' sizes are known from the start.
layers = [image_layer(images, "Red", "#ff0000", [-560.0, 300.0], 2, discoveryState="2"),
          image_layer(images, "Green", "#00ff00", [0.0, 0.0], 1, discoveryState="2"),
          image_layer(images, "Blue", "#0000ff", [560.0, -300.0], 0, discoveryState="2")]
simple = copy.deepcopy(mic["simpleModeState"])
simple["uuid"] = new_id()
images_preset = {"renderSettings": render, "name": "Three Images", "id": new_id(), "layers": layers,
                 "mode": "advanced", "simpleModeState": simple, "lastPermissions": []}
state["presets"] = [images_preset, mic]
state["selectedPresetID"] = images_preset["id"]
state["lastProModePresetID"] = images_preset["id"]
state["viewMode"] = "advanced"
json.dump(state, open(path, "w"), indent=1)
print(images_preset["id"])
for layer in layers:
    print(f"{layer['name']}={layer['uuid']}")
