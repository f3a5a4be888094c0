// The inspector panel of a keypress (typed keys) layer: the keypress note (shown when
// keys cannot be read and the layer needs them), "Compose Onto Canvas", the font, the
// style and the text options, the stroke width with the stroke and fill colours, "Text
// Padding" and "Create captions". Every edit is one named undo step on the layer in the
// selected preset; a layer not there (or gone) shows the defaults and edits nothing.
//
//   auto* panel = new KeypressLayerProperties(store, preferences, layer.id);
//
// The font menu lists the installed families, each in its own face, built when it opens.
// Main thread; the store and the preferences outlive the panel.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class ColorWell;
class UndoableDovovoSliderWithHeading;

// The text settings of the selected layer of the selected preset, read as the keypress
// drawing reads them. Two projections are equal when every field is.
struct DOVOVO6_EXPORT TextTypeProjection {
    const Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<QUuid> layerID;
    std::string textFontName;
    std::int64_t textFontSize = 120;
    bool textComposeOntoMovie = false;
    bool textCreateCaptions = false;
    Color textStrokeColor = Color::white();
    Color textFillColor = Color::white();
    double textStrokeWidth = 0;
    TextRenderType textType = TextRenderType::filled;
    TextRenderOptions textOptions;

    // Nothing without a selected preset, or when it has no selected layer. The layer's type
    // is not looked at.
    static std::optional<TextTypeProjection> make(const Dovovo6State& state, const Dovovo6Store& store);
    static TextTypeProjection make(const Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);
    friend DOVOVO6_EXPORT bool operator==(const TextTypeProjection& a, const TextTypeProjection& b);
};

class DOVOVO6_EXPORT KeypressLayerProperties : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // Whether keys typed into any client can be read (the accessibility permission).
        std::function<bool()> keysReadable;
        // The font families offered, in their order.
        std::function<QStringList()> fontFamilies;
        // Whether this is a Wayland session (null: as chosen at start), which lets no
        // application read the keys typed into the others.
        std::function<bool()> waylandSession;
    };
    KeypressLayerProperties(Dovovo6Store& store, Preferences& preferences, QUuid layerID, Environment environment = {},
                            QWidget* parent = nullptr);
    ~KeypressLayerProperties() override;

    QLabel* keypressNote() const { return note_; }
    QCheckBox* composeToggle() const { return compose_; }
    QCheckBox* captionsToggle() const { return captions_; }
    QToolButton* fontMenu() const { return font_; }
    QToolButton* styleMenu() const { return style_; }
    QToolButton* optionsMenu() const { return options_; }
    UndoableDovovoSliderWithHeading* strokeWidthSlider() const { return strokeWidth_; }
    UndoableDovovoSliderWithHeading* paddingSlider() const { return padding_; }
    ColorWell* strokeColourWell() const { return strokeColour_; }
    ColorWell* fillColourWell() const { return fillColour_; }
    // How many times the text projection changed after the first (tests).
    int textProjectionChanges() const { return textChanges_; }
    // Fills the font menu now (it fills itself when it opens).
    void buildFontMenu();

private:
    struct Shown;
    void apply(const Shown& shown);

    Dovovo6Store& store_;
    QUuid layerID_;
    Environment environment_;
    QLabel* note_;
    QCheckBox* compose_;
    QToolButton* font_;
    QToolButton* style_;
    QToolButton* options_;
    UndoableDovovoSliderWithHeading* strokeWidth_;
    ColorWell* strokeColour_;
    ColorWell* fillColour_;
    UndoableDovovoSliderWithHeading* padding_;
    QCheckBox* captions_;
    int textChanges_ = -1;
};

}  // namespace dovovo
