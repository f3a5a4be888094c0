// The web view store over the real web engine: page messages to "qtr" arrive in order and
// unchanged, the store announces the view's changes and reads the new values, navigation
// events are printed, and the view widget shows the store's own view and hands it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "QTRShared2Web/WebView.h"
#include "QTRShared2Web/WebViewStore.h"

// Under the address checker: the packaged web engine frees some of its own objects (its
// page's contents, on teardown) with a sized delete of another type, inside the library
// itself; that one check is off for this binary, whose own code is the store and the view.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace qtr {
namespace {

// One application for the binary. The test runs as root in a container without a GPU:
// the engine's sandbox cannot start for root and its GPU process has nothing to use, so
// both are switched off here, for the tests only.
QApplication& webApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "qtr-web-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds (checked after every event batch), at most `ms`.
bool runUntil(const std::function<bool()>& done, int ms = 60000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll, limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return done();
}

class WebViewStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        webApp();
        store = std::make_unique<WebViewStore>();
        QObject::connect(store->webView(), &QWebEngineView::loadFinished, [this](bool ok) {
            ++loads;
            lastLoadOk = ok;
        });
    }
    void TearDown() override { store.reset(); }

    std::unique_ptr<WebViewStore> store;
    int loads = 0;
    bool lastLoadOk = false;
};

TEST_F(WebViewStoreTest, MessagesPostedToQtrArriveInOrderAndUnchanged) {
    std::vector<QVariant> bodies;
    auto sub = store->messages().sink([&](const QVariant& body) { bodies.push_back(body); });
    ::testing::internal::CaptureStdout();
    store->webView()->setHtml(QStringLiteral(R"(<html><body><script>
        window.webkit.messageHandlers.qtr.postMessage({"n": 1, "text": "first"});
        window.webkit.messageHandlers.qtr.postMessage({"n": 2, "list": [1, 2]});
        </script></body></html>)"));
    const bool arrived = runUntil([&] { return bodies.size() >= 2; });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived) << out;
    ASSERT_EQ(bodies.size(), 2u);
    const auto first = bodies[0].toMap();
    EXPECT_EQ(first.value("n").toInt(), 1);
    EXPECT_EQ(first.value("text").toString(), "first");
    const auto second = bodies[1].toMap();
    EXPECT_EQ(second.value("n").toInt(), 2);
    EXPECT_EQ(second.value("list").toList().size(), 2);
    EXPECT_NE(out.find("Got msg from page: {\"n\":1,\"text\":\"first\"}\n"), std::string::npos) << out;
    EXPECT_LT(out.find("\"first\""), out.find("\"list\""));
}

// What a watcher of the store reads at each announcement while a page loads.
TEST_F(WebViewStoreTest, AWatcherHearsOfLoadingProgressAndTitleAndReadsTheNewValues) {
    struct Seen {
        bool loading;
        double progress;
        QString title;
    };
    std::vector<Seen> seen;
    QObject::connect(store.get(), &WebViewStore::objectWillChange, [&] {
        seen.push_back({store->isLoading(), store->estimatedProgress(), store->title()});
    });
    ::testing::internal::CaptureStdout();
    store->webView()->setHtml(QStringLiteral("<html><head><title>Hello page</title></head><body>x</body></html>"));
    const bool finished = runUntil([&] { return loads > 0 && store->title() == "Hello page"; });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << out;
    EXPECT_TRUE(lastLoadOk);
    EXPECT_FALSE(store->isLoading());
    EXPECT_DOUBLE_EQ(store->estimatedProgress(), 1.0);
    ASSERT_FALSE(seen.empty());
    bool sawLoading = false, sawTitle = false;
    for (const auto& s : seen) {
        sawLoading = sawLoading || s.loading;
        sawTitle = sawTitle || s.title == "Hello page";
        EXPECT_GE(s.progress, 0.0);
        EXPECT_LE(s.progress, 1.0);
    }
    EXPECT_TRUE(sawLoading);
    EXPECT_TRUE(sawTitle);
    EXPECT_NE(out.find("Start nav: "), std::string::npos) << out;
    EXPECT_FALSE(store->canGoBack());
}

TEST_F(WebViewStoreTest, AFailedNavigationIsPrintedAndNothingElseHappens) {
    std::vector<QVariant> bodies;
    auto sub = store->messages().sink([&](const QVariant& body) { bodies.push_back(body); });
    ::testing::internal::CaptureStdout();
    store->webView()->load(QUrl(QStringLiteral("http://127.0.0.1:1/nothing-listens")));
    const bool finished = runUntil([&] { return loads > 0; });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << out;
    EXPECT_FALSE(lastLoadOk);
    EXPECT_NE(out.find("Start nav: http://127.0.0.1:1/nothing-listens"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed nav: http://127.0.0.1:1/nothing-listens, error: "), std::string::npos) << out;
    EXPECT_TRUE(bodies.empty());
    EXPECT_FALSE(store->isLoading());
}

TEST_F(WebViewStoreTest, TheViewShowsTheStoresOwnWebViewAndHandsItBack) {
    QWebEngineView* view = store->webView();
    {
        WebView shown(view);
        EXPECT_EQ(shown.webView(), view);
        EXPECT_EQ(view->parentWidget(), &shown);
        ::testing::internal::CaptureStdout();
        shown.wasUpdated("first layout");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "webview updated: " + WebView::describe(view) + ", context: first layout\n");
    }
    // The widget went; the view is still the store's.
    EXPECT_EQ(store->webView(), view);
    EXPECT_EQ(view->parentWidget(), nullptr);
    store->clearWebView();
    EXPECT_EQ(store->webView(), nullptr);
    EXPECT_EQ(store->title(), QString());
    EXPECT_FALSE(store->isLoading());
}

}  // namespace
}  // namespace qtr
