#include "QTRVideo2/Measuring/FPSView.h"

#include <cmath>

#include <QPointer>

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {

QString FPSView::textFor(const std::string& title, double fps) {
    const long long whole = std::isfinite(fps) ? static_cast<long long>(std::trunc(fps)) : 0;
    return QString::fromStdString(title) + QStringLiteral(": ") + QString::number(whole);
}

FPSView::FPSView(std::string title, std::shared_ptr<FPSCounter> counter, bool logFrames, QWidget* parent)
    : QLabel(parent), title_(std::move(title)), counter_(std::move(counter)), logFrames_(logFrames) {
    setText(textFor(title_, counter_->fps()));
    QPointer<FPSView> self(this);
    // The counter publishes on the main queue.
    subscription_ = counter_->fpsPublisher().sink([self](const double& fps) {
        if (self) self->setText(textFor(self->title_, fps));
    });
}

}  // namespace qtr
