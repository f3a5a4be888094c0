// The application's settings, the recording-folder check and the open-with lists.
//
//   prefs --list                   one line per setting: key=… type=… value=…
//   prefs --check-folder PATH      folder=ok (exit 0) or folder=error message="…" (exit 1)
//   prefs --open-with video|audio  app=<desktop id> name="<name>" in the settings pane's order
//
// Exit 2 for a usage error.
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "Dovovo6/Extensions/FolderValidation.h"
#include "Dovovo6/Views/Settings/AppsThatCanOpen.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace {
int usage() {
    std::cerr << "usage: prefs --list | --check-folder PATH | --open-with video|audio\n";
    return 2;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "--list" && argc == 2) {
        for (const auto& line : dovovo::Preferences::shared().listing())
            std::cout << "key=" << line.key << " type=" << line.kind << " value=" << line.value << "\n";
        return 0;
    }
    if (command == "--check-folder" && argc == 3) {
        try {
            dovovo::checkCanWriteToFolder(argv[2]);
            std::cout << "folder=ok\n";
            return 0;
        } catch (const dovovo::ValidationError& e) {
            std::cout << "folder=error message=" << quoted(e.errorDescription()) << "\n";
            return 1;
        }
    }
    if (command == "--open-with" && argc == 3) {
        const std::string kind = argv[2];
        if (kind != "video" && kind != "audio") return usage();
        dovovo::AppsThatCanOpen apps;
        auto list = dovovo::AppsThatCanOpen::sortedForDisplay(kind == "video" ? apps.videoApps() : apps.audioApps());
        for (const auto& a : list) std::cout << "app=" << a.bundleID << " name=" << quoted(a.name) << "\n";
        return 0;
    }
    return usage();
}
