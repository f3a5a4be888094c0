// Every test of this folder runs on an X server of its own, which $DISPLAY names from the
// start of the run: they write what a window manager writes (_NET_ACTIVE_WINDOW, WM_STATE,
// the compositing manager's selection) and read it back, which a manager running on the
// shared test display (QTR_TEST_WM) would overwrite, and windows the tests sharing that
// display draw would count as changes of its screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/screencapture/tests/PrivateXServer.h"

namespace {

class PrivateDisplay final : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<qtr::testing::PrivateXServer>("640x480x24");
        ASSERT_FALSE(server_->display().empty()) << "no private X server";
        setenv("DISPLAY", server_->display().c_str(), 1);
    }
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<qtr::testing::PrivateXServer> server_;
};

[[maybe_unused]] ::testing::Environment* const privateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

}  // namespace
