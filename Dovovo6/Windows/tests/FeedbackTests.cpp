// The feedback form's enablement and focus, the choice and check of the server's origin, the
// request on the wire and its outcomes (against a loopback server), and the window: a failed
// send keeps it open with the error and both texts, success and Cancel close it.
#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/App/FeedbackSender.h"
#include "Dovovo6/Windows/FeedbackView.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "platform/http/HttpClient.h"
#include "platform/http/tests/LoopbackServer.h"

namespace dovovo {
namespace {

template <class Condition>
bool pumpUntil(Condition condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Listens on 127.0.0.1 and never answers: the client connects and waits.
class SilentServer {
public:
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 4);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Hands each request on to the platform client, counting them.
class CountingClient final : public qtr::platform::HttpClient {
public:
    void send(qtr::platform::HttpRequest request,
              std::function<void(const qtr::platform::HttpResponse&)> completion) override {
        ++sent;
        real_->send(std::move(request), std::move(completion));
    }
    std::atomic<int> sent{0};

private:
    std::shared_ptr<qtr::platform::HttpClient> real_ = qtr::platform::makeCurlHttpClient();
};

class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::testing::ensureApp();
        for (const auto* key : {"feedbackServerURL", "feedbackContainerURL", "feedbackDevelopmentURL", "hideFeedbackView"})
            saved.emplace_back(key, qtr::UserDefaults::standard().object(key));
    }
    void TearDown() override {
        for (auto& [key, value] : saved) {
            if (value) qtr::UserDefaults::standard().set(key, *value);
            else qtr::UserDefaults::standard().remove(key);
        }
    }
    static void setOrigin(const std::string& origin) { qtr::UserDefaults::standard().set("feedbackServerURL", origin); }

    // Sends through a production handler and waits for the outcome.
    static std::optional<FeedbackOutcome> sendAndWait(FeedbackHandler& handler, const std::string& sender,
                                                      const std::string& message, const std::string& mode) {
        std::optional<FeedbackOutcome> outcome;
        handler.send(sender, message, mode, [&](FeedbackOutcome o) { outcome = std::move(o); });
        pumpUntil([&] { return outcome.has_value(); }, 15000);
        return outcome;
    }

    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
};

TEST_F(FeedbackTest, SendIsEnabledOnlyWithBothFieldsFilledAndNoSendRunning) {
    struct Case {
        const char* email;
        const char* text;
        bool sending;
        bool sendEnabled;
    };
    const Case cases[] = {
        {"", "", false, false},          {"a@b.c", "", false, false}, {"", "hello", false, false},
        {"a@b.c", "hello", false, true}, {" ", "\n", false, true},    {"a@b.c", "hello", true, false},
    };
    for (const auto& c : cases) {
        FeedbackView form;
        form.emailField()->setText(c.email);
        form.messageEditor()->setPlainText(c.text);
        form.setSending(c.sending);
        const auto what = std::string("email='") + c.email + "' text='" + c.text + "' sending=" + (c.sending ? "1" : "0");
        EXPECT_EQ(form.sendButton()->isEnabled(), c.sendEnabled) << what;
        EXPECT_EQ(form.cancelButton()->isEnabled(), !c.sending) << what;
        EXPECT_EQ(form.messageEditor()->isEnabled(), !c.sending) << what;
        EXPECT_TRUE(form.emailField()->isEnabled()) << what;
    }
}

TEST_F(FeedbackTest, SendHandsOverBothTextsUnchangedAndReturnInEmailMovesOn) {
    FeedbackView form;
    std::vector<FeedbackMsg> sent;
    int cancels = 0;
    form.onSend = [&](const FeedbackMsg& m) { sent.push_back(m); };
    form.onCancel = [&] { ++cancels; };
    form.show();
    form.activateWindow();
    ::testing::internal::CaptureStdout();
    QTest::keyClick(form.emailField(), Qt::Key_Return);
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "set focus to feedback\n");
    EXPECT_TRUE(sent.empty()) << "Return in the address must not send";
    form.emailField()->setText("  me@example.org ");
    form.messageEditor()->setPlainText("line 1\n  line 2 ");
    QTest::mouseClick(form.sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sender, "  me@example.org ");
    EXPECT_EQ(sent[0].message, "line 1\n  line 2 ");
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    // The form itself clears nothing.
    EXPECT_EQ(form.emailField()->text(), "  me@example.org ");
    form.setError("Boom");
    EXPECT_FALSE(form.errorLine()->isHidden());
    EXPECT_EQ(form.errorLine()->text(), "Boom");
    form.setError({});
    EXPECT_TRUE(form.errorLine()->isHidden());
}

TEST_F(FeedbackTest, OnlyADevelopmentBuildLetsTheVariablePickTheServer) {
    struct Case {
        const char* value;
        bool development;
        FeedbackServer expected;
    };
    const Case cases[] = {
        {nullptr, true, FeedbackServer::production},
        {"localDockerContainer", true, FeedbackServer::localDockerContainer},
        {"pycharmDevelopment", true, FeedbackServer::pycharmDevelopment},
        {"LocalDockerContainer", true, FeedbackServer::production},
        {"", true, FeedbackServer::production},
        {"localDockerContainer", false, FeedbackServer::production},
        {"pycharmDevelopment", false, FeedbackServer::production},
    };
    for (const auto& c : cases)
        EXPECT_EQ(feedbackServerFor(c.value, c.development), c.expected)
            << (c.value ? c.value : "(unset)") << " development=" << c.development;
#ifndef QTR_DEVELOPMENT_SERVERS
    ::setenv("QTR_SUBSCRIPTION_MODE", "pycharmDevelopment", 1);
    EXPECT_EQ(feedbackServerFromEnvironment(), FeedbackServer::production);
    ::unsetenv("QTR_SUBSCRIPTION_MODE");
#endif
}

TEST_F(FeedbackTest, AnOriginMustBeHttpsOrPlainHttpToALoopbackHost) {
    struct Case {
        const char* origin;
        const char* feedbackURL;  // empty: refused
    };
    const Case cases[] = {
        {"https://feedback.example.org", "https://feedback.example.org/api/feedback/"},
        {"https://feedback.example.org/", "https://feedback.example.org/api/feedback/"},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123/api/feedback/"},
        {"http://localhost:8123", "http://localhost:8123/api/feedback/"},
        {"http://feedback.example.org", ""},
        {"ftp://feedback.example.org", ""},
        {"https://feedback.example.org/other", ""},
        {"https://user:pw@feedback.example.org", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        setOrigin(c.origin);
        FeedbackHandler handler(FeedbackServer::production);
        EXPECT_EQ(handler.feedbackURL(), c.feedbackURL) << c.origin;
        EXPECT_EQ(handler.baseURL().error.empty(), std::string(c.feedbackURL).size() > 0) << c.origin;
    }
}

TEST_F(FeedbackTest, TheRequestCarriesSubjectAndMessageWithFourSystemLines) {
    qtr::testing::LoopbackServer server;
    server.setStatus(200);
    setOrigin(server.baseURL());
    FeedbackHandler handler(FeedbackServer::production);
    ::testing::internal::CaptureStdout();
    const auto outcome = sendAndWait(handler, "me@example.org", "Hi\nthere", "advanced");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->sent) << outcome->error;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/feedback/");
    bool json = false;
    for (const auto& line : requests[0].headerLines)
        if (line == "Content-Type: application/json") json = true;
    EXPECT_TRUE(json);
    const auto body = nlohmann::json::parse(requests[0].body);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body["subject"], "Feedback for Dovovo V6");
    const std::string message = body["message"];
    const auto blank = message.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(message.substr(blank), "\r\n\r\nFrom: me@example.org\r\nHi\nthere");
    const std::string info = message.substr(0, blank);
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const auto end = info.find("\r\n", at);
        lines.push_back(info.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u) << info;
    EXPECT_TRUE(lines[0].starts_with("App: Dovovo V6, version: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("OS Version: ") && lines[1].size() > 12) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("CPU Type: ") && lines[2].size() > 10) << lines[2];
    EXPECT_EQ(lines[3], "Mode: advanced");
}

TEST_F(FeedbackTest, OnlyStatus200CountsAsSent) {
    struct Case {
        const char* name;
        int status;  // 0: nothing listens; -1: nothing answers
        bool sent;
        const char* errorHas;
    };
    const Case cases[] = {
        {"200", 200, true, ""},
        {"201", 201, false, "Could not send feedback. Status code: 201"},
        {"204", 204, false, "Could not send feedback. Status code: 204"},
        {"500", 500, false, "Could not send feedback. Status code: 500"},
        {"refused", 0, false, ""},
        {"time-out", -1, false, ""},
    };
    for (const auto& c : cases) {
        qtr::testing::LoopbackServer server;
        SilentServer silent;
        int port = server.port();
        if (c.status > 0) server.setStatus(c.status);
        if (c.status == 0) port = closedPort();
        if (c.status < 0) port = silent.port();
        setOrigin("http://127.0.0.1:" + std::to_string(port));
        FeedbackHandler handler(FeedbackServer::production);
        handler.setTimeoutSeconds(1);
        ::testing::internal::CaptureStdout();
        const auto outcome = sendAndWait(handler, "a@b.c", "text", "simple");
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->sent, c.sent) << c.name;
        EXPECT_NE(outcome->error.find(c.errorHas), std::string::npos) << c.name << ": " << outcome->error;
        if (!c.sent) {
            EXPECT_FALSE(outcome->error.empty()) << c.name;
        }
    }
}

TEST_F(FeedbackTest, ARefusedOriginSendsNothing) {
    qtr::testing::LoopbackServer server;
    server.setStatus(200);
    // Plain http to a host that is not loopback: refused before any connection.
    setOrigin("http://feedback.example.org:" + std::to_string(server.port()));
    FeedbackHandler handler(FeedbackServer::production);
    const auto outcome = sendAndWait(handler, "a@b.c", "text", "simple");
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->sent);
    EXPECT_NE(outcome->error.find("not an https origin"), std::string::npos) << outcome->error;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedbackTest, AFailedSendKeepsTheWindowWithBothTextsSuccessClosesIt) {
    qtr::testing::LoopbackServer server;
    server.setStatus(201);
    setOrigin(server.baseURL());
    Preferences::shared().setHideFeedbackView(false);
    FeedbackWindow window;
    window.show();
    auto* form = window.form();
    form->emailField()->setText("me@example.org");
    form->messageEditor()->setPlainText("my text");
    form->dontShowAgainBox()->setChecked(true);
    ::testing::internal::CaptureStdout();
    QTest::mouseClick(form->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(window.isSending());
    EXPECT_FALSE(form->sendButton()->isEnabled());
    EXPECT_TRUE(Preferences::shared().hideFeedbackView()) << "the check box is stored when sending";
    ASSERT_TRUE(pumpUntil([&] { return !window.isSending(); }));
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Can't send: couldNotSend(reason: \"Could not send feedback. Status code: 201\")"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(form->errorLine()->text().indexOf("Status code: 201"), -1);
    EXPECT_FALSE(form->errorLine()->isHidden());
    EXPECT_EQ(form->emailField()->text(), "me@example.org");
    EXPECT_EQ(form->messageEditor()->toPlainText(), "my text");
    EXPECT_TRUE(form->sendButton()->isEnabled());

    server.setStatus(200);
    ::testing::internal::CaptureStdout();
    QTest::mouseClick(form->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(FeedbackTest, CancelSendsNothingAndStoresTheCheckBox) {
    qtr::testing::LoopbackServer server;
    server.setStatus(200);
    setOrigin(server.baseURL());
    Preferences::shared().setHideFeedbackView(false);
    auto client = std::make_shared<CountingClient>();
    FeedbackWindow window(nullptr, client);
    window.show();
    window.form()->emailField()->setText("me@example.org");
    window.form()->messageEditor()->setPlainText("text");
    window.form()->dontShowAgainBox()->setChecked(true);
    QTest::mouseClick(window.form()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(Preferences::shared().hideFeedbackView());
    // A send hands its request to the client as it begins: none was, once what the click
    // queued has run.
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(client->sent.load(), 0);
    EXPECT_TRUE(server.requests().empty());
}

// Asked for again while open (a second "Send Feedback..."), the window comes forward with what
// the person has typed; once finished, the next request starts an empty one.
TEST_F(FeedbackTest, ASecondRequestBringsTheOpenWindowForwardWithItsText) {
    ApplicationContext context;
    QPointer<FeedbackWindow> first = showFeedbackWindow(context.optionalStore());
    ASSERT_TRUE(first);
    first->form()->emailField()->setText("me@example.org");
    first->form()->messageEditor()->setPlainText("half a thought");
    auto* other = new QWidget;
    other->show();
    other->activateWindow();
    FeedbackWindow* second = showFeedbackWindow(context.optionalStore());
    ASSERT_TRUE(qtr::uitest::drain());
    ASSERT_TRUE(first) << "the open window and its text are not thrown away";
    EXPECT_EQ(second, first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->form()->emailField()->text(), "me@example.org");
    EXPECT_EQ(first->form()->messageEditor()->toPlainText(), "half a thought");
    delete other;

    QTest::mouseClick(first->form()->cancelButton(), Qt::LeftButton);
    FeedbackWindow* third = showFeedbackWindow(context.optionalStore());
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_TRUE(first.isNull()) << "a cancelled window goes";
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->isVisible());
    EXPECT_TRUE(third->form()->messageEditor()->toPlainText().isEmpty());
    third->close();
    ASSERT_TRUE(qtr::uitest::drain());
}

}  // namespace
}  // namespace dovovo
