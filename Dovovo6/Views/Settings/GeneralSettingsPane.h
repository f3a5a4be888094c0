// The "Recording" tab of the Settings window: where movies are saved and how they are
// named, periodic saving, hiding the application and the countdown, the highlight of the
// recorded area, sleep prevention, how the simple interface offers scaling and frame rate,
// and audio drift correction. Every control writes its setting at once and follows
// writes of it from anywhere. Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class DOVOVO6_EXPORT GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    // Asks for one folder, starting in `start`; none when cancelled.
    using FolderPicker = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;
    static FolderPicker defaultFolderPicker();

    explicit GeneralSettingsPane(Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);

    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }
    // What "Choose..." does.
    void chooseFolder();

    QLabel* folderLabel() const { return folderLabel_; }
    QLineEdit* baseNameField() const { return baseName_; }
    QLabel* exampleLabel() const { return example_; }
    static QString exampleText(const std::string& baseName);

private:
    Preferences& preferences_;
    FolderPicker folderPicker_;
    QLabel* folderLabel_ = nullptr;
    QLineEdit* baseName_ = nullptr;
    QLabel* example_ = nullptr;
};

}  // namespace dovovo
