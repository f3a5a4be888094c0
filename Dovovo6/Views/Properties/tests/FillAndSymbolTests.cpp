#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Views/Properties/FillEditor.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {
namespace {

using namespace paneltest;
using CT = ColourURLGradientOrSymbol::ContentType;
using GT = ColourURLGradientOrSymbol::GradientType;

const std::vector<std::string> kClickSymbols = {
    "circle", "circlebadge", "circle.circle", "circle.dotted.circle", "circle.dotted", "circle.dashed",
    "circle.fill", "record.circle.fill", "circle.inset.filled", "smallcircle.fill", "smallcircle.circle.fill",
    "smallcircle.filled.circle", "smallcircle.filled.circle.fill", "circle.dotted.circle.fill",
    "circle.dashed.inset.filled", "microbe.circle", "viewfinder.circle", "dot.circle.and.cursorarrow"};

class FillAndSymbols : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
};

// Symbol list -------------------------------------------------------------------------------

TEST_F(FillAndSymbols, FilteredSymbolsAreSortedWhateverTheOrderAndDropUnknownNames) {
    auto shuffled = shapeSymbolNames();
    std::mt19937 shuffle(7);
    std::shuffle(shuffled.begin(), shuffled.end(), shuffle);
    shuffled.push_back("no.such.symbol");
    shuffled.push_back("heart.fill");  // twice
    shuffled.push_back("Heart.fill");  // another case: a different name
    const auto names = SymbolPicker::filteredSymbols(shuffled);
    EXPECT_EQ(names, SymbolPicker::filteredSymbols(shapeSymbolNames()));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "each name once";
    EXPECT_EQ(std::count(names.begin(), names.end(), "no.such.symbol"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Heart.fill"), 0);
    ASSERT_EQ(names.size(), shapeSymbolNames().size()) << "every shape can be drawn here";
    EXPECT_EQ(names.front(), "app.fill");
    EXPECT_EQ(names.back(), "triangle.fill");
    EXPECT_TRUE(SymbolPicker::filteredSymbols({}).empty());

    auto clicks = kClickSymbols;
    std::sort(clicks.begin(), clicks.end());
    EXPECT_EQ(SymbolPicker::filteredSymbols(kClickSymbols), clicks);
    EXPECT_EQ(clicks.front(), "circle");
    EXPECT_EQ(clicks.back(), "viewfinder.circle");
}

TEST_F(FillAndSymbols, TheFilterKeepsNamesContainingItsTextCaseSensitively) {
    struct Case {
        const std::vector<std::string>* names;
        const char* filter;
        std::size_t shown;
    };
    const auto shapes = SymbolPicker::filteredSymbols(shapeSymbolNames());
    const auto clicks = SymbolPicker::filteredSymbols(kClickSymbols);
    for (const auto& c : {Case{&shapes, "", shapes.size()}, Case{&shapes, "fill", shapes.size()},
                          Case{&shapes, "Fill", 0}, Case{&shapes, "heart", 1}, Case{&clicks, "dotted", 3},
                          Case{&clicks, "DOTTED", 0}, Case{&clicks, "", 18}}) {
        SCOPED_TRACE(c.filter);
        SymbolPicker picker(*c.names, nullptr, nullptr);
        qtr::uitest::type(picker.filterField(), c.filter);
        EXPECT_EQ(picker.shownNames().size(), c.shown);
        for (const auto& name : picker.shownNames()) EXPECT_NE(name.find(c.filter), std::string::npos) << name;
    }
    SymbolPicker picker(clicks, nullptr, nullptr);
    qtr::uitest::type(picker.filterField(), "dotted");
    EXPECT_EQ(picker.shownNames(),
              (std::vector<std::string>{"circle.dotted", "circle.dotted.circle", "circle.dotted.circle.fill"}));
    picker.filterField()->clear();
    EXPECT_EQ(picker.shownNames(), clicks) << "an emptied filter shows all again, in order";
}

QPoint cellCentre(SymbolPicker& picker, const std::string& name) {
    const auto shown = picker.shownNames();
    const int row = int(std::find(shown.begin(), shown.end(), name) - shown.begin());
    return picker.grid()->visualRect(picker.grid()->model()->index(row, 0)).center();
}

TEST_F(FillAndSymbols, AClickHighlightsADoubleClickPicksEscapeCancels) {
    std::vector<std::string> picked;
    int cancels = 0;
    SymbolPicker picker(SymbolPicker::filteredSymbols(kClickSymbols), [&](const std::string& n) { picked.push_back(n); },
                        [&] { ++cancels; });
    picker.show();
    qtr::uitest::settle();
    EXPECT_FALSE(picker.selected()) << "no highlight without an initial selection";
    auto* viewport = picker.grid()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(picker, "circle.dashed"));
    EXPECT_EQ(picker.selected(), "circle.dashed");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(picker, "circle.fill"));
    EXPECT_EQ(picker.selected(), "circle.fill") << "the highlight moves";
    EXPECT_TRUE(picked.empty()) << "nothing is reported before a double click";
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cellCentre(picker, "circle.dotted"));
    EXPECT_EQ(picked, std::vector<std::string>{"circle.dotted"});
    EXPECT_EQ(cancels, 0);
    qtr::uitest::key(picker.filterField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(picked.size(), 1u);

    SymbolPicker quiet(SymbolPicker::filteredSymbols(kClickSymbols), nullptr, nullptr);  // no callbacks
    quiet.show();
    qtr::uitest::settle();
    QTest::mouseDClick(quiet.grid()->viewport(), Qt::LeftButton, {}, cellCentre(quiet, "circle"));
    qtr::uitest::key(quiet.filterField(), Qt::Key_Escape);
}

TEST_F(FillAndSymbols, TheGridDrawsOnlyTheSymbolsItShows) {
    std::vector<std::string> many;
    for (const auto& name : qtr::SymbolRegistry::shared().names()) many.push_back(name);
    SymbolPicker picker(SymbolPicker::filteredSymbols(many), nullptr, nullptr);
    picker.resize(480, 420);
    picker.show();
    qtr::uitest::settle();
    ASSERT_GT(picker.shownNames().size(), 60u);
    EXPECT_GT(picker.picturesDrawn(), 0);
    EXPECT_LT(picker.picturesDrawn(), int(picker.shownNames().size()) / 2);
}

// Fill editor -------------------------------------------------------------------------------

ColourURLGradientOrSymbol richFill() {
    ColourURLGradientOrSymbol f;
    f.contentType = CT::SFSymbol;
    f.colour = CodableColor(Color::sRGB(1, 0, 0, 1));
    f.colour2 = CodableColor(Color::sRGB(0, 0, 1, 1));
    f.url = "file:///tmp/picture.png";
    f.sfSymbol = "heart.fill";
    f.scale = 2.5;
    f.backgroundOffsetFromCenter = {3, 4};
    f.gradientAngle = 45;
    f.gradientFocus = 0.35;
    f.centerOverPerson = 9;
    return f;
}

struct EditorUnderTest {
    FillEditor editor{"Background", "help"};
    std::vector<ColourURLGradientOrSymbol> writes;
    explicit EditorUnderTest(std::int64_t options, const ColourURLGradientOrSymbol& fill = richFill()) {
        editor.setOptions(options);
        editor.setFill(fill);
        QObject::connect(&editor, &FillEditor::fillEdited,
                         [this](const ColourURLGradientOrSymbol& f) { writes.push_back(f); });
        editor.show();
        qtr::uitest::settle();
    }
};

TEST_F(FillAndSymbols, EveryMenuChoiceIsOneWriteChangingOnlyItsFields) {
    struct Case {
        const char* title;
        bool reset;  // the heading's context menu
        std::function<void(ColourURLGradientOrSymbol&)> expected;
    };
    const std::vector<Case> cases = {
        {"Single Color", false, [](auto& f) { f.contentType = CT::Colour; }},
        {"Gradient Color", false, [](auto& f) { f.contentType = CT::Gradient; }},
        {"Clear", false, [](auto& f) { f.contentType = CT::None; }},
        {"Reset Colour", true, [](auto& f) { f.colour.reset(), f.colour2.reset(); }},
        {"Reset Offset", true, [](auto& f) { f.backgroundOffsetFromCenter = {0, 0}; }},
        {"Reset Scale", true, [](auto& f) { f.scale = 1.0; }},
        {"Reset All", true,
         [](auto& f) {
             f.contentType = CT::None;
             f.colour.reset();
             f.colour2.reset();
             f.scale = 1.0;
             f.backgroundOffsetFromCenter = {0, 0};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EditorUnderTest t(fillfeatures::all);
        ASSERT_TRUE(c.reset ? t.editor.chooseReset(c.title) : t.editor.choose(c.title));
        auto expected = richFill();
        c.expected(expected);
        ASSERT_EQ(t.writes.size(), 1u);
        EXPECT_EQ(t.writes[0], expected);
    }
}

TEST_F(FillAndSymbols, SymbolOpensThePickerAndOnlyAPickWrites) {
    EditorUnderTest t(fillfeatures::all);
    ASSERT_TRUE(t.editor.choose("Symbol ..."));
    EXPECT_TRUE(t.writes.empty()) << "opening the picker writes nothing";
    auto* picker = t.editor.symbolPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->shownNames(), SymbolPicker::filteredSymbols(shapeSymbolNames()));
    EXPECT_FALSE(picker->selected());
    qtr::uitest::key(picker->filterField(), Qt::Key_Escape);
    EXPECT_FALSE(t.editor.symbolPopover()->isOpen());
    EXPECT_TRUE(t.writes.empty()) << "a cancel writes nothing";

    ASSERT_TRUE(t.editor.choose("Symbol ..."));
    picker = t.editor.symbolPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->filterField()->text().isEmpty()) << "a new opening starts with an empty filter";
    qtr::uitest::settle();
    // The pick closes the popover from inside the picker's own handler; the picker lives until
    // that handler has returned, and is gone after.
    QPointer<SymbolPicker> closedPicker(picker);
    QTest::mouseDClick(picker->grid()->viewport(), Qt::LeftButton, {}, cellCentre(*picker, "star.fill"));
    ASSERT_EQ(t.writes.size(), 1u);
    auto expected = richFill();
    expected.sfSymbol = "star.fill";
    EXPECT_EQ(t.writes[0], expected);
    EXPECT_FALSE(t.editor.symbolPopover()->isOpen());
    EXPECT_EQ(t.editor.symbolPicker(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closedPicker.isNull()) << "a closed picker is not kept";

    // From a colour fill: symbol and content type are written together.
    auto colour = richFill();
    colour.contentType = CT::Colour;
    EditorUnderTest u(fillfeatures::all, colour);
    ASSERT_TRUE(u.editor.choose("Symbol ..."));
    qtr::uitest::settle();
    QTest::mouseDClick(u.editor.symbolPicker()->grid()->viewport(), Qt::LeftButton, {},
                       cellCentre(*u.editor.symbolPicker(), "moon.fill"));
    ASSERT_EQ(u.writes.size(), 1u);
    EXPECT_EQ(u.writes[0].contentType, CT::SFSymbol);
    EXPECT_EQ(u.writes[0].sfSymbol, "moon.fill");
}

TEST_F(FillAndSymbols, GradientRowsFollowTheGradientType) {
    auto fill = richFill();
    fill.contentType = CT::Gradient;
    fill.gradientType = GT::Linear;
    EditorUnderTest t(fillfeatures::all, fill);
    EXPECT_TRUE(t.editor.primaryWell()->isVisible());
    EXPECT_TRUE(t.editor.secondaryWell()->isVisible());
    EXPECT_TRUE(t.editor.gradientTypeMenu()->isVisible());
    EXPECT_EQ(t.editor.gradientTypeMenu()->text(), "Linear");
    EXPECT_TRUE(t.editor.angleSlider()->isVisible());
    EXPECT_FALSE(t.editor.focusSlider()->isVisible());
    EXPECT_FALSE(t.editor.scaleSlider()->isVisible());
    EXPECT_EQ(t.editor.angleSlider()->options().units, QString::fromUtf8("°"));

    auto actions = t.editor.gradientTypeMenu()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    actions[1]->trigger();  // "Radial"
    ASSERT_EQ(t.writes.size(), 1u);
    EXPECT_EQ(t.writes[0].gradientType, GT::Radial);
    fill.gradientType = GT::Radial;
    EXPECT_EQ(t.writes[0], fill) << "only the type changes";
    EXPECT_EQ(t.editor.gradientTypeMenu()->text(), "Radial");
    EXPECT_FALSE(t.editor.angleSlider()->isVisible());
    EXPECT_TRUE(t.editor.focusSlider()->isVisible());
    EXPECT_TRUE(t.editor.scaleSlider()->isVisible());
}

TEST_F(FillAndSymbols, SlidersShowAndStoreInPercent) {
    auto fill = richFill();
    fill.contentType = CT::Gradient;
    fill.gradientType = GT::Radial;
    fill.scale = 1.0;
    EditorUnderTest t(fillfeatures::all, fill);
    EXPECT_DOUBLE_EQ(t.editor.focusSlider()->value(), 35);
    EXPECT_EQ(t.editor.focusSlider()->valueLabel()->text(), "35 %");
    EXPECT_DOUBLE_EQ(t.editor.scaleSlider()->value(), 100);

    t.editor.focusSlider()->slider()->setValue(8000);  // 80 (hundredths of the range)
    ASSERT_EQ(t.writes.size(), 1u);
    EXPECT_DOUBLE_EQ(t.writes[0].gradientFocus, 0.8);

    qtr::uitest::key(t.editor.scaleSlider()->slider(), Qt::Key_End);
    ASSERT_EQ(t.writes.size(), 2u);
    EXPECT_DOUBLE_EQ(t.writes[1].scale, 5.0);
    qtr::uitest::key(t.editor.scaleSlider()->slider(), Qt::Key_Home);
    ASSERT_EQ(t.writes.size(), 3u);
    EXPECT_DOUBLE_EQ(t.writes[2].scale, 0.1);

    // A drag is one write, when it ends.
    auto* slider = t.editor.focusSlider()->slider();
    const int before = int(t.writes.size());
    slider->setSliderDown(true);
    for (int v = 1000; v <= 6000; v += 500) slider->setValue(v);
    slider->setSliderDown(false);
    ASSERT_EQ(int(t.writes.size()), before + 1);
    EXPECT_DOUBLE_EQ(t.writes.back().gradientFocus, 0.6);
}

TEST_F(FillAndSymbols, OptionsDecideTheChoicesAndTheContentDecidesTheRows) {
    {
        EditorUnderTest t(0);
        EXPECT_EQ(t.editor.menuTitles(), (QStringList{"", "Clear"}));
        EXPECT_FALSE(t.editor.primaryWell()->isVisible());
        EXPECT_FALSE(t.editor.reticleButton()->isVisible());
        EXPECT_TRUE(t.editor.scaleSlider()->isVisible()) << "a symbol fill shows its scale whatever the options";
        EXPECT_EQ(t.editor.contentMenu()->text(), "Symbol");
    }
    {
        EditorUnderTest t(fillfeatures::colourOnly, ColourURLGradientOrSymbol());
        EXPECT_EQ(t.editor.menuTitles(), (QStringList{"Single Color", "", "Clear"}));
        EXPECT_EQ(t.editor.contentMenu()->text(), "None");
        EXPECT_FALSE(t.editor.primaryWell()->isVisible()) << "no well until a colour is chosen";
        t.editor.setFill(t.writes.empty() ? [] {
            ColourURLGradientOrSymbol f;
            f.contentType = CT::Colour;
            return f;
        }() : t.writes.back());
        EXPECT_TRUE(t.editor.primaryWell()->isVisible());
        EXPECT_FALSE(t.editor.secondaryWell()->isVisible());
    }
    {
        EditorUnderTest t(fillfeatures::all);
        EXPECT_EQ(t.editor.menuTitles(),
                  (QStringList{"Single Color", "Gradient Color", "Symbol ...", "Image ...", "", "Clear"}));
    }
    for (auto [type, url, symbol] : {std::tuple{CT::URL, std::optional<std::string>(), std::optional<std::string>()},
                                     std::tuple{CT::SFSymbol, std::optional<std::string>(), std::optional<std::string>("")}}) {
        ColourURLGradientOrSymbol f;
        f.contentType = type;
        f.url = url;
        f.sfSymbol = symbol;
        EditorUnderTest t(fillfeatures::all, f);
        EXPECT_EQ(t.editor.contentMenu()->text(), "None");
    }
}

TEST_F(FillAndSymbols, ACentringRequestAlwaysWritesANewValue) {
    EditorUnderTest t(fillfeatures::all);
    ASSERT_TRUE(t.editor.reticleButton()->isVisible());
    ASSERT_TRUE(t.editor.reticleButton()->isEnabled());
    // The first draw equals the current value: an equal write would ask for nothing.
    std::vector<std::int64_t> draws = {9, 9, 77};
    t.editor.setRandomSource([&] {
        const auto v = draws.front();
        if (draws.size() > 1) draws.erase(draws.begin());
        return v;
    });
    qtr::uitest::click(t.editor.reticleButton());
    ASSERT_EQ(t.writes.size(), 1u);
    EXPECT_EQ(t.writes[0].centerOverPerson, 77);
    auto expected = richFill();
    expected.centerOverPerson = 77;
    EXPECT_EQ(t.writes[0], expected);

    EditorUnderTest disabled(fillfeatures::all | fillfeatures::reticleDisabled);
    EXPECT_TRUE(disabled.editor.reticleButton()->isVisible());
    EXPECT_FALSE(disabled.editor.reticleButton()->isEnabled());
}

TEST_F(FillAndSymbols, AWellWritesTheChosenColourOnceAndACancelNothing) {
    auto fill = richFill();
    fill.contentType = CT::Colour;
    fill.colour.reset();
    EditorUnderTest t(fillfeatures::colourOnly, fill);
    QColor shown;
    bool alpha = true;
    t.editor.setColourChooser([&](const QColor& current, bool a) {
        shown = current;
        alpha = a;
        return QColor();  // cancelled
    });
    qtr::uitest::click(t.editor.primaryWell());
    EXPECT_EQ(shown.alpha(), 0) << "an absent colour shows transparent";
    EXPECT_FALSE(alpha) << "no opacity without the opacity choice";
    EXPECT_TRUE(t.writes.empty());
    t.editor.setColourChooser([](const QColor&, bool) { return QColor(255, 0, 255); });
    qtr::uitest::click(t.editor.primaryWell());
    ASSERT_EQ(t.writes.size(), 1u);
    ASSERT_TRUE(t.writes[0].colour);
    EXPECT_EQ(t.writes[0].colour->genericRGBColor().components, (std::vector<double>{1, 0, 1, 1}));
    fill.colour = t.writes[0].colour;
    EXPECT_EQ(t.writes[0], fill);
}

TEST_F(FillAndSymbols, AnImageThatIsNoPictureIsStoredAsChosenAndReported) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words");
    file.close();
    EditorUnderTest t(fillfeatures::all, ColourURLGradientOrSymbol());
    t.editor.setImageChooser([&] { return std::optional<QUrl>(QUrl::fromLocalFile(text)); });
    ASSERT_TRUE(t.editor.choose("Image ..."));
    ASSERT_EQ(t.writes.size(), 1u);
    EXPECT_EQ(t.writes[0].contentType, CT::URL);
    EXPECT_EQ(t.writes[0].url, QUrl::fromLocalFile(text).toString().toStdString());
    EXPECT_TRUE(t.editor.problem().contains("is not an image")) << t.editor.problem().toStdString();

    auto gone = t.writes[0];
    gone.url = QUrl::fromLocalFile(dir.filePath("gone.png")).toString().toStdString();
    t.editor.setFill(gone);
    EXPECT_TRUE(t.editor.problem().contains("cannot be found"));
    t.editor.setImageChooser([] { return std::optional<QUrl>(); });
    ASSERT_TRUE(t.editor.choose("Image ..."));
    EXPECT_EQ(t.writes.size(), 1u) << "a cancelled open panel writes nothing";
}

}  // namespace
}  // namespace dovovo
