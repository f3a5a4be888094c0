// Prints the global key and mouse events the event tap delivers.
//   event-tap --count N [--timeout S] [--records]
// One line per event:
//   event type=<keyDown|keyUp|flagsChanged|leftMouseDown|...> code=<X keycode> key=<keysym name> flags=0x<hex> x=<int> y=<int>
// or, with --records, one line per record the keypress pipeline makes of an event (events
// without one are not counted):
//   record type=<number> keyCode=<virtual key code> buttonNumber=<n> clickCount=<n> chars=<text>
//     modifierFlags=<decimal> carbonModifierFlags=<decimal> repeat=<0|1> x=<global x> y=<global y>
//     delay=<seconds from the tap's reading to the record's making, 3 decimals>
// then "events=N". Exit 0 when N events arrived, 3 on time-out, 2 (with
// "error=doNotHaveAccessibilityPermission") when global input cannot be read, 1 on a
// usage error. "ready" goes to standard error once the display selection is held; a lost
// display prints "error=connectionLost" and the tap reconnects.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "Dovovo6/Models2/Keypress/InteractionEvent.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/EventTap/EventTap.h"
#include "tools/common/Numbers.h"
#include "tools/common/ReadyLine.h"

namespace {
int usage() {
    std::cerr << "usage: event-tap --count N [--timeout S] [--records]\n";
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    long count = -1;
    double timeout = 0;
    bool records = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--records") {
            records = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        char* end = nullptr;
        if (a == "--count") {
            count = std::strtol(argv[++i], &end, 10);
            if (*end || count < 1) return usage();
        } else if (a == "--timeout") {
            const auto seconds = qtr::tools::positiveNumber(argv[++i]);
            if (!seconds) return usage();
            timeout = *seconds;
        } else {
            return usage();
        }
    }
    if (count < 1) return usage();

    QCoreApplication app(argc, argv);
    auto tap = qtr::EventTap::make();
    long seen = 0;
    qtr::rx::CancellableSet bag;
    tap->errorPublisher()
        .sink([&](const qtr::EventTap::Errors& e) {
            std::cout << "error=" << qtr::toString(e) << std::endl;
            if (e == qtr::EventTap::Errors::doNotHaveAccessibilityPermission) QCoreApplication::exit(2);
        })
        .store(bag);
    tap->taps()
        .sink([&](const qtr::EventTap::Event& e) {
            if (seen >= count) return;
            const auto& ev = *e.event;
            if (records) {
                auto r = dovovo::InteractionEvent::from(ev);
                if (!r) return;
                char delay[32];
                std::snprintf(delay, sizeof delay, "%.3f", r->timestamp - ev.timestamp);
                std::cout << "record type=" << r->type << " keyCode=" << r->keyCode << " buttonNumber=" << r->buttonNumber
                          << " clickCount=" << r->clickCount << " chars=" << r->charactersIgnoringModifiers
                          << " modifierFlags=" << r->modifierFlags
                          << " carbonModifierFlags=" << dovovo::carbonModifierFlags(r->modifierFlags)
                          << " repeat=" << (r->isARepeat ? 1 : 0) << " x=" << std::lround(r->locationInGlobal.x)
                          << " y=" << std::lround(r->locationInGlobal.y) << " delay=" << delay << std::endl;
                if (++seen == count) {
                    std::cout << "events=" << seen << std::endl;
                    QCoreApplication::exit(0);
                }
                return;
            }
            char flags[32];
            std::snprintf(flags, sizeof flags, "0x%llx", static_cast<unsigned long long>(ev.flags));
            std::cout << "event type=" << qtr::platform::inputEventTypeName(ev.type) << " code=" << ev.xKeycode
                      << " key=" << ev.keyName << " flags=" << flags << " x=" << std::lround(ev.x)
                      << " y=" << std::lround(ev.y) << std::endl;
            if (++seen == count) {
                std::cout << "events=" << seen << std::endl;
                QCoreApplication::exit(0);
            }
        })
        .store(bag);
    qtr::tools::ReadyLine ready([&tap] { return tap->isReadingInput(); });
    if (timeout > 0) {
        QTimer::singleShot(static_cast<int>(timeout * 1000), [&] {
            std::cout << "events=" << seen << std::endl;
            QCoreApplication::exit(3);
        });
    }
    const int rc = app.exec();
    bag.cancelAll();
    return rc;
}
