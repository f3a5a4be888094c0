#include <gtest/gtest.h>

#include <filesystem>

#include <QMenu>
#include <QTemporaryDir>

#include "Dovovo6/Views/Properties/KeypressLayerProperties.h"
#include "Dovovo6/Views/Properties/ColorWell.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {
namespace {

using namespace paneltest;

class KeypressPanel : public viewtest::PreferencesTest {
protected:
    static PresetLayer keys(std::initializer_list<std::pair<const std::string, std::string>> extra = {}) {
        auto state = keypress::newKeypressState();
        for (const auto& [k, v] : extra) state.setParameter(k, v);
        return makeLayer(state, 0, "Keys");
    }
    static void selectLayer(StoreFixture& f, std::size_t i) {
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::Select{f.layer(i)}));
        f.undo->removeAllActions();
    }
    std::unique_ptr<KeypressLayerProperties> panel(StoreFixture& f, bool readable = true,
                                                   QStringList fonts = {"DejaVu Sans", "DejaVu Serif"}) {
        auto p = std::make_unique<KeypressLayerProperties>(
            *f.store, prefs, f.layer().id,
            KeypressLayerProperties::Environment{[readable] { return readable; }, [fonts] { return fonts; }});
        p->show();
        qtr::uitest::settle();
        return p;
    }
    // A click on the box itself (a check box takes clicks on its box and its text only).
    static void clickBox(QCheckBox* box) { qtr::uitest::click(box, QPoint(6, box->height() / 2)); }
    // Opens the well's dialog and accepts `colour` there (an invalid colour: cancels).
    static void pick(ColorWell* well, const QColor& colour) {
        qtr::uitest::click(well);
        ASSERT_NE(well->dialog(), nullptr);
        if (colour.isValid()) {
            well->dialog()->setCurrentColor(colour);
            well->dialog()->accept();
        } else {
            well->dialog()->reject();
        }
        qtr::uitest::settle();
    }
    static QAction* item(QToolButton* menu, const QString& title) {
        for (auto* a : menu->menu()->actions())
            if (a->text() == title) return a;
        return nullptr;
    }
};

TEST_F(KeypressPanel, TheProjectionReadsOnlyExactForms) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> params;
        std::function<void(const TextTypeProjection&)> check;
    };
    const std::vector<Case> cases = {
        {"TRUE in capitals", {{"keypressComposeOntoCanvas", "TRUE"}, {"keypressEmitCaptionFile", "yes"}},
         [](const auto& p) {
             EXPECT_FALSE(p.textComposeOntoMovie);
             EXPECT_FALSE(p.textCreateCaptions);
         }},
        {"exact true", {{"keypressComposeOntoCanvas", "true"}, {"keypressEmitCaptionFile", "true"}},
         [](const auto& p) {
             EXPECT_TRUE(p.textComposeOntoMovie);
             EXPECT_TRUE(p.textCreateCaptions);
         }},
        {"display name of a style", {{"textRenderType", "Stroked"}},
         [](const auto& p) { EXPECT_EQ(p.textType, TextRenderType::filled); }},
        {"raw style", {{"textRenderType", "both"}}, [](const auto& p) { EXPECT_EQ(p.textType, TextRenderType::both); }},
        {"letters for a width", {{"textStrokeWidth", "wide"}}, [](const auto& p) { EXPECT_EQ(p.textStrokeWidth, 0); }},
        {"a width", {{"textStrokeWidth", "12.5"}}, [](const auto& p) { EXPECT_EQ(p.textStrokeWidth, 12.5); }},
        {"options abc", {{"textRenderOptions", "abc"}}, [](const auto& p) { EXPECT_EQ(p.textOptions.rawValue, 0); }},
        {"options 5", {{"textRenderOptions", "5"}}, [](const auto& p) { EXPECT_EQ(p.textOptions.rawValue, 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = keys();
        for (const auto& [k, v] : c.params) layer.specification.mutableState().setParameter(k, v);
        StoreFixture f({layer});
        selectLayer(f, 0);
        auto p = TextTypeProjection::make(f.store->getState(), *f.store);
        ASSERT_TRUE(p);
        c.check(*p);
    }
}

TEST_F(KeypressPanel, AnyLayerTypeGivesTheDefaultsAndNoSelectionGivesNothing) {
    QTemporaryDir pictures;
    const QString picture = pictures.filePath("x.png");
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    StoreFixture f({makeLayer(image::makeImageSpecification(QUrl::fromLocalFile(picture)).state(), 0, "Image"),
                    keys()});
    EXPECT_FALSE(TextTypeProjection::make(f.store->getState(), *f.store)) << "no selected layer";
    selectLayer(f, 0);
    auto p = TextTypeProjection::make(f.store->getState(), *f.store);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->textFontName, "Helvetica");
    EXPECT_EQ(p->textFontSize, 120);
    EXPECT_FALSE(p->textComposeOntoMovie);
    EXPECT_FALSE(p->textCreateCaptions);
    EXPECT_TRUE(p->textStrokeColor.components == Color::white().components);
    EXPECT_TRUE(p->textFillColor.components == Color::white().components);
    EXPECT_EQ(p->textStrokeWidth, 0);
    EXPECT_EQ(p->textType, TextRenderType::filled);
    EXPECT_EQ(p->textOptions.rawValue, 0);
    EXPECT_EQ(p->store, f.store.get());

    // A change outside the selected layer leaves the projection equal; one inside does not.
    const auto before = *p;
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(1),
                                               PresetLayerAction::ExternalSpecReducer{
                                                   "x", [](InputSpecification& spec) {
                                                       spec.modifyState([](auto& s) { s.setParameter("textFontName", "Z"); });
                                                   }}));
    EXPECT_EQ(*TextTypeProjection::make(f.store->getState(), *f.store), before);
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(0),
                                               PresetLayerAction::ExternalSpecReducer{
                                                   "x", [](InputSpecification& spec) {
                                                       spec.modifyState([](auto& s) { s.setParameter("textFillColor", "x"); s.setParameter("textStrokeWidth", "1"); });
                                                   }}));
    EXPECT_FALSE(*TextTypeProjection::make(f.store->getState(), *f.store) == before);
}

TEST_F(KeypressPanel, TogglesWriteExactFormsAsNamedStepsOnlyWhenChanged) {
    StoreFixture f({keys({{"keypressComposeOntoCanvas", "true"}, {"keypressEmitCaptionFile", "false"}})});
    auto p = panel(f);
    EXPECT_TRUE(p->composeToggle()->isChecked());
    EXPECT_FALSE(p->captionsToggle()->isChecked());
    clickBox(p->composeToggle());
    EXPECT_EQ(f.layer().state().parameter("keypressComposeOntoCanvas"), "false");
    EXPECT_EQ(f.undo->undoActionName(), "Change Compose Onto Canvas");
    clickBox(p->captionsToggle());
    EXPECT_EQ(f.layer().state().parameter("keypressEmitCaptionFile"), "true");
    EXPECT_EQ(f.undo->undoActionName(), "Emit Captions");
    EXPECT_EQ(f.undo->undoCount(), 2u);
    f.undo->undo();
    ASSERT_TRUE(pumpUntil([&] { return !p->captionsToggle()->isChecked(); }));
}

TEST_F(KeypressPanel, TheNoteShowsOnlyWhenTheLayerNeedsKeysThatCannotBeRead) {
    StoreFixture f({keys({{"keypressComposeOntoCanvas", "false"}, {"keypressEmitCaptionFile", "false"}})});
    auto unreadable = panel(f, false);
    EXPECT_FALSE(unreadable->keypressNote()->isVisible()) << "both off: no note";
    clickBox(unreadable->captionsToggle());
    ASSERT_TRUE(pumpUntil([&] { return unreadable->keypressNote()->isVisible(); }));
    auto readable = panel(f, true);
    EXPECT_FALSE(readable->keypressNote()->isVisible());
}

TEST_F(KeypressPanel, OnAWaylandSessionTheNoteSaysTheSessionGivesNoKeys) {
    StoreFixture f({keys({{"keypressComposeOntoCanvas", "true"}})});
    // Readable as far as the permission goes: the session is what keeps the keys away.
    KeypressLayerProperties p(*f.store, prefs, f.layer().id,
                              KeypressLayerProperties::Environment{[] { return true; }, [] { return QStringList{"DejaVu Sans"}; },
                                                                   [] { return true; }});
    p.show();
    qtr::uitest::settle();
    ASSERT_TRUE(pumpUntil([&] { return p.keypressNote()->isVisible(); }));
    EXPECT_TRUE(p.keypressNote()->text().contains("Wayland session")) << p.keypressNote()->text().toStdString();
    EXPECT_FALSE(panel(f, true)->keypressNote()->text().contains("Wayland"));
}

// Where the options button draws its title: the pixels that change when the title is taken
// away (the frame and the menu's arrow stay).
std::vector<std::vector<bool>> titleInk(QToolButton* button) {
    const QString title = button->text();
    const QImage with = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    button->setText(" ");
    const QImage without = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    button->setText(title);
    std::vector<std::vector<bool>> ink(static_cast<std::size_t>(with.width()), std::vector<bool>(static_cast<std::size_t>(with.height())));
    for (int x = 0; x < with.width(); ++x)
        for (int y = 0; y < with.height(); ++y) {
            const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
            ink[x][y] = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 150;
        }
    return ink;
}

// A title longer than the row's room is drawn from its start, ending in "…", not cut at both
// ends: its first letters look as they do when the button has room for all of it. Its text
// and its tooltip stay the whole title.
TEST_F(KeypressPanel, ALongOptionsTitleShowsItsStart) {
    StoreFixture f({keys({{"textRenderOptions", "31"}})});
    auto p = panel(f);
    auto* button = p->optionsMenu();
    const QString whole = "Ignore Dupes, Force Uppercase, Single Char, Wordy Modifiers, Always Show Modifiers";
    EXPECT_EQ(button->text(), whole);
    EXPECT_EQ(button->toolTip(), whole);
    auto drawnAt = [&](int panelWidth) {
        p->setFixedWidth(panelWidth);
        qtr::uitest::settle();
        return titleInk(button);
    };
    const auto narrow = drawnAt(260);
    ASSERT_LT(button->width(), button->sizeHint().width()) << "the title fits at 260 px";
    const auto wide = drawnAt(1400);
    ASSERT_GE(button->width(), button->sizeHint().width()) << "the title does not fit at 1400 px";
    auto firstInk = [](const std::vector<std::vector<bool>>& ink) {
        for (std::size_t x = 0; x < ink.size(); ++x)
            for (bool on : ink[x])
                if (on) return x;
        return ink.size();
    };
    const std::size_t a = firstInk(narrow), b = firstInk(wide);
    ASSERT_LT(a, narrow.size());
    ASSERT_LT(b, wide.size());
    // The first letters ("Ignore"): the same pixels in both, give or take the pixel the
    // centring of a whole and a shortened title can differ by.
    const std::size_t span = 30;
    ASSERT_LE(a + span, narrow.size());
    ASSERT_LE(b + span + 1, wide.size());
    auto near = [](const std::vector<std::vector<bool>>& ink, std::size_t x, std::size_t y) {
        for (std::size_t at : {x - 1, x, x + 1})
            if (at < ink.size() && y < ink[at].size() && ink[at][y]) return true;
        return false;
    };
    int same = 0, inked = 0;
    for (std::size_t dx = 0; dx < span; ++dx)
        for (std::size_t y = 0; y < narrow[a + dx].size() && y < wide[b + dx].size(); ++y) {
            if (!narrow[a + dx][y] && !wide[b + dx][y]) continue;
            ++inked;
            same += narrow[a + dx][y] ? near(wide, b + dx, y) : near(narrow, a + dx, y);
        }
    ASSERT_GT(inked, 20);
    EXPECT_GT(same, inked * 8 / 10) << same << " of " << inked << " pixels of the title's start agree";
}

// A short title with the room it asks for is drawn whole, as a plain menu button of that
// size draws it ("None" was cut to "No…").
TEST_F(KeypressPanel, AShortOptionsTitleIsDrawnWhole) {
    for (const char* options : {"0", "1"}) {
        StoreFixture f({keys({{"textRenderOptions", options}})});
        auto p = panel(f);
        p->setFixedWidth(260);
        qtr::uitest::settle();
        auto* button = p->optionsMenu();
        ASSERT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        QToolButton plain;
        plain.setPopupMode(QToolButton::InstantPopup);
        plain.setMenu(new QMenu(&plain));
        plain.setText(button->text());
        plain.setFont(button->font());
        plain.resize(button->size());
        EXPECT_TRUE(titleInk(button) == titleInk(&plain)) << button->text().toStdString();
    }
}

// At the side panel's opening width the "Stroke Width" slider keeps a usable track beside
// its heading and value, as long as the "Text Padding" one, and its colour wells stay inside
// the panel.
TEST_F(KeypressPanel, TheStrokeWidthSliderKeepsItsLengthInTheSidePanel) {
    StoreFixture f({keys()});
    auto p = panel(f);
    p->setFixedWidth(260);
    qtr::uitest::settle();
    auto* stroke = p->strokeWidthSlider()->slider();
    auto* padding = p->paddingSlider()->slider();
    ASSERT_TRUE(stroke && padding);
    const int length = stroke->width();
    EXPECT_GE(length, 80) << "the slider is squeezed to " << length << " px";
    EXPECT_GE(length, padding->width() - 10) << "padding's track is " << padding->width() << " px";
    for (auto* well : {p->strokeColourWell(), p->fillColourWell()}) {
        const QRect r(well->mapTo(p.get(), QPoint(0, 0)), well->size());
        EXPECT_TRUE(p->rect().contains(r)) << well->toolTip().toStdString();
    }
}

TEST_F(KeypressPanel, OptionBitsAreWrittenOneAtATime) {
    StoreFixture f({keys({{"textRenderOptions", "5"}})});
    auto p = panel(f);
    EXPECT_EQ(p->optionsMenu()->text(), "Ignore Dupes, Single Char");
    EXPECT_TRUE(item(p->optionsMenu(), "Ignore Duplicates")->isChecked());
    EXPECT_TRUE(item(p->optionsMenu(), "Restrict to Single Char")->isChecked());
    EXPECT_FALSE(item(p->optionsMenu(), "Force Uppercase")->isChecked());

    // Another writer changes the set meanwhile: the toggle changes its bit of the set as
    // stored then, never the whole set as shown.
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(),
                                               PresetLayerAction::ExternalSpecReducer{
                                                   "x", [](InputSpecification& spec) {
                                                       spec.modifyState([](auto& s) { s.setParameter("textRenderOptions", "21"); });
                                                   }}));
    item(p->optionsMenu(), "Force Uppercase")->trigger();
    EXPECT_EQ(f.layer().state().parameter("textRenderOptions"), "23");
    EXPECT_EQ(f.undo->undoActionName(), "Force Uppercase");
    ASSERT_TRUE(pumpUntil([&] { return p->optionsMenu()->text() == "Ignore Dupes, Force Uppercase, Single Char, Always Show Modifiers"; }));
    item(p->optionsMenu(), "Ignore Duplicates")->trigger();
    EXPECT_EQ(f.layer().state().parameter("textRenderOptions"), "22");
    EXPECT_EQ(f.undo->undoActionName(), "Ignore Duplicates");

    StoreFixture empty({keys()});
    auto q = panel(empty);
    EXPECT_EQ(q->optionsMenu()->text(), "None");
}

TEST_F(KeypressPanel, FontAndStyleChoicesAlwaysWrite) {
    StoreFixture f({keys({{"textFontName", "DejaVu Serif"}, {"textRenderType", "stroked"}})});
    auto p = panel(f, true, {"DejaVu Sans", "DejaVu Serif", "Gone Font"});
    EXPECT_EQ(p->fontMenu()->text(), "DejaVu Serif");
    EXPECT_EQ(p->styleMenu()->text(), "Stroked");
    p->buildFontMenu();
    const auto fonts = p->fontMenu()->menu()->actions();
    ASSERT_EQ(fonts.size(), 3);
    EXPECT_EQ(fonts[2]->text(), "Gone Font") << "the families as given, in order";
    EXPECT_EQ(fonts[0]->font().family(), "DejaVu Sans");
    EXPECT_EQ(fonts[0]->font().pointSize(), 12);
    fonts[1]->trigger();  // the font shown
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Font");
    fonts[0]->trigger();
    EXPECT_EQ(f.layer().state().parameter("textFontName"), "DejaVu Sans");
    item(p->styleMenu(), "Stroked")->trigger();  // the style shown
    EXPECT_EQ(f.undo->undoCount(), 3u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Text Mode");
    item(p->styleMenu(), "Both")->trigger();
    EXPECT_EQ(f.layer().state().parameter("textRenderType"), "both");
    ASSERT_TRUE(pumpUntil([&] { return p->styleMenu()->text() == "Both"; }));

    // A font no longer installed is kept and shown.
    StoreFixture g({keys({{"textFontName", "Font That Went Away"}})});
    auto q = panel(g);
    EXPECT_EQ(q->fontMenu()->text(), "Font That Went Away");
}

TEST_F(KeypressPanel, StrokeWidthPaddingAndColoursStoreTheirForms) {
    StoreFixture f({keys({{"textFontPaddingPercent", "0.45"}})});
    auto p = panel(f);
    EXPECT_NEAR(p->paddingSlider()->value(), 45, 1e-9);
    p->paddingSlider()->binding().setValue(60);
    EXPECT_EQ(f.layer().state().parameter("textFontPaddingPercent"), "0.6");
    EXPECT_EQ(f.undo->undoActionName(), "Change Padding");

    p->strokeWidthSlider()->binding().setValue(2);
    EXPECT_EQ(f.layer().state().parameter("textStrokeWidth"), "2.0");
    EXPECT_EQ(f.undo->undoActionName(), "Change Stroke Width");
    p->strokeWidthSlider()->binding().setValue(12.5);
    EXPECT_EQ(f.layer().state().parameter("textStrokeWidth"), "12.5");

    const auto steps = f.undo->undoCount();
    pick(p->fillColourWell(), QColor(255, 0, 255));
    EXPECT_EQ(f.undo->undoActionName(), "Change Fill Color");
    EXPECT_EQ(keypress::textFillColor(f.layer().state()).components, (std::vector<double>{1, 0, 1, 1}));
    pick(p->strokeColourWell(), QColor(0, 0, 255, 128));
    EXPECT_EQ(f.undo->undoActionName(), "Change Stroke Color");
    EXPECT_NEAR(keypress::textStrokeColor(f.layer().state()).components.at(3), 128 / 255.0, 1e-6) << "with opacity";
    EXPECT_EQ(f.undo->undoCount(), steps + 2);
    pick(p->fillColourWell(), QColor());
    EXPECT_EQ(f.undo->undoCount(), steps + 2) << "a cancel writes nothing";
}

TEST_F(KeypressPanel, ALayerGoneShowsTheFallbacksAndEditsNothing) {
    StoreFixture f({keys({{"keypressComposeOntoCanvas", "false"}, {"textFontName", "DejaVu Serif"}})});
    auto p = panel(f);
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    f.undo->removeAllActions();
    ASSERT_TRUE(pumpUntil([&] { return p->fontMenu()->text() == "SF Pro"; }));
    EXPECT_TRUE(p->composeToggle()->isChecked());
    EXPECT_TRUE(p->captionsToggle()->isChecked());
    EXPECT_EQ(p->optionsMenu()->text(), "None");
    EXPECT_NEAR(p->paddingSlider()->value(), 30, 1e-9);
    clickBox(p->composeToggle());
    item(p->styleMenu(), "Both")->trigger();
    p->buildFontMenu();
    p->fontMenu()->menu()->actions()[0]->trigger();
    p->paddingSlider()->binding().setValue(50);
    EXPECT_FALSE(f.undo->canUndo());
}

}  // namespace
}  // namespace dovovo
