#include "Dovovo6/Views/Properties/KeypressLayerProperties.h"

#include "platform/screencapture/CaptureBackend.h"

#include <algorithm>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ColorWell.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

// A menu button whose title, when the row gives it less room than the title needs, is drawn
// ending in "…" rather than cut off at both ends; its text stays the whole title (for the
// interface map and the accessibility tools), and its tooltip shows it whole.
class ElidingMenuButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize minimumSizeHint() const override {
        const QSize full = QToolButton::minimumSizeHint();
        return {std::min(full.width(), chrome() + fontMetrics().horizontalAdvance(QStringLiteral("Ab…"))), full.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // At its full width the title is drawn whole: eliding to exactly the title's rounded
        // width cut "None" to "No…".
        if (width() < QToolButton::sizeHint().width())
            option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - chrome()));
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }

private:
    // What the button adds around its title: frame, margins, the menu's arrow.
    int chrome() const { return std::max(0, QToolButton::sizeHint().width() - fontMetrics().horizontalAdvance(text())); }
};

bool exactlyTrue(const InputSpecificationState& s, const char* key) { return s.parameter(key) == std::optional<std::string>("true"); }

double numberOr(const InputSpecificationState& s, const char* key, double fallback) {
    auto text = s.parameter(key);
    if (!text) return fallback;
    try {
        std::size_t used = 0;
        const double v = std::stod(*text, &used);
        return used == text->size() && std::isfinite(v) ? v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

bool sameColour(const Color& a, const Color& b) { return a.colorSpace == b.colorSpace && a.components == b.components; }

QColor toQColor(const Color& c) {
    const auto rgb = CodableColor(c).genericRGBColor().components;
    if (rgb.size() < 4) return Qt::white;
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), float(rgb[3]));
}
Color fromQColor(const QColor& c) { return Color::sRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF()); }

const char* styleTitle(TextRenderType type) {
    switch (type) {
        case TextRenderType::filled: return "Filled";
        case TextRenderType::stroked: return "Stroked";
        case TextRenderType::both: return "Both";
    }
    return "Filled";
}

struct OptionToggle {
    const char* title;
    std::int64_t bit;
};
constexpr OptionToggle kOptionToggles[] = {
    {"Ignore Duplicates", TextRenderOptions::ignoreDuplicates},
    {"Force Uppercase", TextRenderOptions::forceToUpperCase},
    {"Restrict to Single Char", TextRenderOptions::restrictToSingleChar},
    {"Use Wordy Modifiers", TextRenderOptions::useWordyModifiers},
    {"Always Show Modifiers", TextRenderOptions::alwaysShowModifiers},
};

SpecKeyPath<bool> boolPath(const char* key) {
    return {key, [key](const InputSpecification& spec) { return exactlyTrue(spec.state(), key); },
            [key](InputSpecification& spec, const bool& v) {
                spec.modifyState([&](InputSpecificationState& s) { s.setBoolParameter(key, v); });
            }};
}

SpecKeyPath<bool> optionBitPath(std::int64_t bit) {
    return {"textRenderOptions",
            [bit](const InputSpecification& spec) { return keypress::textRenderOptions(spec.state()).contains(bit); },
            [bit](InputSpecification& spec, const bool& on) {
                // The set as stored at this moment, with only this bit changed.
                spec.modifyState([&](InputSpecificationState& s) { keypress::setTextRenderOption(s, bit, on); });
            }};
}

SpecKeyPath<double> strokeWidthPath() {
    return {"textStrokeWidth", [](const InputSpecification& spec) { return numberOr(spec.state(), "textStrokeWidth", 0); },
            [](InputSpecification& spec, const double& v) {
                if (!std::isfinite(v)) return;
                spec.modifyState(
                    [&](InputSpecificationState& s) { s.setParameter("textStrokeWidth", panels::shortestDecimalText(v)); });
            }};
}

// A toggle that writes only a state that differs from the binding's.
void bindToggle(QCheckBox* box, std::shared_ptr<PlainBinding<bool>> binding) {
    QObject::connect(box, &QCheckBox::clicked, box, [binding](bool on) {
        if (on != binding->get()) binding->set(on);
    });
}

}  // namespace

// TextTypeProjection ------------------------------------------------------------------------

TextTypeProjection TextTypeProjection::make(const Dovovo6Store& store, const Preset& preset, const PresetLayer& layer) {
    const auto& s = layer.state();
    TextTypeProjection p;
    p.store = &store;
    p.presetID = preset.id;
    p.layerID = layer.id;
    p.textFontName = keypress::textFontName(s);
    p.textFontSize = keypress::textFontSize(s);
    p.textComposeOntoMovie = exactlyTrue(s, "keypressComposeOntoCanvas");
    p.textCreateCaptions = exactlyTrue(s, "keypressEmitCaptionFile");
    p.textStrokeColor = keypress::textStrokeColor(s);
    p.textFillColor = keypress::textFillColor(s);
    p.textStrokeWidth = numberOr(s, "textStrokeWidth", 0);
    p.textType = keypress::textRenderType(s);
    p.textOptions = keypress::textRenderOptions(s);
    return p;
}

std::optional<TextTypeProjection> TextTypeProjection::make(const Dovovo6State& state, const Dovovo6Store& store) {
    const auto& presets = state.presets;
    if (!presets.selectedPresetID) return std::nullopt;
    for (const auto& preset : presets.presets) {
        if (preset.id != *presets.selectedPresetID) continue;
        if (!preset.selectedLayerID()) return std::nullopt;
        for (const auto& layer : preset.layers)
            if (layer.id == *preset.selectedLayerID()) return make(store, preset, layer);
        return std::nullopt;
    }
    return std::nullopt;
}

bool operator==(const TextTypeProjection& a, const TextTypeProjection& b) {
    return a.store == b.store && a.presetID == b.presetID && a.layerID == b.layerID &&
           a.textFontName == b.textFontName && a.textFontSize == b.textFontSize &&
           a.textComposeOntoMovie == b.textComposeOntoMovie && a.textCreateCaptions == b.textCreateCaptions &&
           sameColour(a.textStrokeColor, b.textStrokeColor) && sameColour(a.textFillColor, b.textFillColor) &&
           a.textStrokeWidth == b.textStrokeWidth && a.textType == b.textType &&
           a.textOptions.rawValue == b.textOptions.rawValue;
}

// The panel ----------------------------------------------------------------------------------

// What the panel shows of its layer (the fallbacks when the layer is not in the selected
// preset).
struct KeypressLayerProperties::Shown {
    bool found = false;
    bool compose = true;
    bool captions = true;
    std::string font = "SF Pro";
    TextRenderType type = TextRenderType::filled;
    TextRenderOptions options;
    Color stroke = Color::white();
    Color fill = Color::white();
    friend bool operator==(const Shown& a, const Shown& b) {
        return a.found == b.found && a.compose == b.compose && a.captions == b.captions && a.font == b.font &&
               a.type == b.type && a.options == b.options && sameColour(a.stroke, b.stroke) &&
               sameColour(a.fill, b.fill);
    }
};

KeypressLayerProperties::KeypressLayerProperties(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                                 Environment environment, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), environment_(std::move(environment)) {
    if (!environment_.keysReadable) environment_.keysReadable = [] { return qtr::AccessibilityPermissions::isGranted(); };
    if (!environment_.fontFamilies) environment_.fontFamilies = [] { return QFontDatabase::families(); };
    if (!environment_.waylandSession)
        environment_.waylandSession = [] { return qtr::platform::sessionCaptureBackend() == qtr::platform::CaptureBackend::portal; };
    setObjectName("KeypressLayerProperties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::sectionPadding());

    note_ = new QLabel(environment_.waylandSession()
                           ? tr("This is a Wayland session: it lets no application listen to the keys typed into "
                                "other applications, so no keys show and no captions are written (keys typed into "
                                "X11 applications running under XWayland are the exception).")
                           : tr("Keys typed into other applications cannot be read on this display (it offers no XInput2), "
                                "so no keys show and no captions are written."),
                       this);
    note_->setWordWrap(true);
    column->addWidget(note_);

    compose_ = new QCheckBox(tr("Compose Onto Canvas"), this);
    compose_->setToolTip(tr("If set, the keypress text will be composited onto the video."));
    column->addWidget(compose_);
    bindToggle(compose_, std::make_shared<PlainBinding<bool>>(undoableSpecBinding(
                             store_, layerID_, boolPath("keypressComposeOntoCanvas"), true, "Change Compose Onto Canvas")));

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(tr("Font"), this));
    font_ = new QToolButton(this);
    font_->setAccessibleName(tr("Font"));
    font_->setPopupMode(QToolButton::InstantPopup);
    auto* fontMenu = new QMenu(font_);
    font_->setMenu(fontMenu);
    connect(fontMenu, &QMenu::aboutToShow, this, &KeypressLayerProperties::buildFontMenu);
    fontRow->addWidget(font_, 1);
    column->addLayout(fontRow);

    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(new QLabel(tr("Style"), this));
    style_ = new QToolButton(this);
    style_->setAccessibleName(tr("Style"));
    style_->setPopupMode(QToolButton::InstantPopup);
    auto* styleMenu = new QMenu(style_);
    for (auto type : {TextRenderType::filled, TextRenderType::stroked, TextRenderType::both})
        connect(styleMenu->addAction(tr(styleTitle(type))), &QAction::triggered, this, [this, type] {
            // Every choice is written, also the style shown.
            panels::dispatchCodeOnSpec(
                store_, layerID_, "undoableSpecBinding(textRenderType)",
                [type](InputSpecificationState& s) { keypress::setTextRenderType(s, type); }, "Change Text Mode");
        });
    style_->setMenu(styleMenu);
    styleRow->addWidget(style_);
    options_ = new ElidingMenuButton(this);
    options_->setAccessibleName(tr("Text Options"));
    options_->setPopupMode(QToolButton::InstantPopup);
    auto* optionsMenu = new QMenu(options_);
    for (const auto& toggle : kOptionToggles) {
        auto* action = optionsMenu->addAction(tr(toggle.title));
        action->setCheckable(true);
        action->setData(qlonglong(toggle.bit));
        auto binding = std::make_shared<PlainBinding<bool>>(
            undoableSpecBinding(store_, layerID_, optionBitPath(toggle.bit), false, toggle.title));
        connect(action, &QAction::triggered, this, [binding](bool on) {
            if (on != binding->get()) binding->set(on);
        });
    }
    options_->setMenu(optionsMenu);
    styleRow->addWidget(options_, 1);
    column->addLayout(styleRow);

    // The slider has the panel's width to itself (beside the two wells its track had a few
    // pixels); the stroke and fill wells follow on a line of their own.
    std::shared_ptr<UndoableBinding<Dovovo6State, double>> width =
        undoableSpecBinding(store_, layerID_, strokeWidthPath(), 0.0, "Change Stroke Width");
    strokeWidth_ = new UndoableDovovoSliderWithHeading({.heading = tr("Stroke Width"), .units = "px", .minimum = 0, .maximum = 50},
                                                       std::move(width), preferences, this);
    column->addWidget(strokeWidth_);
    auto* strokeRow = new QHBoxLayout;
    strokeColour_ = new ColorWell(tr("Text stroke color (the color of the text edges)"), this);
    fillColour_ = new ColorWell(tr("Text fill color"), this);
    strokeRow->addWidget(strokeColour_);
    strokeRow->addWidget(fillColour_);
    strokeRow->addStretch(1);
    column->addLayout(strokeRow);
    connect(strokeColour_, &ColorWell::colorAccepted, this, [this](const QColor& c) {
        panels::dispatchCodeOnSpec(
            store_, layerID_, "undoableSpecBinding(textStrokeColor)",
            [colour = fromQColor(c)](InputSpecificationState& s) { keypress::setTextStrokeColor(s, colour); },
            "Change Stroke Color");
    });
    connect(fillColour_, &ColorWell::colorAccepted, this, [this](const QColor& c) {
        panels::dispatchCodeOnSpec(
            store_, layerID_, "undoableSpecBinding(textFillColor)",
            [colour = fromQColor(c)](InputSpecificationState& s) { keypress::setTextFillColor(s, colour); },
            "Change Fill Color");
    });

    padding_ = panels::bindUndoableSliderRow(
        {.heading = tr("Text Padding"), .units = "%", .minimum = 10, .maximum = 90}, store_, preferences,
        [id = layerID_](const Dovovo6State& state) {
            auto found = panels::findLayer(state, id);
            return found ? numberOr(found->layer.state(), "textFontPaddingPercent", 0.3) * 100.0 : 30.0;
        },
        [id = layerID_](const Dovovo6State& state, double percent) -> std::unique_ptr<Action> {
            auto found = panels::findLayer(state, id);
            if (!found) return nullptr;
            return std::make_unique<PresetStoreAction>(PresetStoreAction::layer(
                found->preset, found->layer, PresetLayerAction::UpdateTextPadding{percent}));
        },
        "Change Padding", this);
    column->addWidget(padding_);

    captions_ = new QCheckBox(tr("Create captions"), this);
    captions_->setToolTip(tr("If set, a .srt captions file is created for the video. This is useful for adding "
                             "subtitles to the video using an external editor such as FCP."));
    column->addWidget(captions_);
    bindToggle(captions_, std::make_shared<PlainBinding<bool>>(undoableSpecBinding(
                              store_, layerID_, boolPath("keypressEmitCaptionFile"), true, "Emit Captions")));

    kit::bindProjection<Dovovo6State, Shown>(
        this, store_,
        [id = layerID_](const Dovovo6State& state) {
            Shown shown;
            auto found = panels::findLayer(state, id);
            if (!found) return shown;
            const auto& s = found->layer.state();
            shown.found = true;
            shown.compose = exactlyTrue(s, "keypressComposeOntoCanvas");
            shown.captions = exactlyTrue(s, "keypressEmitCaptionFile");
            shown.font = s.parameter("textFontName").value_or("Helvetica");
            shown.type = keypress::textRenderType(s);
            shown.options = keypress::textRenderOptions(s);
            shown.stroke = keypress::textStrokeColor(s);
            shown.fill = keypress::textFillColor(s);
            return shown;
        },
        [this](const Shown& shown) { apply(shown); });
    // The text settings of the selected layer, followed as a whole; a change re-reads the
    // panel's values.
    Dovovo6Store* s = &store_;
    kit::bindProjection<Dovovo6State, std::optional<TextTypeProjection>>(
        this, store_, [s](const Dovovo6State& state) { return TextTypeProjection::make(state, *s); },
        [this](const std::optional<TextTypeProjection>&) { ++textChanges_; });
}

KeypressLayerProperties::~KeypressLayerProperties() = default;

void KeypressLayerProperties::apply(const Shown& shown) {
    compose_->setChecked(shown.compose);
    captions_->setChecked(shown.captions);
    font_->setText(qtr::kit::escapedAmpersands(QString::fromStdString(shown.font)));
    style_->setText(tr(styleTitle(shown.type)));
    const QString options = QString::fromStdString(shown.options.description(", "));
    options_->setText(qtr::kit::escapedAmpersands(options));
    options_->setToolTip(options);
    for (auto* action : options_->menu()->actions()) action->setChecked(shown.options.contains(action->data().toLongLong()));
    strokeColour_->setColor(toQColor(shown.stroke));
    fillColour_->setColor(toQColor(shown.fill));
    // The note matters only while the layer needs the keys; the permission is asked then only.
    note_->setVisible((shown.compose || shown.captions) && (environment_.waylandSession() || !environment_.keysReadable()));
}

void KeypressLayerProperties::buildFontMenu() {
    auto* menu = font_->menu();
    menu->clear();
    for (const QString& family : environment_.fontFamilies()) {
        auto* action = menu->addAction(qtr::kit::escapedAmpersands(family));
        QFont face(family);
        face.setPointSize(12);
        action->setFont(face);
        connect(action, &QAction::triggered, this, [this, family] {
            // The font chosen is written even when it is the one shown.
            panels::dispatchCodeOnSpec(
                store_, layerID_, "layerSpecStringBinding(textFontName)",
                [name = family.toStdString()](InputSpecificationState& s) { keypress::setTextFontName(s, name); },
                "Change Font");
        });
    }
}

}  // namespace dovovo
