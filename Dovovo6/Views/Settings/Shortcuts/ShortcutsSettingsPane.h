// The "Shortcuts" tab: one recorder per global recording shortcut ("Start Recording" ...
// "Show Control Panel"). Click a row and press a combination to assign it; Escape cancels,
// Backspace clears the row. The combination is stored under "KeyboardShortcuts_<name>"
// as its key text ("Ctrl+Shift+9"; empty: none).
//
// While the pane is on screen the six shortcuts are taken away, so pressing one only
// records it; when it leaves the screen they are given back with what was recorded. A
// combination another of the six has is refused (the old one stays); one another
// application holds is kept but the row says so. Main thread.
#pragma once

#include <string>
#include <vector>

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutRegistrar.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

class ShortcutsSettingsPane;

// One row's recording control.
class DOVOVO6_EXPORT ShortcutRecorder : public QPushButton {
    Q_OBJECT
public:
    ShortcutRecorder(ShortcutsSettingsPane& pane, std::string name, const QString& title, QWidget* parent = nullptr);
    const std::string& name() const { return name_; }
    bool isRecording() const { return recording_; }
    void startRecording();
    // Shows the stored combination again (and leaves recording).
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ShortcutsSettingsPane& pane_;
    std::string name_;
    bool recording_ = false;
};

class DOVOVO6_EXPORT ShortcutsSettingsPane : public QWidget {
    Q_OBJECT
public:
    // `registrar` may be null (no display to grab on): the rows still record.
    explicit ShortcutsSettingsPane(ShortcutRegistrar* registrar = nullptr,
                                   qtr::UserDefaults& defaults = qtr::UserDefaults::standard(), QWidget* parent = nullptr);
    ~ShortcutsSettingsPane() override;

    // The rows in order, and the note under each.
    const std::vector<ShortcutRecorder*>& recorders() const { return recorders_; }
    QLabel* note(const std::string& name) const;
    bool shortcutsSuspended() const { return suspended_; }
    // The name's stored combination, else its default.
    QKeySequence assigned(const std::string& name) const;

    // What a row records: stores `keys` for `name` (empty clears), or refuses it with the
    // row's note saying why. True when stored.
    bool assign(const std::string& name, const QKeySequence& keys);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void suspend();
    void resume();
    void checkHeld(const std::string& name);
    void setNote(const std::string& name, const QString& text);

    ShortcutRegistrar* registrar_;
    qtr::UserDefaults& defaults_;
    std::vector<ShortcutRecorder*> recorders_;
    std::vector<QLabel*> notes_;
    bool suspended_ = false;
};

}  // namespace dovovo
