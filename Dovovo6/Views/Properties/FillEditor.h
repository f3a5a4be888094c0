// The fill editor of the layer panels, in its smallest form: a heading, the content menu
// ("Single Color", "Gradient Color", "Symbol ...", "Image ..." as the offered choices
// allow, then "Clear"), the colour wells of a colour or gradient fill and the centring
// button. Each choice hands the changed fill to `fillEdited`; the owner stores it.
#pragma once

#include <cstdint>

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Models/ColourURLGradientOrSymbol.h"

namespace dovovo {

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

    std::int64_t options() const { return options_; }
    void setOptions(std::int64_t options);
    const ColourURLGradientOrSymbol& fill() const { return fill_; }
    void setFill(const ColourURLGradientOrSymbol& fill);

    QToolButton* contentMenu() const { return contentMenu_; }
    QToolButton* reticleButton() const { return reticle_; }
    // The titles of the content menu's items in order ("" for the divider).
    QStringList menuTitles() const;
    // Runs the menu item with this title (tests and tools); false when there is none.
    bool choose(const QString& title);

signals:
    void fillEdited(const ColourURLGradientOrSymbol& fill);

private:
    void rebuild();
    void edit(ColourURLGradientOrSymbol fill);
    void pickColour(bool secondary);

    std::int64_t options_ = -1;
    ColourURLGradientOrSymbol fill_;
    QLabel* heading_;
    QToolButton* contentMenu_;
    QToolButton* well1_;
    QToolButton* well2_;
    QToolButton* reticle_;
};

}  // namespace dovovo
