// Keeps the display and the computer awake for a while, then lets them sleep again.
//   sleep-control --hold S [--prevent-twice]
// Prints "prevent=<true|false> display=<screensaver+x11|screensaver|x11|failed>
// system=<logind|none|refused>" (none: no login manager, so no idle sleep to prevent)
// after each prevent, then "allowed" once released. Exit 0 when (the last) prevent was
// true, 1 when it was false, 2 on a usage error.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "QTRVideo2/Power/SleepControl.h"

namespace {
int usage() {
    std::cerr << "usage: sleep-control --hold S [--prevent-twice]\n";
    return 2;
}

void report(bool ok) {
    auto& control = qtr::SleepControl::shared();
    const auto display = control.displayInhibition();
    using Outcome = qtr::platform::SystemInhibition::Outcome;
    const auto system = control.systemOutcome();
    const char* systemText = !system                           ? "refused"
                             : *system == Outcome::held           ? "logind"
                             : *system == Outcome::noLoginManager ? "none"
                                                                  : "refused";
    std::cout << "prevent=" << (ok ? "true" : "false")
              << " display=" << (display ? qtr::platform::displayInhibitionText(*display) : std::string("failed"))
              << " system=" << systemText << std::endl;
}
}  // namespace

int main(int argc, char** argv) {
    double hold = -1;
    bool twice = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hold" && i + 1 < argc) {
            char* end = nullptr;
            hold = std::strtod(argv[++i], &end);
            if (*end || !std::isfinite(hold) || hold < 0) return usage();
        } else if (a == "--prevent-twice") {
            twice = true;
        } else {
            return usage();
        }
    }
    if (hold < 0) return usage();
    QCoreApplication app(argc, argv);
    auto& control = qtr::SleepControl::shared();
    bool ok = control.preventDisplayAndSystemSleep();
    report(ok);
    if (twice) {
        ok = control.preventDisplayAndSystemSleep();
        report(ok);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    control.allowDisplayAndSystemSleep();
    std::cout << "allowed" << std::endl;
    return ok ? 0 : 1;
}
