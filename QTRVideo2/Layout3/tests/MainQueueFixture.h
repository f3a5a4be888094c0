// Runs "main executor" work on a hand-pumped queue for the duration of a test.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr::testing {

class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { setMainQueue(main); }
    void TearDown() override {
        main->runUntilIdle();
        setMainQueue(nullptr);
    }
    // Runs `work` as a job of the main executor and pumps until idle.
    template <class F>
    void onMain(F&& work) {
        main->post(std::forward<F>(work));
        main->runUntilIdle();
    }

    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
};

}  // namespace qtr::testing
