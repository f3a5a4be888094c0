// Alerts, sheets and open/save panels with the texts and buttons a caller gives. Main
// thread only.
//
//   qtr::kit::Alert alert{.message = "Quit while recording?",
//                         .informativeText = "The recording is saved first.",
//                         .buttons = {{"Save & Quit", 1}, {"Continue Recording", 2}}};
//   int tag = qtr::kit::runAlert(parent, alert).tag;                  // modal, waits
//   qtr::kit::showSheet(window, alert, [](qtr::kit::AlertResult r) { ... });  // window-modal
//
// Buttons appear in the order given; the first is the default (Return), the one marked
// `cancels` (else none) answers Escape. Texts are shown as written: an "&" in them is a
// character, never a shortcut; and Space presses the button with the keyboard only without
// Alt, Ctrl or Meta (Alt+Space presses nothing). A suppression text adds a checkbox ("Do not show
// again") whose state comes back in the result.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::kit {

struct QTR_SHARED2_EXPORT AlertButton {
    QString text;
    int tag = 0;
    bool cancels = false;  // Escape chooses this button
};

enum class AlertStyle { informational, warning, critical };

struct QTR_SHARED2_EXPORT Alert {
    QString message;
    QString informativeText;
    std::vector<AlertButton> buttons;  // empty: one "OK" button with tag 0
    AlertStyle style = AlertStyle::warning;
    std::optional<QString> suppressionText;
};

struct QTR_SHARED2_EXPORT AlertResult {
    int tag = 0;              // the chosen button's tag; the cancel button's when closed otherwise
    bool suppressed = false;  // the suppression checkbox was ticked
};

// The alert's dialog, not yet shown; each button's accessible name is its text. Deleted
// on close.
QTR_SHARED2_EXPORT QMessageBox* makeAlert(QWidget* parent, const Alert& alert);
// Shows the alert application-modal and waits for the choice.
AlertResult runAlert(QWidget* parent, const Alert& alert);
// Shows the alert as a sheet of `window` (window-modal) and calls `done` once.
QTR_SHARED2_EXPORT void showSheet(QWidget* window, const Alert& alert, std::function<void(AlertResult)> done);

enum class FilePanelMode { openFile, openFolder, saveFile };

struct QTR_SHARED2_EXPORT FilePanel {
    FilePanelMode mode = FilePanelMode::openFile;
    QString title;
    QString directory;
    QStringList nameFilters;  // e.g. "Images (*.png *.jpg)"
    QString suggestedName;    // save panels
};

// The panel's dialog (Qt's own widgets, the same on every desktop), not yet shown.
QTR_SHARED2_EXPORT QFileDialog* makeFilePanel(QWidget* parent, const FilePanel& panel);
// Names a Qt file dialog's buttons "Open", "Save" or "Choose" (by its modes, once they are
// set) and "Cancel": Qt's own texts carry mnemonics ("&Open"), which our style shows as
// written.
QTR_SHARED2_EXPORT void nameFilePanelButtons(QFileDialog* dialog);
// Shows the panel window-modal and calls `done` once with the chosen path, or nothing
// when the panel was cancelled.
void showFilePanel(QWidget* parent, const FilePanel& panel, std::function<void(std::optional<QString>)> done);

}  // namespace qtr::kit
