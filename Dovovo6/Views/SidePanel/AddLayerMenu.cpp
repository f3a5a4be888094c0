#include "Dovovo6/Views/SidePanel/AddLayerMenu.h"

#include <exception>
#include <map>

#include <QPointer>

#include "Dovovo6/App/DiscoveredCaptureDevices.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/Extensions/OpenPanels.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {
// Item texts start with a capital like the menu's own items. A display name the system gives
// in lower case only ("screen", an output such as "virtual-1") gets its first letter raised;
// a name with capitals of its own ("eDP-1", a monitor's model) is kept as it is. A device is
// named as it names itself, as the layer's type menu shows it.
QString itemText(const LayerTypeInstance& instance, const std::string& name) {
    QString text = QString::fromStdString(name);
    const auto* type = std::get_if<LayerTypeInstance::Type>(&instance.value);
    if (type && type->type.isAVFDevice()) return text;
    if (text.isEmpty() || text != text.toLower()) return text;
    text[0] = text[0].toUpper();
    return text;
}

std::string entryKey(const LayerTypeInstance& instance) {
    if (const auto* whole = std::get_if<LayerTypeInstance::SCKitEntireScreen>(&instance.value))
        return "screen:" + whole->screen.uniqueID();
    if (const auto* rect = std::get_if<LayerTypeInstance::SCKitRectOnScreen>(&instance.value))
        return "rect:" + rect->screen.uniqueID();
    if (const auto* type = std::get_if<LayerTypeInstance::Type>(&instance.value))
        return "type:" + type->type.caseName() + ":" + std::to_string(static_cast<int>(type->type.captureKind())) +
               ":" + type->type.deviceID();
    return "empty";
}
}  // namespace

std::vector<AddLayerEntry> addLayerEntries(const std::vector<CaptureDeviceInfo>& devices,
                                           const std::vector<qtr::Screen>& screens) {
    std::vector<AddLayerEntry> out;
    // The device names as these devices give them (the directory may not hold them yet).
    const FixedCaptureDeviceDirectory directory(devices);
    for (const auto& instance : LayerTypeInstance::instances(LayerType::availableInstances(devices), screens)) {
        AddLayerEntry entry;
        entry.key = entryKey(instance);
        if (instance.isSeparator()) {
            entry.kind = AddLayerEntry::Kind::divider;
        } else if (std::holds_alternative<LayerTypeInstance::Empty>(instance.value)) {
            entry.kind = AddLayerEntry::Kind::empty;
            entry.text = QStringLiteral("Empty Layer");
        } else if (const auto* type = std::get_if<LayerTypeInstance::Type>(&instance.value);
                   type && type->type.kindOfCase() == LayerType::Case::image) {
            entry.kind = AddLayerEntry::Kind::image;
            entry.text = QStringLiteral("Image ...");
        } else if (type && type->type.kindOfCase() == LayerType::Case::keypress) {
            entry.kind = AddLayerEntry::Kind::keypress;
            entry.text = QStringLiteral("Key Animations");
        } else {
            entry.kind = AddLayerEntry::Kind::instance;
            entry.text = itemText(instance, instance.description(directory));
            entry.instance = instance;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

AddLayerMenu::AddLayerMenu(Dovovo6Store& store, DeviceList devices, QWidget* parent)
    : QToolButton(parent), store_(store), devices_(std::move(devices)), chooseImage_(selectImageFile) {
    if (!devices_) devices_ = [&store] { return currentCaptureDevicesNow(*store.captureDeviceDirectory()); };
    setAccessibleName(QStringLiteral("Add Layer"));
    setToolTip(tr("Add a new layer to the preset"));
    setIcon(qtr::SymbolRegistry::shared().icon("plus.circle"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    auto* menu = new QMenu(this);
    menu->setTitle(QStringLiteral("Add Layer"));
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &AddLayerMenu::rebuild);
    if (auto changes = discoveredCaptureDeviceIDs(store.captureDeviceDirectory().get()))
        followDeviceChanges(*changes);
}

AddLayerMenu::~AddLayerMenu() { deviceChanges_.cancel(); }

void AddLayerMenu::followDeviceChanges(qtr::rx::Publisher<std::vector<std::string>> changes) {
    deviceChanges_.cancel();
    QPointer<AddLayerMenu> self(this);
    // Lists may come from the discovery's thread; the menu is touched on the main queue only.
    deviceChanges_ = changes.sink([self](const std::vector<std::string>&) {
        qtr::mainQueue().post([self] {
            if (self) self->rebuild();
        });
    });
}

void AddLayerMenu::rebuild() {
    entries_ = addLayerEntries(devices_(), store_.connectedScreens());
    QMenu* m = menu();
    // Nothing to add to without a selected preset.
    auto preset = store_.getState().presets.selectedPreset();
    presetID_ = preset ? std::optional<QUuid>(preset->id) : std::nullopt;
    if (preset && m->isVisible() && !items_.empty()) {
        updateInPlace();
        return;
    }
    m->clear();
    items_.clear();
    if (!preset) return;
    for (const AddLayerEntry& entry : entries_) {
        QAction* item = makeItem(entry);
        m->addAction(item);
        items_.emplace_back(entry.key, item);
    }
}

QAction* AddLayerMenu::makeItem(const AddLayerEntry& entry) {
    auto* item = new QAction(qtr::kit::escapedAmpersands(entry.text), menu());
    if (entry.kind == AddLayerEntry::Kind::divider) item->setSeparator(true);
    else connectItem(item, entry);
    return item;
}

void AddLayerMenu::connectItem(QAction* item, const AddLayerEntry& entry) {
    disconnect(item, &QAction::triggered, this, nullptr);
    connect(item, &QAction::triggered, this, [this, entry] { choose(entry); });
}

void AddLayerMenu::updateInPlace() {
    QMenu* m = menu();
    QPointer<QAction> active = m->activeAction();
    std::map<std::string, QAction*> kept;
    for (const auto& entry : entries_) kept.emplace(entry.key, nullptr);
    for (const auto& [key, item] : items_) {
        if (auto it = kept.find(key); it != kept.end() && !it->second) {
            it->second = item;
            continue;
        }
        m->removeAction(item);
        delete item;
    }
    // From the bottom up, so each new item goes before the one that follows it; the kept
    // items are already in menu order.
    std::vector<std::pair<std::string, QAction*>> items(entries_.size());
    QAction* below = nullptr;
    for (std::size_t i = entries_.size(); i-- > 0;) {
        const AddLayerEntry& entry = entries_[i];
        QAction* item = kept[entry.key];
        if (item) {
            if (entry.kind != AddLayerEntry::Kind::divider) {
                item->setText(qtr::kit::escapedAmpersands(entry.text));
                connectItem(item, entry);
            }
        } else {
            item = makeItem(entry);
            m->insertAction(below, item);
            kept[entry.key] = item;
        }
        items[i] = {entry.key, item};
        below = item;
    }
    items_ = std::move(items);
    if (active) m->setActiveAction(active);
}

void AddLayerMenu::choose(const AddLayerEntry& entry) {
    // The preset the menu was built for, as the store holds it now (its copy may be older);
    // nothing when it has gone meanwhile.
    auto current = [this]() -> std::optional<Preset> {
        if (!presetID_) return std::nullopt;
        const auto state = store_.getState();
        if (const Preset* p = state.presets.findPreset(*presetID_)) return *p;
        return std::nullopt;
    };
    auto preset = current();
    if (!preset) return;
    try {
        switch (entry.kind) {
            case AddLayerEntry::Kind::instance: {
                if (auto reason = preset->cannotAddReason(*entry.instance)) {
                    store_.dispatch(UIAction(UIAction::ShowErrorToUser{*reason}));
                    return;
                }
                addLayer(store_,
                         entry.instance->makeLayerType(store_.connectedScreens(), *store_.captureDeviceDirectory()),
                         *preset, true);
                break;
            }
            case AddLayerEntry::Kind::image: {
                auto url = chooseImage_ ? chooseImage_(window()) : std::nullopt;
                if (!url) return;
                // The store may have changed while the panel was open.
                preset = current();
                if (!preset) return;
                addImageLayer(store_, *url, *preset);
                break;
            }
            case AddLayerEntry::Kind::keypress: addKeypressLayer(store_, *preset); break;
            case AddLayerEntry::Kind::empty: addEmptyLayer(store_, *preset); break;
            case AddLayerEntry::Kind::divider: break;
        }
    } catch (const std::exception& e) {
        if (onError_) onError_(tr("Could not add the preset: ") + QString::fromStdString(e.what()));
    }
}

}  // namespace dovovo
