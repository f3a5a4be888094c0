// One line of text showing a frame-rate counter: "<title>: <whole frames per second>".
#pragma once

#include <memory>
#include <string>

#include <QLabel>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT FPSView : public QLabel {
public:
    FPSView(std::string title, std::shared_ptr<FPSCounter> counter, bool logFrames = false, QWidget* parent = nullptr);
    // The shown text for a rate (truncated toward zero).
    static QString textFor(const std::string& title, double fps);
    bool logFrames() const { return logFrames_; }

private:
    std::string title_;
    std::shared_ptr<FPSCounter> counter_;
    bool logFrames_;
    rx::Cancellable subscription_;
};

}  // namespace qtr
