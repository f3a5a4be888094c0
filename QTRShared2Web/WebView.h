// Shows a given web view inside a widget hierarchy. It never creates or destroys the web
// view: the caller owns it (a WebViewStore, say); going away, it hands the view back
// unparented and hidden.
#pragma once

#include <string>

#include <QPointer>
#include <QWebEngineView>
#include <QWidget>

#include "QTRShared2Web/QTRShared2WebExport.h"



namespace qtr {

class QTR_SHARED2_WEB_EXPORT WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWebEngineView* webView, QWidget* parent = nullptr);
    ~WebView() override;

    // The view shown: the given one itself, not a new one.
    QWebEngineView* webView() const { return webView_; }
    // An update of the hierarchy around it: prints "webview updated: " + the view's
    // description + ", context: " + the context.
    void wasUpdated(const std::string& context);

    // "<QWebEngineView 0x…>", with its page's address.
    static std::string describe(const QWebEngineView* view);

private:
    QPointer<QWebEngineView> webView_;
};

}  // namespace qtr
