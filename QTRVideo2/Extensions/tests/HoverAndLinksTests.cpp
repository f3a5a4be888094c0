#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

#include "QTRVideo2/Extensions/HoverAndLinks.h"

namespace qtr {
namespace {

TEST(WebAddress, ExactSchemesOnly) {
    struct Case {
        const char* address;
        bool web;
    };
    for (const Case& c : {Case{"https://example.org/a", true}, Case{"http://127.0.0.1:8080", true},
                          Case{"ftp://example.org", false}, Case{"file:///tmp/x", false},
                          Case{"HTTPS://example.org", false}, Case{"Http://example.org", false},
                          Case{"example.org/path", false}, Case{"", false}, Case{":http", false},
                          Case{"httpx://a", false}, Case{"mailto:a@b", false}}) {
        EXPECT_EQ(isWebAddress(std::string(c.address)), c.web) << c.address;
    }
    EXPECT_TRUE(isWebAddress(QUrl("https://example.org")));
    EXPECT_FALSE(isWebAddress(QUrl("file:///tmp")));
    EXPECT_FALSE(isWebAddress(QUrl("relative/path")));
}

TEST(WhenHovered, EntryAndExit) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    QWidget w;
    std::vector<bool> calls;
    EXPECT_EQ(whenHovered(&w, [&](bool inside) { calls.push_back(inside); }), &w);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &enter);
    QApplication::sendEvent(&w, &leave);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace qtr
