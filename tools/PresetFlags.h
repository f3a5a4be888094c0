// The preset flags shared by the tools that run a preset through the application:
//   --presets FILE --preset NAME
// or
//   --canvas WxH --fps N [--codec h264|hevc|prores422|prores4444|mjpeg] [--container mov|mp4]
//   --layer display:main|N | window:ID | image:FILE@X,Y,W,H | keypress@X,Y,W,H  (first: bottom-most)
//   --layer camera:UNIQUE_ID@X,Y,W,H   a camera by its unique ID (the stand-in camera of
//     QTR_FAKE_CAMERA=NAME is "fake-camera:NAME")
//     a window layer gets the window's details as the window picker gives them (the
//     window must be listed now); on a Wayland session, where no window is listed until one
//     is chosen, window:choose asks the desktop's chooser for one and keeps its restore token,
//     as the layer's "Choose..." does
//   --layer mic:SOURCE[@VOLUME,MONITORING] | app:APP_ID[@VOLUME,MONITORING]
//     a microphone (a sound-server source, sound only) or the windows and sound of one
//     application (fitted to the canvas like display:); after them "@" carries the volume
//     (0...1) and the monitoring (0 neither heard nor recorded, 1 heard, 2 recorded, 3 both;
//     default 1.0,2)
//   --output-device SINK   where the preview plays (default: the system's default output)
//   --layer-param KEY=VALUE   a parameter of the --layer just before it (text, as stored)
// and, with either, --pref KEY=VALUE (a setting for this run; VALUE read as JSON when it
// parses, else as text) and --end-after SECONDS (the preset's timer ends the recording
// after that many whole seconds). Rectangles are canvas pixels from the top left; a display layer is
// fitted to the canvas.
//
//   PresetFlags flags;
//   if (auto why = flags.takeAll(argc, argv, ownFlag); !why.empty()) return usage(why);
//   auto devices = flags.captureDevices();       // the mic: sources, for the tool's store
//   auto state = flags.presetsState(*devices);   // throws PresetFlagsError with a readable text
//   store->setCaptureDeviceDirectory(devices);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QUrl>

#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Preset/PresetsFile.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/wayland/PortalWindows.h"
#include "tools/PickedWindow.h"

namespace dovovo::tools {

// A whole finite decimal number, nothing else.
inline bool parseNumber(const std::string& text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

struct PresetFlagsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PresetFlags {
public:
    // Consumes argv[i] (and its value) when it is a preset flag: true when used, false when
    // malformed (see error), none when it is not a preset flag.
    std::optional<bool> take(char** argv, int& i, int argc) {
        const std::string arg = argv[i];
        static const std::vector<std::string> known = {"--presets", "--preset", "--canvas", "--fps",
                                                       "--codec",   "--container", "--layer", "--pref",
                                                       "--end-after", "--output-device", "--layer-param"};
        if (std::find(known.begin(), known.end(), arg) == known.end()) return std::nullopt;
        if (i + 1 >= argc) return fail("missing value after " + arg);
        const std::string v = argv[++i];
        if (arg == "--presets") presetsFile = v;
        else if (arg == "--preset") presetName = v;
        else if (arg == "--canvas") {
            const auto x = v.find('x');
            if (x == std::string::npos || !number(v.substr(0, x), width) || !number(v.substr(x + 1), height))
                return fail("bad --canvas " + v);
        } else if (arg == "--fps") {
            if (!number(v, fps) || fps <= 0) return fail("bad --fps " + v);
        } else if (arg == "--codec") {
            if (v != "h264" && v != "hevc" && v != "prores422" && v != "prores4444" && v != "mjpeg")
                return fail("bad --codec " + v);
            codec = v;
        } else if (arg == "--container") {
            if (v != "mov" && v != "mp4") return fail("bad --container " + v);
            container = v;
        } else if (arg == "--layer") {
            layers.push_back(v);
            layerParams.emplace_back();
        } else if (arg == "--layer-param") {
            const auto eq = v.find('=');
            if (layers.empty()) return fail("--layer-param needs a --layer before it");
            if (eq == std::string::npos || eq == 0) return fail("bad --layer-param " + v);
            layerParams.back().emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--end-after") {
            double seconds = 0;
            if (!number(v, seconds) || seconds < 1 || seconds != std::floor(seconds)) return fail("bad --end-after " + v);
            endAfter = seconds;
        } else if (arg == "--output-device") {
            if (v.empty()) return fail("bad --output-device");
            outputDevice = v;
        } else if (arg == "--pref") {
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) return fail("bad --pref " + v);
            prefs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        }
        return true;
    }

    // Goes through argv: takes the preset flags, and hands each other argument to
    // `own(arg, i)`, which may take its value (argv[++i]) and returns "" when it took the
    // argument, else why not. The first reason (a malformed preset flag's error included);
    // "" when every argument was taken.
    template <class Own>
    std::string takeAll(int argc, char** argv, Own own) {
        for (int i = 1; i < argc; ++i) {
            if (auto used = take(argv, i, argc)) {
                if (!*used) return error;
                continue;
            }
            if (auto why = own(std::string(argv[i]), i); !why.empty()) return why;
        }
        return {};
    }
    // takeAll for a tool whose own flags each take a value: `own(arg, value)`; a flag last
    // in argv is "missing value after ARG".
    template <class Own>
    std::string takeAllWithValues(int argc, char** argv, Own own) {
        return takeAll(argc, argv, [&](const std::string& arg, int& i) -> std::string {
            if (i + 1 >= argc) return "missing value after " + arg;
            return own(arg, std::string(argv[++i]));
        });
    }

    // Writes the --pref settings into the user defaults; restorePreferences() puts back
    // what was there before, so they hold for this run only.
    void applyPreferences() {
        auto& defaults = qtr::UserDefaults::standard();
        for (const auto& [key, value] : prefs) {
            saved.emplace_back(key, defaults.object(key));
            auto json = nlohmann::json::parse(value, nullptr, false);
            defaults.set(key, json.is_discarded() ? nlohmann::json(value) : json);
        }
    }
    void restorePreferences() {
        auto& defaults = qtr::UserDefaults::standard();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) defaults.set(it->first, *it->second);
            else defaults.remove(it->first);
        }
        saved.clear();
        defaults.synchronize();
    }

    // The capture devices the tool's store (or context) is given: the sources named by
    // mic: layers, as sound-only devices whose unique ID is the source name, and the
    // cameras of camera: layers.
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices() const {
        static const std::regex mic(R"(^mic:([^@]+)(@.*)?$)");
        static const std::regex camera(R"(^camera:(.+)@[^@]*$)");
        std::vector<CaptureDeviceInfo> list;
        for (const auto& text : layers) {
            std::smatch m;
            const bool sound = std::regex_match(text, m, mic);
            if (!sound && !std::regex_match(text, m, camera)) continue;
            const std::string id = m[1];
            if (std::any_of(list.begin(), list.end(), [&](const CaptureDeviceInfo& d) { return d.uniqueID == id; }))
                continue;
            list.push_back({id, id, sound, !sound, false});
        }
        return std::make_shared<const FixedCaptureDeviceDirectory>(std::move(list));
    }

    // The presets of the file with NAME selected, or one preset built from the flags; their
    // device layers find their devices in `devices` (captureDevices(), as the store that
    // takes them is given).
    QTRPresetsState presetsState(const CaptureDeviceDirectory& devices) const {
        QTRPresetsState state;
        if (presetsFile) {
            if (!presetName) throw PresetFlagsError("--presets needs --preset NAME");
            std::ifstream in(*presetsFile);
            if (!in) throw PresetFlagsError("cannot read " + *presetsFile);
            std::stringstream text;
            text << in.rdbuf();
            try {
                state.presets = decodePresetsFileText(text.str(), devices).presets;
            } catch (const ModelDecodingError& e) {
                throw PresetFlagsError("cannot decode " + *presetsFile + " at " + (e.path().empty() ? "(top)" : e.path()) +
                                       ": " + e.description());
            }
            for (std::size_t i = 0; i < state.presets.size(); ++i)
                for (auto& l : state.presets[i].layers) l.updateChangeDetectionHashes(devices);
            const Preset* chosen = nullptr;
            for (const auto& p : state.presets)
                if (p.name == *presetName) chosen = &p;
            if (!chosen) throw PresetFlagsError("no preset named " + *presetName + " in " + *presetsFile);
            state.selectedPresetID = chosen->id;
            for (std::size_t i = 0; i < state.presets.size(); ++i)
                if (std::as_const(state.presets)[i].id == chosen->id) applyTimer(state.presets[i]);
            return state;
        }
        if (layers.empty()) throw PresetFlagsError("give --presets FILE --preset NAME, or --layer entries");
        if (!(width >= 1 && height >= 1)) throw PresetFlagsError("--canvas must be at least 1x1");
        Preset preset("Command Line");
        auto& video = preset.renderSettings.videoSettings;
        video.setTargetFrameSize({width, height});
        video.setTargetFrameRate(fps);
        if (codec == "h264") video.setVideoCodec(qtr::VideoCodecType::h264());
        else if (codec == "hevc") video.setVideoCodec(qtr::VideoCodecType::hevc());
        else if (codec == "prores422") video.setVideoCodec(qtr::VideoCodecType::proRes422());
        else if (codec == "prores4444") video.setVideoCodec(qtr::VideoCodecType::proRes4444());
        else if (codec == "mjpeg") video.setVideoCodec(qtr::VideoCodecType::jpeg());
        if (container) video.setRecordingUseMp4(*container == "mp4");
        const auto count = static_cast<std::int64_t>(layers.size());
        for (std::int64_t i = 0; i < count; ++i) {
            auto layer =
                makeLayer(layers[static_cast<std::size_t>(i)], i, layerParams[static_cast<std::size_t>(i)], devices);
            preset.layers.insert(preset.layers.begin(), layer);  // index 0 is the front
        }
        applyTimer(preset);
        if (outputDevice) preset.renderSettings.audioSettings.setOutputDevice(*outputDevice);
        state.presets = {preset};
        state.selectedPresetID = preset.id;
        return state;
    }

    std::string error;
    std::optional<std::string> presetsFile, presetName;
    std::optional<double> endAfter;
    // The preset's output device (the preview's sink).
    std::optional<std::string> outputDevice;

private:
    // "@VOLUME,MONITORING" after a mic: or app: layer.
    static void applySound(InputSpecificationState& state, const std::string& text, const std::string& suffix) {
        double volume = 1, monitoring = 2;
        if (!suffix.empty()) {
            const auto comma = suffix.find(',');
            if (comma == std::string::npos || !number(suffix.substr(1, comma - 1), volume) ||
                !number(suffix.substr(comma + 1), monitoring) || volume < 0 || volume > 1 || monitoring < 0 ||
                monitoring > 3 || monitoring != std::floor(monitoring))
                throw PresetFlagsError("bad volume or monitoring in --layer " + text);
        }
        state.setParameter("audioEnabled", "true");
        state.setParameter("audioVolume", std::to_string(volume));
        state.setParameter("audioMonitoringOption", std::to_string(static_cast<int>(monitoring)));
    }
    void applyTimer(Preset& preset) const {
        if (!endAfter) return;
        auto& end = preset.renderSettings.timerSettings.end;
        end.type = TimerInstruction::TimeType::afterDuration;
        DateComponents components;
        components.second = static_cast<std::int64_t>(*endAfter);
        end.durationComponents = components;
    }
    std::optional<bool> fail(std::string why) {
        error = std::move(why);
        return false;
    }
    static bool number(const std::string& text, double& out) { return parseNumber(text, out); }
    qtr::ResponsiveLayerLayout3Transform placed(double x, double y, double w, double h) const {
        qtr::ResponsiveLayerLayout3Transform t(qtr::layout::Size{w, h});
        t.addToOffsetAndResetRealtimeDragging({x + w / 2 - width / 2, height / 2 - (y + h / 2)});
        return t;
    }
    PresetLayer makeLayer(const std::string& text, std::int64_t order,
                          const std::vector<std::pair<std::string, std::string>>& params,
                          const CaptureDeviceDirectory& devices) const {
        static const std::regex rect(R"(^(image:(.+)|camera:(.+)|keypress)@([^,]+),([^,]+),([^,]+),([^,]+)$)");
        static const std::regex display(R"(^display:(main|\d+)$)");
        static const std::regex window(R"(^window:(\d+|choose)$)");
        static const std::regex mic(R"(^mic:([^@]+)(@.*)?$)");
        static const std::regex app(R"(^app:([^@]+)(@.*)?$)");
        std::smatch m;
        InputSpecificationState state;
        qtr::ResponsiveLayerLayout3Transform transform;
        std::string name;
        if (std::regex_match(text, m, rect)) {
            double x = 0, y = 0, w = 0, h = 0;
            if (!number(m[4], x) || !number(m[5], y) || !number(m[6], w) || !number(m[7], h) || w <= 0 || h <= 0)
                throw PresetFlagsError("bad rectangle in --layer " + text);
            if (m[2].matched) {
                state = image::makeImageSpecification(QUrl::fromLocalFile(QString::fromStdString(m[2]))).state();
                name = "image " + std::to_string(order);
            } else if (m[3].matched) {
                state = device::makeDeviceState({m[3], m[3], false, true, false}, devices);
                name = "camera " + std::to_string(order);
            } else {
                state = keypress::newKeypressState();
                name = "keypress " + std::to_string(order);
            }
            state.setParameter("isConnected", "true");  // as a finished discovery leaves them
            transform = placed(x, y, w, h);
        } else if (std::regex_match(text, m, display)) {
            const auto screens = qtr::Screen::screens();
            std::optional<qtr::Screen> screen;
            if (m[1] == "main" && !screens.empty()) screen = screens.front();
            for (const auto& s : screens)
                if (m[1] != "main" && s.displayID() == static_cast<std::uint32_t>(std::stoul(m[1]))) screen = s;
            if (!screen) throw PresetFlagsError("no display " + std::string(m[1]));
            state = sckit::makeCaptureState(*screen, qtr::ScreenCaptureKind::entireScreen);
            transform = placed(0, 0, width, height);
            name = "display " + std::to_string(order);
        } else if (std::regex_match(text, m, window)) {
            std::uint32_t id = 0;
            if (m[1] == "choose") {
                if (qtr::platform::sessionCaptureBackend() != qtr::platform::CaptureBackend::portal)
                    throw PresetFlagsError("--layer window:choose needs a Wayland session; name the window by its id");
                try {
                    qtr::platform::ScreenCastTokens tokens;
                    id = qtr::platform::choosePortalWindow(tokens).windowID;
                } catch (const std::exception& e) {
                    throw PresetFlagsError("the desktop's chooser gave no window for --layer " + text + ": " + e.what());
                }
            } else {
                try {
                    const auto value = std::stoull(m[1]);
                    if (value > 0xffffffffULL) throw std::out_of_range("window id");
                    id = static_cast<std::uint32_t>(value);
                } catch (const std::logic_error&) {
                    throw PresetFlagsError("bad window id in --layer " + text);
                }
            }
            std::optional<qtr::PickerResult> pick;
            try {
                pick = pickedWindow(id);
            } catch (const std::exception& e) {
                throw PresetFlagsError("cannot list the windows for --layer " + text + ": " + e.what());
            }
            if (!pick) throw PresetFlagsError("no window " + std::to_string(id) + " for --layer " + text);
            state = sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
            sckit::setWindowIDs(state, {id});
            // What the capture finds the window by, as the picker gives it.
            sckit::setSingleWindowInfo(state, *pick);
            transform = placed(0, 0, width, height);
            name = "window " + std::to_string(order);
        } else if (std::regex_match(text, m, mic)) {
            state = device::makeDeviceState({m[1], m[1], true, false, false}, devices);
            applySound(state, text, m[2]);
            name = "mic " + std::string(m[1]);
        } else if (std::regex_match(text, m, app)) {
            const auto screens = qtr::Screen::screens();
            if (screens.empty()) throw PresetFlagsError("no display for --layer " + text);
            state = sckit::makeCaptureState(screens.front(), qtr::ScreenCaptureKind::applications);
            sckit::addAppID(state, m[1]);
            applySound(state, text, m[2]);
            transform = placed(0, 0, width, height);
            name = "app " + std::string(m[1]);
        } else {
            throw PresetFlagsError("bad --layer " + text);
        }
        state.setParameter("enabled", "true");
        for (const auto& [key, value] : params) state.setParameter(key, value);
        PresetLayer layer(QUuid::createUuid(), order, name, true, InputSpecification(state), transform);
        layer.updateChangeDetectionHashes(devices);
        return layer;
    }

    double width = 1920, height = 1080, fps = 30;
    std::optional<std::string> codec, container;
    std::vector<std::string> layers;
    std::vector<std::vector<std::pair<std::string, std::string>>> layerParams;  // one list per layer
    std::vector<std::pair<std::string, std::string>> prefs;
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
};

// The preset flags as a usage line shows them.
inline constexpr const char* kPresetFlagsUsage =
    "(--presets FILE --preset NAME | --canvas WxH --fps N --layer SPEC...) [--pref KEY=VALUE] [--end-after S]";

// "TOOL: WHY" and "usage: TOOL <preset flags> OWN" on standard error; the usage exit code 2.
inline int usageError(const std::string& tool, const std::string& why, const std::string& ownFlags) {
    std::cerr << tool << ": " << why << "\n"
              << "usage: " << tool << " " << kPresetFlagsUsage << " " << ownFlags << "\n";
    return 2;
}

// Leaves at once, output flushed, without running the static destructors: the audio device
// registry, filled when a preset names devices, tears down after the sound-server backend
// it calls.
[[noreturn]] inline void leaveTool(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

// A preset that cannot be read: "TOOL: WHY" and exit 1 for a bad presets file, 2 for bad
// flags (a usage error).
[[noreturn]] inline void leaveForPresetsError(const std::string& tool, const PresetFlags& flags,
                                              const PresetFlagsError& error) {
    std::cerr << tool << ": " << error.what() << "\n";
    leaveTool(flags.presetsFile ? 1 : 2);
}

// The presets the flags give, their device layers finding their devices in `devices` (the
// tool's captureDevices()); a preset that cannot be read calls `restore` (what the tool set
// for its run put back) and leaves as leaveForPresetsError does.
inline QTRPresetsState presetsForRun(const std::string& tool, const PresetFlags& flags,
                                     const CaptureDeviceDirectory& devices, const std::function<void()>& restore) {
    try {
        return flags.presetsState(devices);
    } catch (const PresetFlagsError& e) {
        restore();
        leaveForPresetsError(tool, flags, e);
    }
}

// The tool's store, holding `presets`; their device layers find their devices in `devices`.
inline std::shared_ptr<Dovovo6Store> storeForRun(const QTRPresetsState& presets,
                                                std::shared_ptr<const CaptureDeviceDirectory> devices) {
    Dovovo6State state;
    state.presets = presets;
    auto store = std::make_shared<Dovovo6Store>(state);
    store->setCaptureDeviceDirectory(std::move(devices));
    return store;
}

// Sets the recording folder for this run (nothing for an empty `folder`); what it returns
// puts the setting back as it was, then the --pref settings (restorePreferences).
inline std::function<void()> setRecordingFolderForRun(PresetFlags& flags, const std::string& folder) {
    const auto saved = qtr::UserDefaults::standard().object("movieOutputFolderPath");
    if (!folder.empty()) Preferences::shared().setRecordingOutputFolderPath(folder);
    return [&flags, saved] {
        if (saved) qtr::UserDefaults::standard().set("movieOutputFolderPath", *saved);
        else qtr::UserDefaults::standard().remove("movieOutputFolderPath");
        flags.restorePreferences();
    };
}

}  // namespace dovovo::tools
