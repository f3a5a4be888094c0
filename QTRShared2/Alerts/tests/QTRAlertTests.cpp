#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include "QTRShared2/Alerts/QTRAlert.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace qtr {
namespace {

QStringList buttonTexts(QMessageBox& box) {
    QStringList out;
    // The buttons in the order shown (left to right).
    auto buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (auto* b : buttons) out << b->text();
    return out;
}

// Answers the next modal alert: ticks its check box when asked and presses `button`.
void answerNextAlert(const QString& button, bool tick) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, button, tick] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll->stop();
        poll->deleteLater();
        if (tick && box->checkBox()) box->checkBox()->setChecked(true);
        for (auto* b : box->buttons())
            if (b->text() == button) b->click();
    });
    poll->start(10);
}

TEST(QTRAlert, ButtonsWithoutTitleAreLeftOutAndOrderIsKept) {
    uitest::ensureApplication();
    struct Case {
        std::optional<std::string> second, third;
        QStringList shown;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, {"One"}},
                                           {"Two", std::nullopt, {"One", "Two"}},
                                           {std::nullopt, "Three", {"One", "Three"}},
                                           {"Two", "Three", {"One", "Two", "Three"}}}) {
        std::unique_ptr<QMessageBox> box(QTRAlert::alertWithManyButtons("Title", "One", c.second, c.third, "Body"));
        box->show();
        EXPECT_EQ(buttonTexts(*box), c.shown);
        EXPECT_EQ(box->text(), "Title");
        EXPECT_EQ(box->informativeText(), "Body");
        EXPECT_FALSE(box->iconPixmap().isNull());
    }
}

TEST(QTRAlert, MessageIsShownAsItStands) {
    uitest::ensureApplication();
    std::unique_ptr<QMessageBox> box(QTRAlert::alertWithSingleButton("T", "OK", "100% of %d <b>disk</b>"));
    EXPECT_EQ(box->informativeText(), "100% of %d <b>disk</b>");
}

TEST(QTRAlert, RunModalAnswersTheChosenButton) {
    uitest::ensureApplication();
    for (auto [button, code] : std::vector<std::pair<QString, int>>{{"Stop", QTRAlert::kFirstButtonReturn},
                                                                   {"Wait", QTRAlert::kSecondButtonReturn},
                                                                   {"Go On", QTRAlert::kThirdButtonReturn}}) {
        std::unique_ptr<QMessageBox> box(QTRAlert::alertWithThreeButtons("Disk full", "Stop", "Wait", "Go On", "x"));
        QTRAlert::showSuppressionButton(box.get(), "Don't show this again");
        answerNextAlert(button, code == QTRAlert::kSecondButtonReturn);
        EXPECT_EQ(QTRAlert::runModal(box.get()), code);
        EXPECT_EQ(QTRAlert::suppressionButtonChecked(box.get()), code == QTRAlert::kSecondButtonReturn);
    }
}

}  // namespace
}  // namespace qtr
