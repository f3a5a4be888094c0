#include "Dovovo6/Recording/RecordingProblems.h"

#include <algorithm>

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Recording/RecordingMemory.h"

namespace dovovo {

namespace {
// The preset's sound inputs in layer order, each once; with `microphonesOnly`, only the
// capture devices' (microphones and cameras' sound).
std::vector<std::string> inputNames(const Preset& preset, const CaptureDeviceDirectory& devices, bool microphonesOnly) {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const auto& layer : preset.layers) {
        const auto& state = layer.state();
        if (!audio::audioEnabled(state)) continue;
        switch (state.layerType().kindOfCase()) {
            case LayerType::Case::avfDevice:
                for (const char* key : {"avDeviceID", "secondaryAvDeviceID"}) {
                    const auto id = state.parameter(key);
                    if (!id || id->empty()) continue;
                    const auto device = devices.deviceFor(id);
                    // A device the directory does not know (gone, or never listed) is named
                    // by the layer's own record of it.
                    if (!device) add(*id);
                    else if (device->hasAudio) add(device->localizedName.empty() ? device->uniqueID : device->localizedName);
                }
                break;
            case LayerType::Case::scKit:
                if (!microphonesOnly) add(layer.name);
                break;
            default: break;
        }
    }
    return names;
}
}  // namespace

std::vector<std::string> soundInputNames(const Preset& preset, const CaptureDeviceDirectory& devices) {
    return inputNames(preset, devices, false);
}

std::vector<std::string> microphoneNames(const Preset& preset, const CaptureDeviceDirectory& devices) {
    return inputNames(preset, devices, true);
}

namespace {
// "“A”, “B” or “C”"; empty for none.
std::string quotedList(const std::vector<std::string>& inputs) {
    std::string list;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) list += i + 1 == inputs.size() ? " or " : ", ";
        list += "\u201C" + inputs[i] + "\u201D";
    }
    return list;
}
}  // namespace

std::string noSoundText(const std::vector<std::string>& inputs) {
    const std::string from = inputs.empty() ? std::string("the sound inputs") : quotedList(inputs);
    return "Nothing came from " + from + " during the recording, so the movie has its picture but no sound.";
}

std::string silentMicrophonesText(const std::vector<std::string>& microphones) {
    return "Nothing came from " + quotedList(microphones) + " during the recording, so the movie\u2019s sound has none of " +
           (microphones.size() == 1 ? "it." : "them.");
}

std::vector<std::string> microphonesThatGaveNothing(const std::map<std::string, std::uint64_t>& atStart,
                                                    const std::map<std::string, std::uint64_t>& atEnd,
                                                    const std::vector<std::string>& ofTheTake) {
    std::vector<std::string> silent;
    for (const auto& [name, frames] : atStart) {
        if (std::find(ofTheTake.begin(), ofTheTake.end(), name) == ofTheTake.end()) continue;
        const auto it = atEnd.find(name);
        if (it != atEnd.end() && it->second == frames) silent.push_back(name);
    }
    return silent;
}

std::string noSoundNote(const std::vector<std::string>& inputs) {
    return inputs.empty() ? std::string("No sound was recorded") : "No sound from " + quotedList(inputs);
}

std::string movieFailureText(const std::string& error) {
    std::string text = error.empty() ? std::string("The movie file could not be written") : error;
    if (const char last = text.back(); last != '.' && last != '!' && last != '?') text += '.';
    return text;
}

std::string movieFailureText(const qtr::platform::WriterError& error) {
    return isShortage(error) ? ranOutOfMemoryText() : movieFailureText(error.description);
}

std::string nothingReachedMovieText(const std::string& path) {
    return "Nothing of the recording was kept: nothing of it had reached its movie file " + path +
           " yet, and the file was removed.";
}

std::string removedMovieText(const std::string& path) {
    return "Nothing of the recording was kept: its movie file " + path + " was removed while it was being recorded.";
}

}  // namespace dovovo
