// The preset controls beside the preset picker: the ellipsis menu "Manage Presets" (Add,
// Remove, Duplicate and Rename Preset, each one undo step), and the name form its Add and
// Rename items show in a popover. Main thread.
#pragma once

#include <functional>
#include <string>

#include <QPushButton>
#include <QToolButton>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

class EditableText;
class InfoPill;
namespace kit {
class Popover;
}

// "Preset Name", the name field, the pill "Please enter a name for the preset" while the
// name is empty (OK disabled then, from the start too), Cancel and OK (Return).
class DOVOVO6_EXPORT PresetNamer : public QWidget {
    Q_OBJECT
public:
    PresetNamer(const std::string& initialName, std::function<void(const std::string&)> onCommit,
                std::function<void()> onCancel, QWidget* parent = nullptr);
    std::string name() const { return name_; }
    bool isValid() const;
    EditableText* field() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* pill() const { return pill_; }

private:
    void validate(const std::string& text);

    std::string name_;
    EditableText* field_ = nullptr;
    QWidget* pill_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class PresetManagementOptions : public QToolButton {
    Q_OBJECT
public:
    explicit PresetManagementOptions(Dovovo6Store& store, QWidget* parent = nullptr, bool preventDelete = false,
                                     bool createAsSimple = false);
    kit::Popover* addPopover() const { return addPopover_; }
    kit::Popover* renamePopover() const { return renamePopover_; }

    void showAdd();
    void showRename();

private:
    void rebuild();

    Dovovo6Store& store_;
    bool preventDelete_;
    bool createAsSimple_;
    kit::Popover* addPopover_ = nullptr;
    kit::Popover* renamePopover_ = nullptr;
};

}  // namespace dovovo
