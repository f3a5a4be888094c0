#include <gtest/gtest.h>

#include <QFrame>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Views/Properties/EditableText.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/MaskingPanel.h"
#include "Dovovo6/Views/Properties/PersonMaskPanel.h"
#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"

namespace dovovo {
namespace {

using namespace paneltest;

class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
    }
};

TEST_F(Panels, EditableTextReportsEveryEditReturnCommitsEscapeOnlyDropsFocus) {
    std::vector<std::string> changed, committed;
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* fieldPtr = new EditableText("", [&](const std::string& t) { changed.push_back(t); },
                                      [&](const std::string& t) { committed.push_back(t); }, &window);
    EditableText& field = *fieldPtr;
    field.move(0, 40);
    window.show();
    other->setFocus();
    qtr::uitest::settle();
    EXPECT_FALSE(field.hasFocus()) << "a new field does not take focus by itself";
    qtr::uitest::type(&field, "ab");
    EXPECT_EQ(changed, (std::vector<std::string>{"a", "ab"}));
    EXPECT_TRUE(committed.empty());
    qtr::uitest::key(&field, Qt::Key_Return);
    EXPECT_EQ(committed, (std::vector<std::string>{"ab"}));
    field.setFocus();
    qtr::uitest::key(&field, Qt::Key_Escape);
    EXPECT_FALSE(field.hasFocus());
    EXPECT_EQ(field.text(), "ab");
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_EQ(committed.size(), 1u);

    EditableText silent("x", nullptr, nullptr);  // no callbacks: edits and commits report nothing
    qtr::uitest::type(&silent, "y\n");
    EXPECT_EQ(silent.text(), "xy");
}

TEST_F(Panels, EditableTextTooWideIsShortenedWithAnEllipsisUntilItIsEdited) {
    const std::string name = "Notes Window of the second lesson";
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* field = new EditableText(name, nullptr, nullptr, &window);
    // The same field drawn by a plain line edit holding the shortened text: what a person
    // must see.
    auto* reference = new QLineEdit(&window);
    for (QLineEdit* edit : {static_cast<QLineEdit*>(field), reference}) {
        edit->setFixedWidth(90);
        edit->setFrame(false);
    }
    field->move(0, 40);
    reference->move(0, 80);
    window.show();
    other->setFocus();
    qtr::uitest::settle();

    const QString shown = field->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), static_cast<qsizetype>(name.size()));
    EXPECT_TRUE(QString::fromStdString(name).startsWith(shown.chopped(1)));
    EXPECT_EQ(field->text().toStdString(), name) << "only the drawing is shortened";
    reference->setText(shown);
    reference->setCursorPosition(0);
    qtr::uitest::settle();
    EXPECT_EQ(field->grab().toImage(), reference->grab().toImage()) << "drawn where a line edit draws its text";

    field->setFocus();
    qtr::uitest::settle();
    EXPECT_EQ(field->shownText().toStdString(), name) << "being edited, the whole text shows";
    other->setFocus();
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(field->text()) + 40);
    qtr::uitest::settle();
    EXPECT_EQ(field->shownText().toStdString(), name) << "a text that fits is not shortened";
}

TEST_F(Panels, PropertiesHeaderRowIsTwentyFourHighInsetTwelveWithTheDividerBelow) {
    auto* trailing = new QLabel("R");
    PropertiesHeader header("", nullptr, trailing);
    header.resize(300, header.sizeHint().height());
    header.show();
    qtr::uitest::settle();
    EXPECT_EQ(header.row()->height(), 24);
    const QPoint rowAt = header.row()->mapTo(&header, QPoint(0, 0));
    EXPECT_EQ(rowAt.x(), 12);
    EXPECT_EQ(header.titleLabel()->mapTo(&header, QPoint(0, 0)).x(), 12) << "with no leading view the title starts at the inset";
    EXPECT_EQ(trailing->mapTo(&header, QPoint(trailing->width(), 0)).x(), 300 - 12);
    auto* divider = header.findChild<QFrame*>("headerDivider");
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->y(), 24 + 2);
    EXPECT_EQ(divider->width(), 300);
}

TEST_F(Panels, DecimalTextIsTheShortestThatReadsBack) {
    EXPECT_EQ(panels::shortestDecimalText(5), "5.0");
    EXPECT_EQ(panels::shortestDecimalText(12.5), "12.5");
    EXPECT_EQ(panels::shortestDecimalText(0.1), "0.1");
}

// Person-mask panel ------------------------------------------------------------------------

TEST_F(Panels, PersonMaskDefaultsAndStoredValuesThatAreNotNumbers) {
    auto state = paneltest::stateOf(LayerType::avfDevice(camera().uniqueID));
    StoreFixture f({makeLayer(device::makeDeviceState(camera(), *paneltest::devices()))});
    PersonMaskPanel panel(*f.store, f.layer().id);
    panel.show();
    EXPECT_FALSE(panel.toggle()->isChecked());
    EXPECT_EQ(panel.qualityMenu()->text(), "Fast");
    EXPECT_TRUE(panel.smoothing()->isVisible());
    EXPECT_EQ(panel.smoothing()->value(), 5.0);

    f.store->dispatch(*panels::specChangeAction({f.preset(), f.layer()}, "bad", [](InputSpecificationState& s) {
        s.setParameter("subjectLiftSmoothing", "abc");
        s.setParameter("subjectLiftQuality", "7");
    }));
    ASSERT_TRUE(pumpUntil([&] { return PersonMaskPanel::project(f.store->getState(), f.layer().id).smoothing == 5.0; }));
    qtr::uitest::settle();
    EXPECT_EQ(panel.qualityMenu()->text(), "Fast");
    EXPECT_EQ(panel.smoothing()->value(), 5.0);
}

TEST_F(Panels, PersonMaskEditsAreNamedUndoStepsAndTheSliderShowsOnlyAtFast) {
    StoreFixture f({makeLayer(device::makeDeviceState(camera(), *paneltest::devices()))});
    const QUuid id = f.layer().id;
    PersonMaskPanel panel(*f.store, id);
    panel.show();

    qtr::uitest::click(panel.toggle());
    EXPECT_EQ(f.layer().state().parameter("doSubjectLifting"), std::optional<std::string>("true"));
    EXPECT_EQ(f.undo->undoActionName(), "Change AI Person Mask");

    panel.chooseQuality(SubjectLiftingQuality::balanced);
    EXPECT_EQ(f.layer().state().parameter("subjectLiftQuality"), std::optional<std::string>("1"));
    EXPECT_EQ(f.undo->undoActionName(), "Change AI Person Mask Quality");
    ASSERT_TRUE(pumpUntil([&] { return panel.smoothing()->isHidden(); }));
    EXPECT_EQ(panel.qualityMenu()->text(), "Balanced");

    const auto steps = f.undo->undoCount();
    panel.chooseQuality(SubjectLiftingQuality::balanced);  // the current quality still dispatches
    EXPECT_EQ(f.undo->undoCount(), steps + 1);
    f.undo->undo();
    f.undo->undo();
    ASSERT_TRUE(pumpUntil([&] { return !panel.smoothing()->isHidden(); }));
    EXPECT_EQ(f.layer().state().parameter("subjectLiftQuality"), std::nullopt);

    panel.smoothing()->slider()->setValue(1250);  // a key or click: one step of its own
    EXPECT_EQ(f.layer().state().parameter("subjectLiftSmoothing"), std::optional<std::string>("12.5"));
    EXPECT_EQ(f.undo->undoActionName(), "Change AI Person Mask Smoothing");
}

TEST_F(Panels, PersonMaskOfAMissingOrRemovedLayerShowsTheDefaults) {
    StoreFixture f({makeLayer(device::makeDeviceState(camera(), *paneltest::devices()))});
    PersonMaskPanel unknown(*f.store, QUuid::createUuid());
    EXPECT_FALSE(unknown.toggle()->isChecked());
    EXPECT_EQ(unknown.qualityMenu()->text(), "None");
    unknown.show();
    EXPECT_TRUE(unknown.smoothing()->isHidden());
    const auto steps = f.undo->undoCount();
    unknown.chooseQuality(SubjectLiftingQuality::high);
    EXPECT_EQ(f.undo->undoCount(), steps) << "nothing is dispatched for a layer that is not there";

    PersonMaskPanel panel(*f.store, f.layer().id);
    panel.show();
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    ASSERT_TRUE(pumpUntil([&] { return panel.qualityMenu()->text() == "None"; }));
    EXPECT_TRUE(panel.smoothing()->isHidden());
}

// Masking panel -----------------------------------------------------------------------------

TEST_F(Panels, MaskingEditorsAndChoicesFollowTheLayerType) {
    using namespace fillfeatures;
    constexpr std::int64_t maskChoices = 1 + 2 + 4 + 16 + 32 + 64;
    struct Case {
        const char* name;
        InputSpecificationState state;
        std::optional<std::int64_t> background, mask;
    };
    QTemporaryDir dir;
    const QString picture = dir.filePath("x.png");
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    const std::vector<Case> cases = {
        {"entire screen", sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), std::nullopt, maskChoices},
        {"window", sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow), 4 + 8, maskChoices},
        {"applications", sckit::makeCaptureState(qtr::ScreenCaptureKind::applications), 4 + 8, maskChoices},
        {"camera", device::makeDeviceState(camera(), *paneltest::devices()), 0x7F, maskChoices},
        {"microphone", device::makeDeviceState(microphone(), *paneltest::devices()), std::nullopt, std::nullopt},
        {"image", image::makeImageSpecification(QUrl::fromLocalFile(picture)).state(), 0x7F, maskChoices},
        {"keypress", keypress::newKeypressState(), 4 + 8, std::nullopt},
        {"empty", InputSpecificationState(), std::nullopt, std::nullopt},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const auto off = MaskingPanel::editorsFor(c.state, *paneltest::devices());
        EXPECT_EQ(off.background, c.background ? std::optional<std::int64_t>(*c.background | 128) : std::nullopt);
        EXPECT_EQ(off.mask, c.mask ? std::optional<std::int64_t>(*c.mask | 128) : std::nullopt);
        c.state.setParameter("doSubjectLifting", "true");
        const auto on = MaskingPanel::editorsFor(c.state, *paneltest::devices());
        EXPECT_EQ(on.background, c.background);
        EXPECT_EQ(on.mask, c.mask) << "person masking on drops choice 128";
    }
}

TEST_F(Panels, MaskingPanelStoresFillsAsNamedStepsAndEmptiesWhenTheLayerGoes) {
    StoreFixture f({makeLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow))});
    MaskingPanel panel(*f.store, f.layer().id);
    panel.show();
    qtr::uitest::settle();
    EXPECT_TRUE(panel.backgroundEditor()->isVisible());
    EXPECT_TRUE(panel.maskEditor()->isVisible());
    EXPECT_EQ(panel.backgroundEditor()->menuTitles(), (QStringList{"Single Color", "", "Clear"}));
    EXPECT_FALSE(panel.maskEditor()->reticleButton()->isEnabled()) << "centring needs person masking";

    ASSERT_TRUE(panel.backgroundEditor()->choose("Single Color"));
    EXPECT_EQ(appearance::background(f.layer().state()).contentType, ColourURLGradientOrSymbol::ContentType::Colour);
    EXPECT_EQ(f.undo->undoActionName(), "Change Background");
    ASSERT_TRUE(panel.maskEditor()->choose("Gradient Color"));
    EXPECT_EQ(f.undo->undoActionName(), "Change Background Mask");
    f.undo->undo();
    f.undo->undo();
    EXPECT_TRUE(appearance::background(f.layer().state()).isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return panel.backgroundEditor()->contentMenu()->text() == "None"; }));

    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    ASSERT_TRUE(pumpUntil([&] { return panel.maskEditor()->isHidden() && panel.backgroundEditor()->isHidden(); }));
}

}  // namespace
}  // namespace dovovo
