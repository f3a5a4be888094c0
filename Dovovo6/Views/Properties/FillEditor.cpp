#include "Dovovo6/Views/Properties/FillEditor.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include "Dovovo6/Views/Extensions/OpenPanels.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {
QColor toQColor(const std::optional<CodableColor>& c, const QColor& fallback) {
    if (!c) return fallback;
    const auto rgb = c->genericRGBColor().components;
    if (rgb.size() < 4) return fallback;
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), float(rgb[3]));
}
CodableColor fromQColor(const QColor& c) { return CodableColor(Color::sRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF())); }
QIcon swatch(const QColor& colour) {
    QPixmap p(16, 16);
    p.fill(colour);
    return QIcon(p);
}
QString capitalised(const QString& text) {
    QStringList words = text.toLower().split(' ');
    for (auto& w : words)
        if (!w.isEmpty()) w[0] = w[0].toUpper();
    return words.join(' ');
}
}  // namespace

FillEditor::FillEditor(const QString& label, const QString& help, QWidget* parent) : QWidget(parent) {
    setObjectName(label);
    setToolTip(help);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    heading_ = new QLabel(label, this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    row->addWidget(heading_);
    contentMenu_ = new QToolButton(this);
    contentMenu_->setAccessibleName(label);
    contentMenu_->setPopupMode(QToolButton::InstantPopup);
    contentMenu_->setMenu(new QMenu(contentMenu_));
    row->addWidget(contentMenu_);
    well1_ = new QToolButton(this);
    well1_->setToolTip(capitalised(label) + " color");
    well1_->setAccessibleName(well1_->toolTip());
    well2_ = new QToolButton(this);
    well2_->setToolTip(capitalised(label) + " secondary color");
    well2_->setAccessibleName(well2_->toolTip());
    row->addWidget(well1_);
    row->addWidget(well2_);
    reticle_ = new QToolButton(this);
    reticle_->setAutoRaise(true);
    reticle_->setIcon(qtr::SymbolRegistry::shared().icon("scope"));
    reticle_->setToolTip(tr("Center over the person in the video (requires AI Masking to be enabled)"));
    reticle_->setAccessibleName("Center over the person");
    row->addWidget(reticle_);
    row->addStretch(1);
    column->addLayout(row);
    connect(well1_, &QToolButton::clicked, this, [this] { pickColour(false); });
    connect(well2_, &QToolButton::clicked, this, [this] { pickColour(true); });
    connect(reticle_, &QToolButton::clicked, this, [this] {
        auto f = fill_;
        f.centerOverPerson = f.centerOverPerson + 1;
        edit(f);
    });
    setOptions(0);
}

void FillEditor::setOptions(std::int64_t options) {
    if (options == options_) return;
    options_ = options;
    rebuild();
}

void FillEditor::setFill(const ColourURLGradientOrSymbol& fill) {
    fill_ = fill;
    rebuild();
}

QStringList FillEditor::menuTitles() const {
    QStringList titles;
    for (auto* a : contentMenu_->menu()->actions()) titles << (a->isSeparator() ? QString() : a->text());
    return titles;
}

bool FillEditor::choose(const QString& title) {
    for (auto* a : contentMenu_->menu()->actions())
        if (!a->isSeparator() && a->text() == title) {
            a->trigger();
            return true;
        }
    return false;
}

void FillEditor::rebuild() {
    using namespace fillfeatures;
    contentMenu_->setText(fill_.isEmpty() ? tr("None") : QString::fromStdString(fill_.displayName()));
    auto* menu = contentMenu_->menu();
    menu->clear();
    auto set = [this](ColourURLGradientOrSymbol::ContentType type) {
        auto f = fill_;
        f.contentType = type;
        if (!f.colour) f.colour = fromQColor(Qt::black);
        if (type == ColourURLGradientOrSymbol::ContentType::Gradient && !f.colour2) f.colour2 = fromQColor(Qt::white);
        edit(f);
    };
    if (options_ & singleColour)
        menu->addAction(tr("Single Color"), this, [set] { set(ColourURLGradientOrSymbol::ContentType::Colour); });
    if (options_ & gradient)
        menu->addAction(tr("Gradient Color"), this, [set] { set(ColourURLGradientOrSymbol::ContentType::Gradient); });
    if (options_ & symbol)
        menu->addAction(tr("Symbol ..."), this, [this] {
            auto f = fill_;
            f.contentType = ColourURLGradientOrSymbol::ContentType::SFSymbol;
            if (!f.sfSymbol || f.sfSymbol->empty()) f.sfSymbol = std::string(kDefaultSymbolName);
            edit(f);
        });
    if (options_ & image)
        menu->addAction(tr("Image ..."), this, [this] {
            const auto file = selectImageFile(this);
            if (!file) return;
            auto f = fill_;
            f.contentType = ColourURLGradientOrSymbol::ContentType::URL;
            f.url = file->toString().toStdString();
            edit(f);
        });
    menu->addSeparator();
    auto* clear = menu->addAction(tr("Clear"), this, [this] { edit(ColourURLGradientOrSymbol()); });
    clear->setToolTip(tr("Reset, select 'nothing' for this feature"));
    menu->setToolTipsVisible(true);

    using CT = ColourURLGradientOrSymbol::ContentType;
    const bool wells = options_ & colours;
    well1_->setVisible(wells && (fill_.contentType == CT::Colour || fill_.contentType == CT::Gradient));
    well2_->setVisible(wells && fill_.contentType == CT::Gradient);
    well1_->setIcon(swatch(toQColor(fill_.colour, Qt::black)));
    well2_->setIcon(swatch(toQColor(fill_.colour2, Qt::white)));
    reticle_->setVisible(options_ & reticle);
    reticle_->setEnabled(!(options_ & reticleDisabled));
}

void FillEditor::edit(ColourURLGradientOrSymbol fill) {
    fill_ = std::move(fill);
    rebuild();
    emit fillEdited(fill_);
}

void FillEditor::pickColour(bool secondary) {
    auto& slot = secondary ? fill_.colour2 : fill_.colour;
    QColorDialog::ColorDialogOptions flags;
    if (options_ & fillfeatures::opacity) flags |= QColorDialog::ShowAlphaChannel;
    const QColor chosen = QColorDialog::getColor(toQColor(slot, secondary ? Qt::white : Qt::black), this,
                                                 heading_->text(), flags);
    if (!chosen.isValid()) return;
    auto f = fill_;
    (secondary ? f.colour2 : f.colour) = fromQColor(chosen);
    edit(f);
}

}  // namespace dovovo
