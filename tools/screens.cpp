// Lists the displays as the screen model sees them, and answers which screen owns a
// rectangle of the global space.
//   screens --json                  one JSON object: {"screens": [...]}
//   screens --owner X,Y,W,H         one JSON object: {"owner": <display id> | null}
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRShared2/Extensions/Screen.h"

namespace {

int usage() {
    std::cerr << "usage: screens --json | --owner X,Y,W,H\n";
    return 2;
}

nlohmann::ordered_json describe(const qtr::Screen& screen, bool isMain) {
    const qtr::Rect f = screen.frame();
    // The stored description comes last, so that readers can cut it off.
    return {{"displayID", screen.displayID()},
            {"name", screen.displayName()},
            {"frame", {{f.origin.x, f.origin.y}, {f.size.width, f.size.height}}},
            {"scale", screen.backingScaleFactor()},
            {"main", isMain},
            {"modelNumber", screen.modelNumber()},
            {"serialNumber", screen.serialNumber()},
            {"vendorNumber", screen.vendorNumber()},
            {"screenInfo", screen.screenInfo().toJSON()}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return usage();
    const std::string mode = argv[1];
    if (mode == "--json" && argc == 2) {
        const auto screens = qtr::Screen::screens();
        const auto main = qtr::Screen::reference(screens);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& screen : screens) list.push_back(describe(screen, main && main->displayID() == screen.displayID()));
        std::cout << nlohmann::ordered_json{{"screens", list}}.dump() << "\n";
        return screens.empty() ? 1 : 0;
    }
    if (mode == "--owner" && argc == 3) {
        double v[4];
        char comma[3];
        std::istringstream in(argv[2]);
        if (!(in >> v[0] >> comma[0] >> v[1] >> comma[1] >> v[2] >> comma[2] >> v[3]) || comma[0] != ',' ||
            comma[1] != ',' || comma[2] != ',' || !in.eof()) {
            return usage();
        }
        const auto owner = qtr::Screen::screenThatOwnsMostOf(qtr::Rect(v[0], v[1], v[2], v[3]));
        std::cout << nlohmann::json{{"owner", owner ? nlohmann::json(owner->displayID()) : nlohmann::json()}}.dump()
                  << "\n";
        return 0;
    }
    return usage();
}
