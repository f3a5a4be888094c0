#include "QTRShared2Web/WebViewStore.h"

#include <cstdio>

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace qtr {

namespace {

void printLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A body as the page gave it, in its JSON text.
QString describeBody(const QVariant& body) {
    const QJsonValue value = QJsonValue::fromVariant(body);
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString()) return value.toString();
    if (value.isNull() || value.isUndefined()) return QStringLiteral("nil");
    return body.toString();
}

// The page's navigation events, printed; every navigation goes ahead as the engine decides.
class NavigationPrintingPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeRedirect) printLine("Received redirect: " + url.toString());
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

// Installs window.webkit.messageHandlers.qtr.postMessage in every page, over the web
// channel; what a page posts before the channel is up waits, in order.
const char* const kBridge = R"JS(
(function () {
  var queued = [];
  var target = null;
  function post(body) {
    if (target) target.postMessage(body === undefined ? null : body);
    else queued.push(body === undefined ? null : body);
  }
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.qtr = { postMessage: post };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.qtr;
    var waiting = queued;
    queued = [];
    waiting.forEach(function (body) { target.postMessage(body); });
  });
})();
)JS";

}  // namespace

// What the page's "qtr" handler calls.
class WebViewStoreBridge final : public QObject {
    Q_OBJECT
public:
    explicit WebViewStoreBridge(WebViewStore* store) : QObject(store), store_(store) {}
    Q_INVOKABLE void postMessage(const QJsonValue& body) { store_->userContentControllerDidReceive(body.toVariant()); }

private:
    WebViewStore* store_;
};

WebViewStore::WebViewStore() {
    webView_ = std::make_unique<QWebEngineView>();
    auto* page = new NavigationPrintingPage(webView_.get());
    webView_->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);

    channel_ = new QWebChannel(page);
    channel_->registerObject(QStringLiteral("qtr"), new WebViewStoreBridge(this));
    page->setWebChannel(channel_);
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (library.open(QIODevice::ReadOnly)) source = QString::fromUtf8(library.readAll());
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("qtr message handler"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(source + QString::fromUtf8(kBridge));
    page->scripts().insert(bridge);

    QObject::connect(page, &QWebEnginePage::loadingChanged, this, [](const QWebEngineLoadingInfo& info) {
        const QString navigation = info.url().toString();
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) printLine("Start nav: " + navigation);
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            printLine("Failed nav: " + navigation + ", error: " + info.errorString());
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
                     [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         if (status == QWebEnginePage::NormalTerminationStatus) return;
                         printLine("Error loading view: the page's process ended (status " +
                                   QString::number(static_cast<int>(status)) + ", code " + QString::number(code) + ")");
                     });
    setupObservers();
}

WebViewStore::~WebViewStore() = default;

QWebEngineView* WebViewStore::webView() const { return webView_.get(); }

void WebViewStore::clearWebView() {
    webView_.reset();
    channel_ = nullptr;
    loading_ = false;
    progress_ = 0;
}

void WebViewStore::setupObservers() {
    auto* page = webView_->page();
    // Each value is taken before the announcement, so a reader called from it sees the new one.
    auto announce = [this] { emit objectWillChange(); };
    QObject::connect(page, &QWebEnginePage::titleChanged, this, announce);
    QObject::connect(page, &QWebEnginePage::urlChanged, this, announce);
    QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        progress_ = 0;
        emit objectWillChange();
    });
    QObject::connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        progress_ = percent / 100.0;
        emit objectWillChange();
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        loading_ = false;
        progress_ = 1;
        emit objectWillChange();
    });
    QObject::connect(page->action(QWebEnginePage::Back), &QAction::changed, this, announce);
    QObject::connect(page->action(QWebEnginePage::Forward), &QAction::changed, this, announce);
}

QString WebViewStore::title() const { return webView_ ? webView_->title() : QString(); }
QUrl WebViewStore::url() const { return webView_ ? webView_->url() : QUrl(); }
bool WebViewStore::isLoading() const { return webView_ && loading_; }
double WebViewStore::estimatedProgress() const { return webView_ ? progress_ : 0; }
bool WebViewStore::canGoBack() const { return webView_ && webView_->history()->canGoBack(); }
bool WebViewStore::canGoForward() const { return webView_ && webView_->history()->canGoForward(); }

void WebViewStore::userContentControllerDidReceive(const QVariant& body) {
    printLine("Got msg from page: " + describeBody(body));
    messages_.send(body);
}

}  // namespace qtr

#include "WebViewStore.moc"
