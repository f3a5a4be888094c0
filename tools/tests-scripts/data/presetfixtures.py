"""What the interface tests' fixture scripts share: identifiers and Base64 as the presets file
holds them, the render settings of the landed fixture with sound and timers off, and image
layers of one colour (the picture made with ImageMagick, bookmarked by its path)."""
import base64, copy, json, os, subprocess, uuid


def new_id():
    return str(uuid.uuid4()).upper()


def b64(obj):
    return base64.b64encode(json.dumps(obj, separators=(",", ":")).encode()).decode()


def quiet_render_settings(source):
    """The first fixture preset's render settings, recording no sound and without timers."""
    base = json.load(open(f"{source}/Dovovo6/Models2/tests/data/presets-fixture.json"))
    render = copy.deepcopy(base["presets"][0]["renderSettings"])
    render["audioSettings"]["selectedOutputID"] = ""
    render["audioSettings"]["recordAudio"] = False
    render["timerSettings"] = {"start": {"type": {"notSet": {}}}, "end": {"type": {"notSet": {}}}}
    return render


def image_layer(images, name, colour, offset, order, **parameters):
    """A 640x360 image layer named `name` in `colour`, its picture written to `images`."""
    path = f"{images}/{name.lower()}.png"
    subprocess.run(["convert", "-size", "640x360", f"xc:{colour}", path], check=True)
    st = os.stat(path)
    bookmark = {"class": "BookmarkedURL",
                "data": b64({"kind": "qtr.bookmark", "path": path, "device": st.st_dev, "inode": st.st_ino})}
    params = {"bookmark": b64(bookmark), "enabled": "true", "isConnected": "true",
              "nativeFrameSize": "{640, 360}", "computedLayerName": "Image", "opacity": "1.0",
              "audioEnabled": "false", "audioVolume": "0.0"}
    params.update(parameters)
    return {
        "uuid": new_id(), "order": order, "name": name,
        "specification": {"uuid": new_id(), "layerType": {"image": {}}, "parameters": params},
        "userHasEditedName": True,
        "transform": {"offsetInPoints": offset, "scale": [1.0, 1.0], "rotation": 0.0, "initialSize": [640.0, 360.0],
                      "initialAspectRatio": 640.0 / 360.0},
    }
