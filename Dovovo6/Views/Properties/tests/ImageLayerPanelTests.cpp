#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Views/Properties/ImageLayerPropertiesView.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"

namespace dovovo {
namespace {

using namespace paneltest;

class ImagePanel : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        QImage card(40, 20, QImage::Format_ARGB32);
        card.fill(Qt::red);
        ASSERT_TRUE(card.save(dir.filePath("logo.png")));
        QFile text(dir.filePath("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }
    QUrl file(const char* name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    QTemporaryDir dir;
    std::optional<QUrl> next;
    ImageLayerPropertiesView::Chooser chooser() {
        return [this](QWidget*) { return next; };
    }
};

TEST_F(ImagePanel, AChosenImageIsOneStepAndUndoShowsThePreviousNameAgain) {
    StoreFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Card")});
    ImageLayerPropertiesView view(*f.store, f.layer().id, chooser());
    view.show();
    EXPECT_EQ(view.fileName()->text(), "None");
    next = std::nullopt;
    view.chooseButton()->click();
    EXPECT_EQ(f.undo->undoCount(), 0u) << "cancelled: nothing stored";
    next = file("logo.png");
    view.chooseButton()->click();
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Image");
    ASSERT_TRUE(pumpUntil([&] { return view.fileName()->text() == "logo.png"; }));
    EXPECT_FALSE(view.problem()->isVisible());
    EXPECT_EQ(image::url(f.layer().state())->toLocalFile(), dir.filePath("logo.png")) << "the absolute path";
    f.undo->undo();
    EXPECT_TRUE(pumpUntil([&] { return view.fileName()->text() == "None"; }));
}

TEST_F(ImagePanel, AFileThatIsNoImageIsStoredAndTheUserIsTold) {
    StoreFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Card")});
    ImageLayerPropertiesView view(*f.store, f.layer().id, chooser());
    view.show();
    next = file("notes.txt");
    view.chooseButton()->click();
    EXPECT_EQ(f.undo->undoActionName(), "Change Image");
    ASSERT_TRUE(image::url(f.layer().state()));
    EXPECT_TRUE(view.problem()->isVisible());
    EXPECT_TRUE(view.problem()->text().contains("notes.txt"));
    next = file("logo.png");
    view.chooseButton()->click();
    EXPECT_FALSE(view.problem()->isVisible());
}

TEST_F(ImagePanel, ALayerDeletedEmptiesThePanelAndAChoiceSendsNothing) {
    StoreFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Card")});
    ImageLayerPropertiesView view(*f.store, f.layer().id, chooser());
    view.show();
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    f.undo->removeAllActions();
    ASSERT_TRUE(pumpUntil([&] { return !view.chooseButton()->isVisible(); }));
    EXPECT_FALSE(view.chooseImage(file("logo.png")));
    EXPECT_EQ(f.undo->undoCount(), 0u);
}

}  // namespace
}  // namespace dovovo
