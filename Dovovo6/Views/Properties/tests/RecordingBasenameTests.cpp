#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <QTemporaryDir>

#include "Dovovo6/Recording/V6Filenaming.h"
#include "Dovovo6/Views/Properties/RecordingBasenameView.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

class BaseName : public viewtest::PreferencesTest {};

TEST_F(BaseName, EveryEditIsStoredAsTypedAndTheNoteShowsOnlyForTheEmptyText) {
    RecordingBasenameView view(prefs, true);
    view.show();
    EXPECT_EQ(view.field()->text(), "Recording");
    EXPECT_FALSE(view.emptyNote()->isVisible());
    EXPECT_LE(view.field()->maximumWidth(), 300);
    std::vector<std::string> written;
    auto sub = prefs.publisher(prefs.recordingBaseFilenameRecord()).sink([&](const std::string& v) { written.push_back(v); });
    view.field()->selectAll();
    qtr::uitest::key(view.field(), Qt::Key_Backspace);
    EXPECT_EQ(prefs.recordingBaseFilename(), "");
    qtr::uitest::settle();
    EXPECT_TRUE(view.emptyNote()->isVisible());
    qtr::uitest::type(view.field(), "Demo");
    EXPECT_EQ(written, (std::vector<std::string>{"", "D", "De", "Dem", "Demo"}));
    qtr::uitest::type(view.field(), " ");
    qtr::uitest::settle();
    EXPECT_EQ(prefs.recordingBaseFilename(), "Demo ") << "stored exactly as typed";
    EXPECT_FALSE(view.emptyNote()->isVisible());
    sub.cancel();
}

TEST(BaseNameRecording, NamesThatWouldLeaveTheFolderStillRecordInsideIt) {
    QTemporaryDir folder;
    const std::filesystem::path root(folder.path().toStdString());
    for (const std::string base : {"../escape", "a/b", "..", "/etc/passwd", "Take 1"}) {
        const std::filesystem::path path(V6Filenaming::uniqueRecordingPath(root.string(), base, "mov"));
        EXPECT_EQ(path.parent_path(), root) << base;
        EXPECT_NE(path.filename().string().find(".mov"), std::string::npos) << base;
    }
    EXPECT_EQ(std::filesystem::path(V6Filenaming::uniqueRecordingPath(root.string(), "a/b", "mov")).filename(),
              "Recording.mov");
}

}  // namespace
}  // namespace dovovo
