#!/usr/bin/env python3
"""Writes the recording-controls test profile: presets.json with one advanced preset
("Controls": a red image layer, 1280 x 720 at 30 fps, HEVC in MP4, sound off) selected;
recordings.json with a one-colour movie, an audio-only file, a deleted movie and one in the
trash (the trash of DATA_DIR); defaults.json with the recordings folder MOVIES.

    recording-controls-fixture.py SOURCE_DIR DATA_DIR CONFIG_DIR WORK_DIR MOVIES
"""
import copy, json, os, subprocess, sys

from presetfixtures import image_layer, new_id, quiet_render_settings

source, data, config, work, movies = sys.argv[1:6]
base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))
render = quiet_render_settings(source)
render["videoSettings"].update({"targetFrameSize": [1280.0, 720.0], "targetFrameRate": 30.0, "codec": "hvc1",
                                "containerIsMp4": True, "recordVideo": True, "scaling": 1.0, "name": "720p"})




os.makedirs(f"{work}/images", exist_ok=True)
layer = image_layer(f"{work}/images", "Red", "#ff0000", [0.0, 0.0], 0)
state = copy.deepcopy(base["presets"][0]["simpleModeState"])
state["uuid"] = new_id()
state["parameters"] = {"type": "screenOrArea"}
preset = {"renderSettings": render, "name": "Controls", "id": new_id(), "layers": [layer], "mode": "advanced",
          "simpleModeState": state, "lastPermissions": [], "selectedLayerID": layer["uuid"]}

os.makedirs(movies, exist_ok=True)
trash = f"{data}/Trash/files"
os.makedirs(trash, exist_ok=True)
os.makedirs(f"{data}/Trash/info", exist_ok=True)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


green = f"{movies}/Green.mp4"
ffmpeg("-f", "lavfi", "-i", "color=c=#00ff00:size=320x180:rate=30", "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", green)
tone = f"{movies}/Tone.m4a"
ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", tone)
trashed = f"{trash}/Trashed.mp4"
ffmpeg("-f", "lavfi", "-i", "color=c=blue:size=320x180:rate=30", "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", trashed)
deleted = f"{movies}/Deleted.mp4"


def entry(path, date, audio_only):
    return {"url": {"url": "file://" + path, "data": None}, "date": date, "isAudioOnly": audio_only}


recordings = {"recordings": [entry(deleted, 780000000.0, False), entry(trashed, 780000100.0, False),
                             entry(tone, 780000200.0, True), entry(green, 780000300.0, False)]}
os.makedirs(f"{data}/Dovovo6", exist_ok=True)
os.makedirs(f"{config}/Dovovo6", exist_ok=True)
json.dump({"presets": [preset], "selectedPresetID": preset["id"], "lastProModePresetID": preset["id"],
           "lastSimpleModePresetID": new_id(), "momento": None, "viewMode": "advanced"},
          open(f"{data}/Dovovo6/presets.json", "w"), indent=1)
json.dump(recordings, open(f"{data}/Dovovo6/recordings.json", "w"), indent=1)
json.dump({"lastSavedVersion": 3, "haveSetupDefaults": True, "presetsAndOutputHorizontal": False,
           "showPreviewInSimpleMode": False, "showPermissionsDialogIfSomeAreMissing": False,
           "dontTryToSleepSystemOnRecord": True, "showCountdownTimer": False, "movieOutputFolderPath": movies},
          open(f"{config}/Dovovo6/defaults.json", "w"))
