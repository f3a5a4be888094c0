// The "ready" line on standard error that the scripts driving a tool wait for before they act:
// written once, the first time `isReady` holds, asked every 10 ms while the event loop runs.
#pragma once

#include <functional>
#include <iostream>
#include <utility>

#include <QObject>
#include <QTimer>

namespace qtr::tools {

class ReadyLine {
public:
    explicit ReadyLine(std::function<bool()> isReady) : isReady_(std::move(isReady)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (!isReady_()) return;
            poll_.stop();
            std::cerr << "ready" << std::endl;
        });
        poll_.start(10);
    }
    ReadyLine(const ReadyLine&) = delete;
    ReadyLine& operator=(const ReadyLine&) = delete;

private:
    std::function<bool()> isReady_;
    QTimer poll_;
};

}  // namespace qtr::tools
