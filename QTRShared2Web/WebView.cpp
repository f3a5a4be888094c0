#include "QTRShared2Web/WebView.h"

#include <cstdio>

#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

std::string WebView::describe(const QWebEngineView* view) {
    char text[96];
    std::snprintf(text, sizeof text, "<QWebEngineView %p page %p>", static_cast<const void*>(view),
                  view ? static_cast<const void*>(view->page()) : nullptr);
    return text;
}

WebView::WebView(QWebEngineView* webView, QWidget* parent) : QWidget(parent), webView_(webView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (webView_) layout->addWidget(webView_);
}

WebView::~WebView() {
    if (!webView_) return;
    // The view is its owner's: taken out before the widgets here go.
    webView_->hide();
    webView_->setParent(nullptr);
    QTR_LOG_INFO(Shared2::app(), "{}", "Dismantle " + describe(webView_));
}

void WebView::wasUpdated(const std::string& context) {
    std::printf("webview updated: %s, context: %s\n", describe(webView_).c_str(), context.c_str());
    std::fflush(stdout);
}

}  // namespace qtr
