// preset-file [preset flags] --out FILE
//
// Writes a presets file (what the recorder keeps as presets.json) holding the one preset the
// flags describe, selected, so that the recorder can be started on a known preset. The preset
// flags are those of tools/PresetFlags.h (--canvas, --fps, --codec, --container, --layer ...);
// display layers need the X display the recorder will capture. Prints "id=<uuid>".
// Exit 0 written, 1 when the file cannot be written or the preset cannot be made, 2 usage.
#include <fstream>
#include <iostream>

#include <QGuiApplication>

#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "tools/PresetFlags.h"

using namespace dovovo;

namespace {
int usage(const std::string& why) {
    std::cerr << "preset-file: " << why << "\n"
              << "usage: preset-file (--canvas WxH --fps N --layer SPEC... | --presets FILE --preset NAME) --out FILE\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    tools::PresetFlags flags;
    std::string out;
    const auto why = flags.takeAll(argc, argv, [&](const std::string& arg, int& i) -> std::string {
        if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else return "unknown option " + arg;
        return {};
    });
    if (!why.empty()) return usage(why);
    if (out.empty()) return usage("--out FILE is required");
    QGuiApplication app(argc, argv);
    QTRPresetsState state;
    try {
        state = flags.presetsState(*flags.captureDevices());
    } catch (const std::exception& e) {
        std::cerr << "preset-file: " << e.what() << "\n";
        return 1;
    }
    state.viewMode = PresetMode::advanced;
    state.lastSelectedProModePresetID = state.selectedPresetID;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << state.toJSON().dump(2) << "\n";
    file.close();
    if (!file) {
        std::cerr << "preset-file: cannot write " << out << "\n";
        return 1;
    }
    std::cout << "id=" << (state.selectedPresetID ? coding::uuidText(*state.selectedPresetID) : std::string()) << "\n";
    return 0;
}
