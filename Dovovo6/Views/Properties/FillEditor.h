// The fill editor of the layer panels: a heading (its context menu resets colour, offset,
// scale or all of them), the content menu ("Single Color", "Gradient Color", "Symbol ...",
// "Image ..." as the offered choices allow, then "Clear"), the colour wells of a colour or
// gradient fill and the centring button; for a gradient its type menu and "Angle" or
// "Focus"; for an image, a symbol or a radial gradient the "Scale" slider.
//
// The editor keeps no fill of its own beyond the one last shown: every action reads that
// fill, changes the fields it is about and hands the whole fill to `fillEdited` once; the
// owner stores it (and records the undo step) and shows the stored fill again with
// `setFill`. A slider drag hands over one fill, when the drag ends. "Symbol ..." opens the
// symbol picker in a popover below the content menu; a double-clicked symbol is the fill's
// new content.
#pragma once

#include <cstdint>
#include <functional>

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/ColourURLGradientOrSymbol.h"

namespace dovovo {

namespace kit {
class Popover;
}
class SliderWithHeading;
class SymbolPicker;

// The choices a fill editor offers (bits of a set).
namespace fillfeatures {
inline constexpr std::int64_t reticle = 0x01;
inline constexpr std::int64_t opacity = 0x02;
inline constexpr std::int64_t colours = 0x04;
inline constexpr std::int64_t singleColour = 0x08;
inline constexpr std::int64_t gradient = 0x10;
inline constexpr std::int64_t symbol = 0x20;
inline constexpr std::int64_t image = 0x40;
inline constexpr std::int64_t reticleDisabled = 0x80;
inline constexpr std::int64_t all = 0x7F;
inline constexpr std::int64_t colourOnly = colours | singleColour;
inline constexpr std::int64_t allButSingleColour = all & ~singleColour;
}  // namespace fillfeatures

class DOVOVO6_EXPORT FillEditor : public QWidget {
    Q_OBJECT
public:
    FillEditor(const QString& label, const QString& help, QWidget* parent = nullptr);
    ~FillEditor() override;

    std::int64_t options() const { return options_; }
    void setOptions(std::int64_t options);
    const ColourURLGradientOrSymbol& fill() const { return fill_; }
    void setFill(const ColourURLGradientOrSymbol& fill);

    QLabel* heading() const { return heading_; }
    QToolButton* contentMenu() const { return contentMenu_; }
    QToolButton* reticleButton() const { return reticle_; }
    QToolButton* primaryWell() const { return well1_; }
    QToolButton* secondaryWell() const { return well2_; }
    QToolButton* gradientTypeMenu() const { return gradientType_; }
    SliderWithHeading* angleSlider() const { return angle_; }
    SliderWithHeading* focusSlider() const { return focus_; }
    SliderWithHeading* scaleSlider() const { return scale_; }
    // The symbol picker while its popover is open, else null.
    SymbolPicker* symbolPicker() const;
    kit::Popover* symbolPopover() const { return popover_; }

    // The titles of the content menu's items in order ("" for the divider).
    QStringList menuTitles() const;
    // Runs the content menu item with this title (tests and tools); false when there is none.
    bool choose(const QString& title);
    // Runs the heading's context menu item with this title; false when there is none.
    bool chooseReset(const QString& title);
    QStringList resetTitles() const;

    // The source of the centring requests' values (uniform over 0...123456 by default).
    void setRandomSource(std::function<std::int64_t()> source) { random_ = std::move(source); }
    // Replaces the colour dialog (tests): given the current colour, the chosen one or an
    // invalid colour for a cancel.
    void setColourChooser(std::function<QColor(const QColor&, bool alpha)> chooser) { chooser_ = std::move(chooser); }
    // Replaces the open panel (tests): the chosen file or nothing.
    void setImageChooser(std::function<std::optional<QUrl>()> chooser) { imageChooser_ = std::move(chooser); }

    // Whatever the editor says about the fill's image ("" when nothing).
    QString problem() const { return problem_->isHidden() ? QString() : problem_->text(); }

signals:
    void fillEdited(const ColourURLGradientOrSymbol& fill);

private:
    void rebuild();
    void edit(ColourURLGradientOrSymbol fill);
    void pickColour(bool secondary);
    void openSymbolPicker();
    void requestCentring();
    void bindSlider(SliderWithHeading* slider, std::function<void(ColourURLGradientOrSymbol&, double)> store);

    std::int64_t options_ = -1;
    ColourURLGradientOrSymbol fill_;
    QLabel* heading_;
    QToolButton* contentMenu_;
    QToolButton* well1_;
    QToolButton* well2_;
    QToolButton* reticle_;
    QWidget* gradientRow_;
    QToolButton* gradientType_;
    SliderWithHeading* angle_;
    SliderWithHeading* focus_;
    SliderWithHeading* scale_;
    QLabel* problem_;
    kit::Popover* popover_;
    std::function<std::int64_t()> random_;
    std::function<QColor(const QColor&, bool)> chooser_;
    std::function<std::optional<QUrl>()> imageChooser_;
};

}  // namespace dovovo
