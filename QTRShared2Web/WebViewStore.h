// Owns one web view set up for page scripts: pages post messages to the handler "qtr"
// (window.webkit.messageHandlers.qtr.postMessage(body)), which arrive in order on
// messages(); every observable change of the view is announced as the store's own change
// (objectWillChange), after which the new values are read through the store; navigation
// events are written to the standard output. The store takes no navigation decisions.
//
//   WebViewStore store;
//   auto sub = store.messages().sink([](const QVariant& body) { ... });
//   QObject::connect(&store, &WebViewStore::objectWillChange, view, [&] { title->setText(store.title()); });
//   store.webView()->setHtml(page);
//
// Main thread only, as the web engine requires.
#pragma once

#include <memory>

#include <QObject>
#include <QUrl>
#include <QVariant>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2Web/QTRShared2WebExport.h"

class QWebEngineView;
class QWebChannel;

namespace qtr {

class QTR_SHARED2_WEB_EXPORT WebViewStore : public QObject {
    Q_OBJECT
public:
    WebViewStore();
    ~WebViewStore() override;

    // The web view; absent only after clearWebView().
    QWebEngineView* webView() const;
    // Drops the web view; the properties below then read as an empty page's.
    void clearWebView();

    // The bodies the page posted to "qtr", in order of arrival, unchanged.
    rx::PassthroughSubject<QVariant>& messages() { return messages_; }

    // The web view's observable properties, read through the store.
    QString title() const;
    QUrl url() const;
    bool isLoading() const;
    double estimatedProgress() const;  // 0 ... 1
    bool canGoBack() const;
    bool canGoForward() const;

    // A message from the page: printed, then sent on messages().
    void userContentControllerDidReceive(const QVariant& body);

signals:
    // Sent when one of the view's observable properties changes.
    void objectWillChange();

private:
    void setupObservers();

    std::unique_ptr<QWebEngineView> webView_;
    QWebChannel* channel_ = nullptr;  // the page's, made here
    rx::PassthroughSubject<QVariant> messages_;
    bool loading_ = false;
    double progress_ = 0;
};

}  // namespace qtr
