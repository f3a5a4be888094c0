#include "Dovovo6/Views/SidePanel/PresetManagement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Interface/Projections/PresetEdits.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Views/Properties/EditableText.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {
constexpr const char* kEmptyName = "Please enter a name for the preset";
}  // namespace

// ---------------------------------------------------------------- namer

PresetNamer::PresetNamer(const std::string& initialName, std::function<void(const std::string&)> onCommit,
                         std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), name_(initialName) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addWidget(new QLabel(tr("Preset Name"), this), 0, Qt::AlignHCenter);
    field_ = new EditableText(
        initialName, [this](const std::string& t) { validate(t); }, [this](const std::string& t) { name_ = t; }, this);
    field_->setAccessibleName(QStringLiteral("Preset Name"));
    field_->setMinimumWidth(200);
    column->addWidget(field_);
    pill_ = new InfoPill({.text = tr(kEmptyName)}, this);
    column->addWidget(pill_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), this);
    ok_ = new QPushButton(tr("OK"), this);
    ok_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [onCancel] {
        if (onCancel) onCancel();
    });
    connect(ok_, &QPushButton::clicked, this, [this, onCommit] {
        if (isValid() && onCommit) onCommit(name_);
    });
    // Return in the field commits through OK while the name is valid.
    connect(field_, &QLineEdit::returnPressed, ok_, [this] {
        if (ok_->isEnabled()) ok_->click();
    });
    // The form is checked from the start: an empty name cannot be committed unedited.
    validate(initialName);
}

bool PresetNamer::isValid() const { return !name_.empty(); }

void PresetNamer::validate(const std::string& text) {
    name_ = text;
    pill_->setVisible(text.empty());
    ok_->setEnabled(!text.empty());
}

// ---------------------------------------------------------------- menu

PresetManagementOptions::PresetManagementOptions(Dovovo6Store& store, QWidget* parent, bool preventDelete,
                                                 bool createAsSimple)
    : QToolButton(parent), store_(store), preventDelete_(preventDelete), createAsSimple_(createAsSimple) {
    setAccessibleName(QStringLiteral("Manage Presets"));
    setToolTip(tr("Manage Presets"));
    setIcon(qtr::SymbolRegistry::shared().icon("ellipsis.circle"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    auto* menu = new QMenu(this);
    menu->setTitle(QStringLiteral("Manage Presets"));
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &PresetManagementOptions::rebuild);
    addPopover_ = new kit::Popover(this);
    renamePopover_ = new kit::Popover(this);
    rebuild();
}

void PresetManagementOptions::rebuild() {
    QMenu* m = menu();
    m->clear();
    const PresetListProjection list(store_, store_.getState());
    m->addAction(tr("Add Preset"), this, [this] { showAdd(); });
    auto* remove = m->addAction(tr("Remove Preset"), this, [this] {
        PresetListProjection(store_, store_.getState()).removePreset("Remove Preset");
    });
    remove->setEnabled(!preventDelete_ && list.presets.size() >= 2);
    m->addSeparator();
    m->addAction(tr("Duplicate Preset"), this, [this] {
        PresetListProjection(store_, store_.getState()).duplicatePreset("Duplicate Preset");
    });
    m->addSeparator();
    m->addAction(tr("Rename Preset"), this, [this] { showRename(); });
}

void PresetManagementOptions::showAdd() {
    // A new form at each opening.
    auto* popover = addPopover_;
    popover->setContent(new PresetNamer(
        "",
        [this, popover](const std::string& name) {
            presetedits::add(store_, name, createAsSimple_);
            popover->close();
        },
        [popover] { popover->close(); }));
    popover->open();
}

void PresetManagementOptions::showRename() {
    auto* popover = renamePopover_;
    const PresetListProjection list(store_, store_.getState());
    if (!list.presetID || !list.presetName) {
        popover->setContent(nullptr);
        popover->open();
        return;
    }
    const QUuid id = *list.presetID;
    popover->setContent(new PresetNamer(
        *list.presetName,
        [this, popover, id](const std::string& name) {
            // The preset named when the form opened; nothing once it has gone.
            presetedits::rename(store_, id, name);
            popover->close();
        },
        [popover] { popover->close(); }));
    popover->open();
}

}  // namespace dovovo
