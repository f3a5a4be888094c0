// Runs "main executor" work on a hand-pumped queue for the duration of a test.
#pragma once

#include <chrono>
#include <exception>
#include <memory>

#include <gtest/gtest.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"

namespace qtr::testing {

// Starts `task` on the main executor and pumps it (on this thread) until the task ends;
// rethrows what the task threw.
inline void runOnMain(TestMainQueue& main, Task<void> task) {
    bool done = false;
    std::exception_ptr error;
    auto capture = [](Task<void> t, bool& finished, std::exception_ptr& failure) -> Task<void> {
        try {
            co_await t;
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    spawn(main, capture(std::move(task), done, error));
    main.runUntil([&] { return done; }, std::chrono::seconds(10));
    main.runUntilIdle();
    if (!done) ADD_FAILURE() << "the task did not finish";
    if (error) std::rethrow_exception(error);
}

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
    void await(Task<void> task) { runOnMain(*main, std::move(task)); }

    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
};

}  // namespace qtr::testing
