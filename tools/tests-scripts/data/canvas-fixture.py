#!/usr/bin/env python3
"""Adds the editing-canvas test's image preset to a presets.json that holds a microphone-only
preset: "Three Images" (red, green and blue 640x360 image layers, none selected, apart from
each other), selected, in the advanced view; the microphone preset is renamed "Microphone".
Prints the image preset's id, then each layer's "name=id".

    canvas-fixture.py PRESETS_JSON IMAGE_DIR
"""
import base64, copy, json, os, subprocess, sys, uuid

path, images = sys.argv[1:3]
state = json.load(open(path))
mic = state["presets"][0]
mic["name"] = "Microphone"
mic["mode"] = "advanced"


def new_id():
    return str(uuid.uuid4()).upper()


def b64(obj):
    return base64.b64encode(json.dumps(obj, separators=(",", ":")).encode()).decode()


def image_layer(name, colour, offset, order):
    file = f"{images}/{name.lower()}.png"
    subprocess.run(["convert", "-size", "640x360", f"xc:{colour}", file], check=True)
    st = os.stat(file)
    bookmark = {"class": "BookmarkedURL",
                "data": b64({"kind": "qtr.bookmark", "path": file, "device": st.st_dev, "inode": st.st_ino})}
    return {
        "uuid": new_id(), "order": order, "name": name,
        "specification": {
            "uuid": new_id(), "layerType": {"image": {}},
            "parameters": {"bookmark": b64(bookmark), "enabled": "true", "isConnected": "true",
                           "nativeFrameSize": "{640, 360}", "computedLayerName": "Image", "opacity": "1.0",
                           "audioEnabled": "false", "audioVolume": "0.0", "discoveryState": "2"},
        },
        "userHasEditedName": True,
        "transform": {"offsetInPoints": offset, "scale": [1.0, 1.0], "rotation": 0.0, "initialSize": [640.0, 360.0],
                      "initialAspectRatio": 640.0 / 360.0},
    }


render = copy.deepcopy(mic["renderSettings"])

layers = [image_layer("Red", "#ff0000", [-560.0, 300.0], 2), image_layer("Green", "#00ff00", [0.0, 0.0], 1),
          image_layer("Blue", "#0000ff", [560.0, -300.0], 0)]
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
