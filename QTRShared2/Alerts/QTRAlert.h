// Alerts with the application's icon, built from a title, up to three buttons and a
// message. The alert is made, not shown: show it with runModal() (waits for the answer) or
// as the caller likes. Main thread only.
//
//   QMessageBox* alert = qtr::QTRAlert::alertWithTwoButtons("Disk full", "Stop", "Go On",
//                                                           fmt::format("{} left", size));
//   int answer = qtr::QTRAlert::runModal(alert);   // kFirstButtonReturn for "Stop"
//
// Buttons keep the given order; the first is the default (Return). The message is shown
// as it stands (a '%' in it is just a character).
#pragma once

#include <optional>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

class QMessageBox;
class QWidget;

namespace qtr {

class QTR_SHARED2_EXPORT QTRAlert {
public:
    // What runModal() answers for the first, second and third button.
    static constexpr int kFirstButtonReturn = 1000;
    static constexpr int kSecondButtonReturn = 1001;
    static constexpr int kThirdButtonReturn = 1002;

    // The title is the alert's main text, the message its informative text; buttons without
    // a title are left out. Owned by `parent` (or the caller when none); not deleted on close.
    static QMessageBox* alertWithManyButtons(const std::string& title, const std::string& buttonText,
                                             const std::optional<std::string>& secondButtonText,
                                             const std::optional<std::string>& thirdButtonText,
                                             const std::string& message, QWidget* parent = nullptr);
    static QMessageBox* alertWithThreeButtons(const std::string& title, const std::string& buttonText,
                                              const std::optional<std::string>& secondButtonText,
                                              const std::optional<std::string>& thirdButtonText,
                                              const std::string& message, QWidget* parent = nullptr) {
        return alertWithManyButtons(title, buttonText, secondButtonText, thirdButtonText, message, parent);
    }
    static QMessageBox* alertWithTwoButtons(const std::string& title, const std::string& buttonText,
                                            const std::optional<std::string>& secondButtonText,
                                            const std::string& message, QWidget* parent = nullptr) {
        return alertWithManyButtons(title, buttonText, secondButtonText, std::nullopt, message, parent);
    }
    static QMessageBox* alertWithSingleButton(const std::string& title, const std::string& buttonText,
                                              const std::string& message, QWidget* parent = nullptr) {
        return alertWithManyButtons(title, buttonText, std::nullopt, std::nullopt, message, parent);
    }

    // The alert's icon: the themed icon named "AppIcon" when the theme has one, else the
    // application's window icon (the generic application icon when it has none).
    static void setAppIconToSomething(QMessageBox* alert);
    // Sets the icon, shows the alert application-modal and answers kFirstButtonReturn + the
    // index of the chosen button (the last button's when the alert was closed otherwise).
    static int runModal(QMessageBox* alert);
    // Adds the "do not show again" check box with that title.
    static void showSuppressionButton(QMessageBox* alert, const std::string& title);
    // Whether the check box is ticked (false without one).
    static bool suppressionButtonChecked(const QMessageBox* alert);
};

}  // namespace qtr
