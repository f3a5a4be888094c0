#!/usr/bin/env python3
"""Writes the main-window test profile: presets.json with one advanced preset of three image
layers (red, green, blue PNGs made here) with the middle one selected, and defaults.json.

    main-window-fixture.py SOURCE_DIR DATA_DIR CONFIG_DIR IMAGE_DIR
"""
import base64, json, os, subprocess, sys, uuid

source, data, config, images = sys.argv[1:5]
base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))
render = json.loads(json.dumps(base["presets"][0]["renderSettings"]))
render["audioSettings"]["selectedOutputID"] = ""
render["audioSettings"]["recordAudio"] = False
render["timerSettings"] = {"start": {"type": {"notSet": {}}}, "end": {"type": {"notSet": {}}}}


def b64(obj):
    return base64.b64encode(json.dumps(obj, separators=(",", ":")).encode()).decode()


def layer(name, colour, offset, order):
    path = f"{images}/{name.lower()}.png"
    subprocess.run(["convert", "-size", "640x360", f"xc:{colour}", path], check=True)
    st = os.stat(path)
    data = {"kind": "qtr.bookmark", "path": path, "device": st.st_dev, "inode": st.st_ino}
    bookmark = {"class": "BookmarkedURL", "data": b64(data)}
    return {
        "uuid": str(uuid.uuid4()).upper(),
        "order": order,
        "name": name,
        "specification": {
            "uuid": str(uuid.uuid4()).upper(),
            "layerType": {"image": {}},
            "parameters": {"bookmark": b64(bookmark), "enabled": "true", "isConnected": "true", "nativeFrameSize": "{640, 360}",
                           "computedLayerName": "Image", "opacity": "1.0", "audioEnabled": "false",
                           "audioVolume": "0.0"},
        },
        "userHasEditedName": True,
        "transform": {"offsetInPoints": offset, "scale": [1.0, 1.0], "rotation": 0.0, "initialSize": [640.0, 360.0],
                      "initialAspectRatio": 640.0 / 360.0},
    }


layers = [layer("Red", "#ff0000", [-560.0, 300.0], 2), layer("Green", "#00ff00", [0.0, 0.0], 1),
          layer("Blue", "#0000ff", [560.0, -300.0], 0)]
preset_id = str(uuid.uuid4()).upper()
preset = {"renderSettings": render, "name": "Three Colours", "id": preset_id, "layers": layers,
          "selectedLayerID": layers[1]["uuid"], "mode": "advanced",
          "simpleModeState": base["presets"][0]["simpleModeState"], "lastPermissions": []}
state = {"presets": [preset], "selectedPresetID": preset_id, "lastProModePresetID": preset_id,
         "lastSimpleModePresetID": None, "momento": None, "viewMode": "advanced"}
os.makedirs(f"{data}/Dovovo6", exist_ok=True)
os.makedirs(f"{config}/Dovovo6", exist_ok=True)
json.dump(state, open(f"{data}/Dovovo6/presets.json", "w"), indent=1)
json.dump({"lastSavedVersion": 3, "haveSetupDefaults": True, "presetsAndOutputHorizontal": False,
           "showPermissionsDialogIfSomeAreMissing": False, "dontTryToSleepSystemOnRecord": True},
          open(f"{config}/Dovovo6/defaults.json", "w"))
print(preset_id)
