// The developer view of the selected preset: its name, frame rate and mode, the crop of the
// layer that provides the crop, its video settings, the synchroniser's records and, per
// layer of the preset, the synchronisation state. "RHS" puts the hosting window against the
// right edge of its screen, as wide as its content needs and 38 points shorter than the
// screen's free area. Without the application store the view says so and shows nothing else.
#pragma once

#include <memory>
#include <optional>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/SettingsProjections.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace dovovo {

class RenderingStore;

// "Target Size: 1920x1080, rate: 30.000000" and "Codec: …, quality: …, scale: …, MP4: no"
// (the width rounded down to the multiple the settings ask for).
DOVOVO6_EXPORT QStringList videoSettingsLines(const qtr::VideoRenderSettings& settings, const Preferences& preferences);
// "Crop Area: …, orig canvas (pixels): …" and "Owner Layer ID: …" ("n/a" where nothing is known).
DOVOVO6_EXPORT QStringList cropSettingsLines(const std::optional<qtr::CropAreaState>& crop);

// The synchroniser summary: the last synchronisation number, the live synchronisers, a
// button that turns the synchroniser's sources off or on, and one line per layer record.
class DOVOVO6_EXPORT SyncInfoDebugView : public QWidget {
    Q_OBJECT
public:
    // The summary counts the layers `discovery` is discovering (none: no discovery).
    explicit SyncInfoDebugView(QWidget* parent = nullptr, std::shared_ptr<RenderingStore> rendering = nullptr,
                               std::shared_ptr<LayerDiscovery> discovery = nullptr);
    QString summaryText() const { return summary_->text(); }
    QPushButton* sourcesButton() const { return button_; }
    QStringList layerLines() const;

private:
    void rebuild();
    // Reads the synchroniser's records again and replaces the layer section with them.
    void refreshLayers();
    void clearSection();
    void setSyncNumber(std::int64_t number);
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> renderer_;
    std::shared_ptr<LayerDiscovery> discovery_;
    std::uint64_t layersGeneration_ = 0;
    std::int64_t updateCount_ = 0;
    bool sourcesEnabled_ = false;
    QLabel* summary_ = nullptr;
    QPushButton* button_ = nullptr;
    QWidget* section_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
    qtr::rx::Cancellable syncNumbers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Every layer of the selected preset: its debug card (PresetLayerDebugView), each followed by
// a divider; "No Current Preset in presetProjection" without a selected preset.
class DOVOVO6_EXPORT PresetLayersDebuggingView : public QWidget {
    Q_OBJECT
public:
    PresetLayersDebuggingView(std::shared_ptr<Dovovo6Store> store, QWidget* parent = nullptr,
                              std::shared_ptr<RenderingStore> rendering = nullptr);
    // The layer names shown, in order (empty with the "no preset" line).
    QStringList layerNames() const;
    QString emptyText() const;

private:
    void rebuild();
    std::shared_ptr<Dovovo6Store> store_;
    std::shared_ptr<RenderingStore> rendering_;
    std::shared_ptr<ObservableValue<std::pair<std::optional<QUuid>, std::vector<QUuid>>>> projection_;
    QWidget* content_ = nullptr;
    qtr::rx::Cancellable changes_;
};

class DOVOVO6_EXPORT PresetDebuggingView : public QScrollArea {
    Q_OBJECT
public:
    // No store: "No application store"; no rendering store: no renderer to ask.
    explicit PresetDebuggingView(QWidget* parent = nullptr, std::shared_ptr<Dovovo6Store> store = nullptr,
                                 std::shared_ptr<RenderingStore> rendering = nullptr,
                                 Preferences* preferences = nullptr);

    // The preset section's lines (empty when no selected preset is found).
    QStringList presetLines() const;
    QPushButton* rhsButton() const { return rhs_; }
    // The frame "RHS" asks for, inside `available` for content `fitting` wide.
    static QRect rightHandFrame(const QRect& available, int fittingWidth);
    void moveToRightHandSide();

private:
    void rebuild();
    std::shared_ptr<Dovovo6Store> store_;
    Preferences& preferences_;
    std::shared_ptr<ObservableValue<projections::SelectedPresetVideoSettingsProjection>> projection_;
    QWidget* presetSection_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* crop_ = nullptr;
    QLabel* video_ = nullptr;
    QPushButton* rhs_ = nullptr;
    qtr::rx::Cancellable changes_;
};

}  // namespace dovovo
