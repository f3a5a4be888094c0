// Two developer rows: a button that saves something under a name, and an "Open on save"
// switch (kept per name in the user defaults under "open_<name>", on by default) that
// opens the saved file with the default application afterwards.
//
//   auto* save = new qtr::SaveOperationsView("Save Frame", "frame", [&] { return lastFrame; });
//   auto* action = new qtr::SaveOperationActionView("Dump", "dump",
//       [](std::string name, auto done) { done(writeDump(name)); });
//
// Messages go to standard output, as debug lines: the text in quotes. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class UserDefaults;

// How a saved file is opened; the default asks the desktop (QDesktopServices).
using FileOpener = std::function<void(const std::filesystem::path&)>;
FileOpener defaultFileOpener();

class QTR_VIDEO2_EXPORT SaveOperationsView : public QWidget {
public:
    SaveOperationsView(QString title, std::string named, std::function<std::optional<CapturedFrame>()> someBuffer,
                       UserDefaults* defaults = nullptr, FileOpener opener = defaultFileOpener(),
                       QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    QCheckBox* openSwitch() const { return switch_; }

private:
    void save();
    std::string named_;
    std::function<std::optional<CapturedFrame>()> someBuffer_;
    FileOpener opener_;
    QPushButton* button_;
    QCheckBox* switch_;
};

class QTR_VIDEO2_EXPORT SaveOperationActionView : public QWidget {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;
    using Action = std::function<void(const std::string& name, Completion done)>;

    SaveOperationActionView(QString title, std::string named, Action action, UserDefaults* defaults = nullptr,
                            FileOpener opener = defaultFileOpener(), QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    QCheckBox* openSwitch() const { return switch_; }

private:
    std::string named_;
    Action action_;
    FileOpener opener_;
    QPushButton* button_;
    QCheckBox* switch_;
};

}  // namespace qtr
