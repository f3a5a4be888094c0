#include "QTRVideo2/Capture2Views/Debugging/SaveOperationViews.h"

#include <cstdio>
#include <memory>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace qtr {

namespace {

void debugLine(const std::string& text) {
    std::printf("\"%s\"\n", text.c_str());
    std::fflush(stdout);
}

// The row both views share: the button, then the switch bound to "open_<name>".
QCheckBox* buildRow(QWidget* view, QPushButton* button, const std::string& named, UserDefaults* defaults) {
    auto* row = new QHBoxLayout(view);
    row->setAlignment(Qt::AlignVCenter);
    auto* toggle = new QCheckBox("Open on save");
    kit::name(toggle, QString::fromStdString("Open on save " + named));
    UserDefaults& store = defaults ? *defaults : UserDefaults::standard();
    const std::string key = "open_" + named;
    toggle->setChecked(store.value<bool>(key, true));
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [&store, key](bool on) { store.set(key, on); });
    row->addWidget(button);
    row->addWidget(toggle);
    return toggle;
}

}  // namespace

FileOpener defaultFileOpener() {
    return [](const std::filesystem::path& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    };
}

SaveOperationsView::SaveOperationsView(QString title, std::string named,
                                       std::function<std::optional<CapturedFrame>()> someBuffer, UserDefaults* defaults,
                                       FileOpener opener, QWidget* parent)
    : QWidget(parent), named_(std::move(named)), someBuffer_(std::move(someBuffer)), opener_(std::move(opener)) {
    button_ = new QPushButton(title);
    kit::name(button_, title);
    switch_ = buildRow(this, button_, named_, defaults);
    QObject::connect(button_, &QPushButton::clicked, this, [this] { save(); });
}

void SaveOperationsView::save() {
    const auto frame = someBuffer_ ? someBuffer_() : std::nullopt;
    if (!frame || !frame->originalSampleBuffer) {
        debugLine("No buffer to save");
        return;
    }
    std::filesystem::path saved;
    try {
        saved = SampleImage::saveBufferToDesktop(*frame->originalSampleBuffer, named_);
    } catch (const std::exception& e) {
        debugLine(std::string("Could not save: ") + e.what());
        return;
    }
    if (switch_->isChecked() && opener_) opener_(saved);
}

SaveOperationActionView::SaveOperationActionView(QString title, std::string named, Action action,
                                                 UserDefaults* defaults, FileOpener opener, QWidget* parent)
    : QWidget(parent), named_(std::move(named)), action_(std::move(action)), opener_(std::move(opener)) {
    debugLine("SaveOperationActionView init");
    button_ = new QPushButton(title);
    kit::name(button_, title);
    switch_ = buildRow(this, button_, named_, defaults);
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        if (!action_) return;
        QPointer<SaveOperationActionView> self(this);
        action_(named_, [self](std::optional<std::filesystem::path> file) {
            // The action may finish on any thread; the answer is handled on the main one.
            mainQueue().post([self, file] {
                if (!file) {
                    debugLine("Huh? no url given to open - can't do much with Mr Nil you know");
                    return;
                }
                if (self && self->switch_->isChecked() && self->opener_) self->opener_(*file);
            });
        });
    });
}

}  // namespace qtr
