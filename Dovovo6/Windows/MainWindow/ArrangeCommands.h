// The layer commands of the "Arrange" menu, each group with its own tracker: position
// (nine anchors), size (a share of the canvas width), fit, reset and stacking order, and
// the 10-point moves. Every choice is one named undo step through DirectlyActionableCommand.
// The groups take an optional preset and layer (a per-layer menu gives them; the menu bar
// gives neither, so they follow the selection). Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/DirectlyActionableCommand.h"

namespace dovovo {

// An area capture of a screen whose crop can be deleted (a finite, non-empty crop with a
// known canvas): its scale items are disabled.
bool layerHasDeletableCrop(const std::optional<PresetLayer>& layer);
// A capture of an area of a screen, cropped or not.
bool layerIsScreenArea(const std::optional<PresetLayer>& layer);

struct DOVOVO6_EXPORT SizeItem {
    const char* title;
    char key;
    double fraction;
};
struct DOVOVO6_EXPORT PositionItem {
    const char* title;
    char key;
    qtr::Point anchor;  // x: -0.5 left .. 0.5 right; y: 0.5 top .. -0.5 bottom
};
struct DOVOVO6_EXPORT MoveItem {
    const char* title;
    int qtKey;
    qtr::Point displacement;  // points, y up
};
DOVOVO6_EXPORT const std::vector<SizeItem>& sizeItems();
const std::vector<PositionItem>& positionItems();
const std::vector<MoveItem>& moveItems();

class DOVOVO6_EXPORT SizeCommands : public DirectlyActionableCommand {
public:
    SizeCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset = {}, std::optional<PresetLayer> layer = {})
        : DirectlyActionableCommand(stores, std::move(preset), std::move(layer), "SizeCommands") {}
    bool enabled() const;
    void choose(double fraction) const;  // "Change Scale"
};

class DOVOVO6_EXPORT PositionCommands : public DirectlyActionableCommand {
public:
    PositionCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset = {}, std::optional<PresetLayer> layer = {})
        : DirectlyActionableCommand(stores, std::move(preset), std::move(layer), "PositionCommands") {}
    bool enabled() const;
    // Needs the store's render size; without a store it does not proceed (info line).
    void choose(qtr::Point anchor) const;  // "Change Position"
};

class DOVOVO6_EXPORT FitCommands : public DirectlyActionableCommand {
public:
    FitCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset = {}, std::optional<PresetLayer> layer = {})
        : DirectlyActionableCommand(stores, std::move(preset), std::move(layer), "FitCommands") {}
    bool enabled() const;
    void fitToCanvas() const;  // "Fit to Canvas"
};

class DOVOVO6_EXPORT ResetTransformCommands : public DirectlyActionableCommand {
public:
    ResetTransformCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset = {}, std::optional<PresetLayer> layer = {})
        : DirectlyActionableCommand(stores, std::move(preset), std::move(layer), "Position") {}
    // Position is never disabled; scale and all are disabled for a deletable crop.
    bool scaleEnabled() const;
    void resetPosition() const;
    void resetScale() const;
    void resetAll() const;
};

class DOVOVO6_EXPORT ZOrderCommands : public DirectlyActionableCommand {
public:
    ZOrderCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset = {}, std::optional<PresetLayer> layer = {})
        : DirectlyActionableCommand(stores, std::move(preset), std::move(layer), "ZOrder") {}
    bool enabled() const { return tracking().currentLayer().has_value(); }
};

class DOVOVO6_EXPORT ArrangeMenuCommands : public DirectlyActionableCommand {
public:
    explicit ArrangeMenuCommands(const ApplicationStoreHolder& stores) : DirectlyActionableCommand(stores, std::nullopt, std::nullopt, "ArrangeCommands") {}
    bool moveEnabled() const { return tracking().currentLayer().has_value(); }
    void move(qtr::Point displacement) const;  // "Move"
};

}  // namespace dovovo
