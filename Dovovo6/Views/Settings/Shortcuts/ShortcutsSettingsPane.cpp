#include "Dovovo6/Views/Settings/Shortcuts/ShortcutsSettingsPane.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "Dovovo6/Models2/Keypress/RecordingShortcuts.h"
#include "Dovovo6/Views/Properties/VerticalProps.h"

namespace dovovo {

namespace {
QString titleOf(const std::string& name) {
    for (const auto& d : recordingShortcuts())
        if (name == d.name) return QString::fromUtf8(d.title);
    return QString::fromStdString(name);
}
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}
// With Shift held the keyboard reports the shifted symbol ("(" for Shift+9); a shortcut
// names the key itself, as the registrar grabs it (US layout).
int unshifted(int key) {
    static const std::pair<int, int> pairs[] = {
        {Qt::Key_Exclam, Qt::Key_1},      {Qt::Key_At, Qt::Key_2},          {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},      {Qt::Key_Percent, Qt::Key_5},     {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},   {Qt::Key_Asterisk, Qt::Key_8},    {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},  {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_Less, Qt::Key_Comma},    {Qt::Key_Greater, Qt::Key_Period}, {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_Backtab, Qt::Key_Tab}};
    for (const auto& [shifted, base] : pairs)
        if (key == shifted) return base;
    return key;
}
}  // namespace

// ---------------------------------------------------------------- recorder

ShortcutRecorder::ShortcutRecorder(ShortcutsSettingsPane& pane, std::string name, const QString& title, QWidget* parent)
    : QPushButton(parent), pane_(pane), name_(std::move(name)) {
    setAccessibleName(title);
    setToolTip(tr("Click, then press the combination for \"%1\" (Escape cancels, Backspace clears)").arg(title));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(160);
    connect(this, &QPushButton::clicked, this, [this] { startRecording(); });
    refresh();
}

void ShortcutRecorder::startRecording() {
    recording_ = true;
    setText(tr("Type shortcut…"));
    setFocus(Qt::MouseFocusReason);
    grabKeyboard();
}

void ShortcutRecorder::refresh() {
    if (recording_) releaseKeyboard();
    recording_ = false;
    const QKeySequence keys = pane_.assigned(name_);
    setText(keys.isEmpty() ? tr("Record Shortcut") : keys.toString(QKeySequence::NativeText));
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (isModifierKey(key) || key == Qt::Key_unknown) return;  // the combination is not complete yet
    if (key == Qt::Key_Escape && !mods) {
        refresh();
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !mods) {
        pane_.assign(name_, QKeySequence());
        refresh();
        return;
    }
    const int named = (mods & Qt::ShiftModifier) ? unshifted(key) : key;
    pane_.assign(name_, QKeySequence(QKeyCombination(mods, Qt::Key(named))));
    refresh();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    if (recording_) refresh();
    QPushButton::focusOutEvent(event);
}

// ---------------------------------------------------------------- pane

ShortcutsSettingsPane::ShortcutsSettingsPane(ShortcutRegistrar* registrar, qtr::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), registrar_(registrar), defaults_(defaults) {
    setObjectName("ShortcutsSettingsView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(60, 60, 60, 60);
    auto* form = new VerticalProps(this);
    form->setObjectName("shortcutsForm");
    outer->addWidget(form);
    for (const auto& d : recordingShortcuts()) {
        if (std::string(d.name) == "showControlPanel") {
            auto* gap = new QWidget(form);
            gap->setFixedHeight(12);
            form->addWideRow(gap);
        }
        auto* cell = new QWidget(form);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        auto* recorder = new ShortcutRecorder(*this, d.name, titleOf(d.name), this);
        auto* note = new QLabel(this);
        note->setObjectName(QString::fromUtf8(d.name) + "Note");
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #c0392b;"));
        note->hide();
        column->addWidget(recorder);
        column->addWidget(note);
        // A plain label: the recorder is named by its own title, not the row's.
        form->addRow(new QLabel(titleOf(d.name) + ":", form), cell);
        recorders_.push_back(recorder);
        notes_.push_back(note);
    }
    outer->addStretch(1);
}

ShortcutsSettingsPane::~ShortcutsSettingsPane() { resume(); }

QKeySequence ShortcutsSettingsPane::assigned(const std::string& name) const { return assignedShortcut(name, defaults_); }

QLabel* ShortcutsSettingsPane::note(const std::string& name) const {
    for (std::size_t i = 0; i < recorders_.size(); ++i)
        if (recorders_[i]->name() == name) return notes_[i];
    return nullptr;
}

void ShortcutsSettingsPane::setNote(const std::string& name, const QString& text) {
    if (auto* label = note(name)) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
}

bool ShortcutsSettingsPane::assign(const std::string& name, const QKeySequence& keys) {
    if (!keys.isEmpty()) {
        if (!hotKeyCombination(keys)) {
            setNote(name, tr("%1 cannot be used as a shortcut.").arg(keys.toString(QKeySequence::NativeText)));
            return false;
        }
        for (const auto& d : recordingShortcuts()) {
            if (name == d.name) continue;
            if (assignedShortcut(d.name, defaults_) == keys) {
                setNote(name, tr("%1 is already the shortcut of \"%2\".")
                                  .arg(keys.toString(QKeySequence::NativeText), titleOf(d.name)));
                return false;
            }
        }
    }
    defaults_.set(shortcutStorageKey(name), keys.toString(QKeySequence::PortableText).toStdString());
    setNote(name, {});
    checkHeld(name);
    // Outside the pane (no suspension) the new combination acts at once.
    if (registrar_ && !suspended_) {
        registrar_->disable(name);
        if (auto refused = registrar_->enable(name)) setNote(name, QString::fromStdString(*refused));
    }
    return true;
}

void ShortcutsSettingsPane::checkHeld(const std::string& name) {
    if (!registrar_) return;
    const QKeySequence keys = assignedShortcut(name, defaults_);
    if (keys.isEmpty()) return;
    if (auto held = registrar_->heldElsewhere(keys)) setNote(name, QString::fromStdString(*held));
}

void ShortcutsSettingsPane::suspend() {
    if (suspended_ || !registrar_) return;
    suspended_ = true;
    for (const auto& d : recordingShortcuts()) registrar_->disable(d.name);
    // Our own grabs are gone: a combination that still cannot be grabbed is another application's.
    for (const auto& d : recordingShortcuts()) checkHeld(d.name);
}

void ShortcutsSettingsPane::resume() {
    if (!suspended_ || !registrar_) return;
    suspended_ = false;
    // A combination another application took while the pane was open is not ours again: its
    // row says so (the registrar has raised the alert, as at start-up).
    for (const auto& d : recordingShortcuts())
        if (auto refused = registrar_->enable(d.name)) setNote(d.name, QString::fromStdString(*refused));
}

void ShortcutsSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    suspend();
}

void ShortcutsSettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    for (auto* r : recorders_)
        if (r->isRecording()) r->refresh();
    resume();
}

}  // namespace dovovo
