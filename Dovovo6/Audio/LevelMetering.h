// Level metering runs while someone looks at levels: the main window while the application
// is shown, each level meter while it is on screen. Each of them holds a request; while at
// least one request is held, every audio conductor computes levels (the one in use and each
// one made later), and when the last one goes metering stops.
//
//   auto request = LevelMetering::request();   // metering on, for this holder
//   request = {};                              // off again, unless others hold one
//   LevelMetering::whileVisible(meterWidget);  // a request while the widget is shown
//
// Requests may be taken and released on any thread.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

class QWidget;

namespace dovovo {

class DOVOVO6_EXPORT LevelMetering {
public:
    class Request {
    public:
        Request() = default;
        ~Request();
        Request(Request&& other) noexcept;
        Request& operator=(Request&& other) noexcept;
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;
        explicit operator bool() const { return held_; }

    private:
        friend class LevelMetering;
        bool held_ = false;
    };

    static Request request();
    // How many requests are held now.
    static int holders();
    // The number of holders on subscription, then after every change (on the changing thread).
    static qtr::rx::Publisher<int> holdersPublisher();
    // Holds a request while the widget is visible; released when it hides or goes away.
    static void whileVisible(QWidget* widget);

private:
    static void change(int by);
};

}  // namespace dovovo
