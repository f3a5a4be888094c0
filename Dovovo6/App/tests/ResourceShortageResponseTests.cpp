// A shortage of memory during a take: the take is stopped, and the person is told what the
// stop kept, never that a take was kept when nothing was.
#include <gtest/gtest.h>

#include "Dovovo6/App/ResourceShortageResponse.h"
#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "QTRShared2/Runtime/ResourceShortage.h"

namespace dovovo {
namespace {

using testing::ShellTest;

TEST_F(ShellTest, AShortageStopsTheTakeAndSaysWhatWasKept) {
    ASSERT_TRUE(qtr::ResourceShortage::install(std::size_t{8} << 20));
    qtr::UserDefaults::standard().set("showCountdownTimer", false);
    ResourceShortageResponse response(*delegate, context);
    std::vector<Dovovo6UserVisibleError> told;
    auto listening = context.applicationErrors.sink([&told](const Dovovo6UserVisibleError& e) { told.push_back(e); });
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept);
        told.clear();
        addPreset("P");
        auto renderer = installRenderer();
        renderer->moviePath = dir.path().toStdString() + "/Take.mp4";
        renderer->keepsNothing = !kept;
        delegate->startRecording();
        ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::recording; }));
        // A shortage met by some thread: the reserve is given back, and the main thread hears.
        ASSERT_TRUE(qtr::ResourceShortage::giveBackReserve(qtr::ResourceShortage::Kind::memory));
        qtr::ResourceShortage::deliverPending();
        ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
        EXPECT_EQ(renderer->events.back(), "stopRecording done");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].context, "The recording was stopped: the recorder ran out of memory");
        if (kept) {
            EXPECT_EQ(told[0].error.rfind("What was recorded so far was kept in " + *renderer->moviePath + ". ", 0), 0u)
                << told[0].error;
        } else {
            EXPECT_EQ(told[0].error.rfind("Nothing of the recording was kept. ", 0), 0u) << told[0].error;
        }
        // Nothing records: the reserve is held again.
        ASSERT_TRUE(waitFor([] { return qtr::ResourceShortage::reserveHeld(); }));
    }
}

}  // namespace
}  // namespace dovovo
