#include "Dovovo6/Views/Properties/FillEditor.h"

#include <random>

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Recording/RecordingLogging.h"
#include "Dovovo6/Views/Extensions/OpenPanels.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {
using CT = ColourURLGradientOrSymbol::ContentType;
using GT = ColourURLGradientOrSymbol::GradientType;

QColor toQColor(const std::optional<CodableColor>& c) {
    if (!c) return QColor(0, 0, 0, 0);
    const auto rgb = c->genericRGBColor().components;
    if (rgb.size() < 4) return QColor(0, 0, 0, 0);
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), float(rgb[3]));
}
CodableColor fromQColor(const QColor& c) { return CodableColor(Color::sRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF())); }
QIcon swatch(const QColor& colour) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.fillRect(0, 0, 8, 8, Qt::lightGray);
    painter.fillRect(8, 8, 8, 8, Qt::lightGray);
    painter.fillRect(p.rect(), colour);
    painter.setPen(Qt::darkGray);
    painter.drawRect(p.rect().adjusted(0, 0, -1, -1));
    painter.end();
    return QIcon(p);
}
QString capitalised(const QString& text) {
    QStringList words = text.toLower().split(' ');
    for (auto& w : words)
        if (!w.isEmpty()) w[0] = w[0].toUpper();
    return words.join(' ');
}
std::int64_t systemRandom() {
    static std::random_device device;
    return std::uniform_int_distribution<std::int64_t>(0, 123456)(device);
}
}  // namespace

FillEditor::FillEditor(const QString& label, const QString& help, QWidget* parent)
    : QWidget(parent), random_(systemRandom) {
    setObjectName(label);
    setToolTip(help);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    heading_ = new QLabel(label, this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    heading_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(heading_, &QLabel::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        for (const auto& title : resetTitles()) {
            if (title.isEmpty()) menu.addSeparator();
            else connect(menu.addAction(title), &QAction::triggered, this, [this, title] { chooseReset(title); });
        }
        menu.exec(heading_->mapToGlobal(at));
    });
    column->addWidget(heading_);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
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
    reticle_->setAccessibleName(reticle_->toolTip());
    row->addWidget(reticle_);
    row->addStretch(1);
    column->addLayout(row);

    gradientRow_ = new QWidget(this);
    auto* gradientLayout = new QHBoxLayout(gradientRow_);
    gradientLayout->setContentsMargins(0, 0, 0, 0);
    gradientType_ = new QToolButton(gradientRow_);
    gradientType_->setAccessibleName(tr("Gradient Type"));
    gradientType_->setPopupMode(QToolButton::InstantPopup);
    auto* types = new QMenu(gradientType_);
    for (auto [title, type] : {std::pair{tr("Linear"), GT::Linear}, std::pair{tr("Radial"), GT::Radial}})
        connect(types->addAction(title), &QAction::triggered, this, [this, type] {
            auto f = fill_;
            f.gradientType = type;
            edit(f);
        });
    gradientType_->setMenu(types);
    gradientLayout->addWidget(gradientType_);
    angle_ = new SliderWithHeading({.heading = tr("Angle"), .units = QString::fromUtf8("°"), .minimum = 0, .maximum = 360},
                                   gradientRow_);
    focus_ = new SliderWithHeading({.heading = tr("Focus"), .units = "%", .minimum = 0, .maximum = 100}, gradientRow_);
    gradientLayout->addWidget(angle_, 1);
    gradientLayout->addWidget(focus_, 1);
    column->addWidget(gradientRow_);
    scale_ = new SliderWithHeading({.heading = tr("Scale"), .units = "%", .minimum = 10, .maximum = 500}, this);
    column->addWidget(scale_);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);

    bindSlider(angle_, [](ColourURLGradientOrSymbol& f, double v) { f.gradientAngle = v; });
    bindSlider(focus_, [](ColourURLGradientOrSymbol& f, double v) { f.gradientFocus = v / 100.0; });
    bindSlider(scale_, [](ColourURLGradientOrSymbol& f, double v) { f.scale = v / 100.0; });

    popover_ = new kit::Popover(contentMenu_, kit::Popover::Edge::bottom);
    connect(popover_, &kit::Popover::closed, this, [this] { popover_->setContent(nullptr); });

    connect(well1_, &QToolButton::clicked, this, [this] { pickColour(false); });
    connect(well2_, &QToolButton::clicked, this, [this] { pickColour(true); });
    connect(reticle_, &QToolButton::clicked, this, [this] { requestCentring(); });
    setOptions(0);
}

FillEditor::~FillEditor() = default;

SymbolPicker* FillEditor::symbolPicker() const {
    return popover_->isOpen() ? qobject_cast<SymbolPicker*>(popover_->content()) : nullptr;
}

void FillEditor::bindSlider(SliderWithHeading* slider, std::function<void(ColourURLGradientOrSymbol&, double)> store) {
    // A drag writes once, when it ends; a key or a click on the track writes at once.
    auto dragging = std::make_shared<bool>(false);
    connect(slider, &SliderWithHeading::dragBegan, this, [dragging] { *dragging = true; });
    connect(slider, &SliderWithHeading::valueEdited, this, [this, dragging, store](double v) {
        if (*dragging) return;
        auto f = fill_;
        store(f, v);
        if (f != fill_) edit(f);
    });
    connect(slider, &SliderWithHeading::dragEnded, this, [this, dragging, slider, store] {
        *dragging = false;
        auto f = fill_;
        store(f, slider->value());
        if (f != fill_) edit(f);
    });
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

QStringList FillEditor::resetTitles() const {
    return {tr("Reset Colour"), tr("Reset Offset"), tr("Reset Scale"), QString(), tr("Reset All")};
}

bool FillEditor::chooseReset(const QString& title) {
    auto f = fill_;
    if (title == tr("Reset Colour")) {
        f.colour.reset();
        f.colour2.reset();
    } else if (title == tr("Reset Offset")) {
        f.backgroundOffsetFromCenter = {0, 0};
    } else if (title == tr("Reset Scale")) {
        f.scale = 1.0;
    } else if (title == tr("Reset All")) {
        f.contentType = CT::None;
        f.colour.reset();
        f.colour2.reset();
        f.scale = 1.0;
        f.backgroundOffsetFromCenter = {0, 0};
    } else {
        return false;
    }
    edit(f);
    return true;
}

void FillEditor::rebuild() {
    using namespace fillfeatures;
    contentMenu_->setText(fill_.isEmpty() ? tr("None") : QString::fromStdString(fill_.displayName()));
    auto* menu = contentMenu_->menu();
    menu->clear();
    auto setType = [this](CT type) {
        auto f = fill_;
        f.contentType = type;
        edit(f);
    };
    if (options_ & singleColour) menu->addAction(tr("Single Color"), this, [setType] { setType(CT::Colour); });
    if (options_ & gradient) menu->addAction(tr("Gradient Color"), this, [setType] { setType(CT::Gradient); });
    if (options_ & symbol) menu->addAction(tr("Symbol ..."), this, [this] { openSymbolPicker(); });
    if (options_ & image)
        menu->addAction(tr("Image ..."), this, [this] {
            const auto file = imageChooser_ ? imageChooser_() : selectImageFile(this);
            if (!file) return;
            auto f = fill_;
            f.contentType = CT::URL;
            f.url = file->toString().toStdString();
            edit(f);
        });
    menu->addSeparator();
    auto* clear = menu->addAction(tr("Clear"), this, [setType] { setType(CT::None); });
    clear->setToolTip(tr("Reset, select 'nothing' for this feature"));
    menu->setToolTipsVisible(true);

    const bool wells = options_ & colours;
    well1_->setVisible(wells && (fill_.contentType == CT::Colour || fill_.contentType == CT::Gradient));
    well2_->setVisible(wells && fill_.contentType == CT::Gradient);
    well1_->setIcon(swatch(toQColor(fill_.colour)));
    well2_->setIcon(swatch(toQColor(fill_.colour2)));
    reticle_->setVisible(options_ & reticle);
    reticle_->setEnabled(!(options_ & reticleDisabled));

    const bool isGradient = fill_.contentType == CT::Gradient;
    const bool radial = fill_.gradientType == GT::Radial;
    gradientRow_->setVisible(isGradient);
    gradientType_->setText(radial ? tr("Radial") : tr("Linear"));
    angle_->setVisible(isGradient && !radial);
    focus_->setVisible(isGradient && radial);
    angle_->setValue(fill_.gradientAngle);
    focus_->setValue(fill_.gradientFocus * 100.0);
    scale_->setVisible(fill_.contentType == CT::URL || fill_.contentType == CT::SFSymbol || (isGradient && radial));
    scale_->setValue(fill_.scale * 100.0);

    // An image fill whose file is gone or is no picture stays as chosen; the editor says so.
    QString problem;
    if (fill_.contentType == CT::URL && fill_.url && !fill_.url->empty()) {
        const QUrl url(QString::fromStdString(*fill_.url));
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        if (!QFileInfo::exists(path)) problem = tr("The image “%1” cannot be found; nothing is drawn.").arg(path);
        else if (!QImageReader(path).canRead()) problem = tr("“%1” is not an image; nothing is drawn.").arg(path);
    }
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
}

void FillEditor::edit(ColourURLGradientOrSymbol fill) {
    fill_ = std::move(fill);
    rebuild();
    emit fillEdited(fill_);
}

void FillEditor::openSymbolPicker() {
    auto* picker = new SymbolPicker(
        SymbolPicker::filteredSymbols(shapeSymbolNames()),
        [this](const std::string& name) {
            auto f = fill_;
            f.sfSymbol = name;
            f.contentType = CT::SFSymbol;
            edit(f);
            popover_->close();
        },
        [this] { popover_->close(); });
    popover_->setContent(picker);
    popover_->open();
    picker->filterField()->setFocus();
}

void FillEditor::requestCentring() {
    auto f = fill_;
    QTR_LOG_INFO(recording::appLog(), "centeringReticle: Centering reticle over person (value already: {})", f.centerOverPerson);
    // A new value is the request; a draw equal to the current one would ask for nothing.
    std::int64_t value = random_();
    for (int tries = 0; value == f.centerOverPerson && tries < 64; ++tries) value = random_();
    if (value == f.centerOverPerson) value = (value + 1) % 123457;
    f.centerOverPerson = value;
    edit(f);
}

void FillEditor::pickColour(bool secondary) {
    const QColor current = toQColor(secondary ? fill_.colour2 : fill_.colour);
    const bool alpha = options_ & fillfeatures::opacity;
    QColor chosen;
    if (chooser_) {
        chosen = chooser_(current, alpha);
    } else {
        QColorDialog::ColorDialogOptions flags;
        if (alpha) flags |= QColorDialog::ShowAlphaChannel;
        chosen = QColorDialog::getColor(current, this, heading_->text(), flags);
    }
    if (!chosen.isValid()) return;
    auto f = fill_;
    (secondary ? f.colour2 : f.colour) = fromQColor(chosen);
    edit(f);
}

}  // namespace dovovo
