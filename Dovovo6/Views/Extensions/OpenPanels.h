// The two questions the interface asks of the file system: one image file, and one folder
// written into a bound path. Both run Qt's own open panel modally on the main thread and
// return once the user has answered; cancelling changes nothing and reports nothing.
//
//   if (auto url = dovovo::selectImageFile(this)) addImage(*url);
//   dovovo::openFolderPicker(this, [&] { return folder; }, [&](const QString& p) { folder = p; });
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <functional>
#include <optional>

#include <QFileDialog>
#include <QString>
#include <QUrl>

class QWidget;

namespace dovovo {

// One image file (the formats Qt reads; no folders, one file); none when cancelled.
DOVOVO6_EXPORT std::optional<QUrl> selectImageFile(QWidget* parent = nullptr);

// One folder, starting in the bound path's folder (a path that does not exist is handed to
// the panel as it is). On OK: logs "Setting path to: <url>" on the "app" logger and writes
// the folder's absolute file-system path (not a URL text) through `set`.
DOVOVO6_EXPORT void openFolderPicker(QWidget* parent, const std::function<QString()>& get, const std::function<void(const QString&)>& set);

// The panels, not yet shown (tests look at them; the functions above run them).
DOVOVO6_EXPORT QFileDialog* makeImageFilePanel(QWidget* parent);
DOVOVO6_EXPORT QFileDialog* makeFolderPanel(QWidget* parent, const QString& start);

// Runs a panel modally and answers its first selected file, none when cancelled. Tests
// replace it to answer without a person; null restores the modal run.
using OpenPanelRunner = std::function<std::optional<QString>(QFileDialog&)>;
DOVOVO6_EXPORT void setOpenPanelRunnerForTesting(OpenPanelRunner runner);

}  // namespace dovovo
