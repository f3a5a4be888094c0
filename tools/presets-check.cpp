// Reads a presets file and says whether every preset in it decodes.
//
//   presets-check FILE              one line per preset: name, mode, layer count, types
//   presets-check --reencode FILE   the re-encoded file on stdout
//   presets-check --display-stacks FILE
//                                   one line per screen-capture layer:
//                                   layer="<name>" stack=<top>,...,<bottom> (display names)
//
// Exit 0 when the file decodes; 1 with the decoder's error (which preset, which layer,
// which member) on stderr when it does not; 2 for a usage error or an unreadable file.
#include <cstdio>
#include <iostream>
#include <string>

#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/PresetsFile.h"
#include "QTRShared2/Runtime/DataFiles.h"

namespace {

// Checking a file must not depend on the audio hardware of the machine it runs on.
class NoOutputDevices final : public dovovo::OutputDeviceResolver {
public:
    std::optional<dovovo::OutputDeviceRef> deviceForUID(const std::string&) const override { return std::nullopt; }
    std::optional<dovovo::OutputDeviceRef> defaultOutputDevice() const override { return std::nullopt; }
};

int usage() {
    std::cerr << "usage: presets-check [--reencode | --display-stacks] FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool reencode = false;
    bool displayStacks = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reencode")
            reencode = true;
        else if (arg == "--display-stacks")
            displayStacks = true;
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (path.empty())
            path = arg;
        else
            return usage();
    }
    if (path.empty() || (reencode && displayStacks)) return usage();

    // Read as the recorder reads it: a pipe, a device or a file past the bound is refused.
    auto read = qtr::readDataFile(path);
    if (read.status != qtr::DataFileRead::Status::read) {
        std::cerr << "presets-check: cannot read " << path
                  << (read.status == qtr::DataFileRead::Status::missing ? std::string(": it does not exist")
                                                                         : ": it " + read.problem)
                  << "\n";
        return 2;
    }

    const NoOutputDevices outputs;
    try {
        dovovo::Json document;
        try {
            document = qtr::parseDataJSON<dovovo::Json>(read.bytes);
        } catch (const qtr::DataFileDepthError& error) {
            throw dovovo::ModelDecodingError("", std::string("dataCorrupted: the text ") + error.what());
        } catch (const dovovo::Json::exception& error) {
            throw dovovo::ModelDecodingError("", std::string("dataCorrupted: the text is not valid JSON: ") + error.what());
        }
        // A check of the file alone: no capture device is known, so no layer is marked as
        // sharing one with another.
        const auto content = dovovo::decodePresetsFile(document, dovovo::FixedCaptureDeviceDirectory(), &outputs);
        if (reencode) {
            std::cout << content.reencoded().dump(2) << "\n";
        } else if (displayStacks) {
            for (const auto& preset : content.presets)
                for (const auto& layer : preset.layers) {
                    if (!layer.layerType().isSCKit()) continue;
                    std::string names;
                    const auto stack = dovovo::sckit::displayStack(layer.state());
                    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                        names += (names.empty() ? "" : ",") + it->name;
                    std::cout << "layer=\"" << layer.name << "\" stack=" << names << "\n";
                }
        } else {
            for (const auto& preset : content.presets) std::cout << dovovo::summaryLine(preset) << "\n";
        }
    } catch (const dovovo::ModelDecodingError& error) {
        std::cerr << "presets-check: " << path << ": " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "presets-check: " << path << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
