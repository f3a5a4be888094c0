#include "QTRShared2/Views/Kit/Alerts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

#include "QTRShared2/Views/Kit/Look.h"

namespace qtr::kit {

namespace {

const char* kTagProperty = "qtrAlertTag";

// Space presses the button with the keyboard; with Alt, Ctrl or Meta held it is another key
// (Alt+Space opens the window menu on most desktops) and presses nothing, as in the
// desktop's own dialogs. Qt's buttons take Space whatever the modifiers.
class PlainSpaceOnly final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) &&
                (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

AlertResult resultOf(QMessageBox& box, const Alert& alert) {
    AlertResult result;
    if (auto* clicked = box.clickedButton()) {
        result.tag = clicked->property(kTagProperty).toInt();
    } else {
        for (const auto& b : alert.buttons)
            if (b.cancels) result.tag = b.tag;
    }
    if (auto* box2 = box.checkBox()) result.suppressed = box2->isChecked();
    return result;
}

}  // namespace

QMessageBox* makeAlert(QWidget* parent, const Alert& alert) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    box->setIcon(alert.style == AlertStyle::critical      ? QMessageBox::Critical
                 : alert.style == AlertStyle::informational ? QMessageBox::Information
                                                            : QMessageBox::Warning);
    box->setAccessibleName(alert.message);
    std::vector<AlertButton> buttons = alert.buttons;
    if (buttons.empty()) buttons.push_back({QStringLiteral("OK"), 0, true});
    auto* spaceFilter = new PlainSpaceOnly(box);
    bool first = true;
    for (const auto& spec : buttons) {
        // One role for all keeps the caller's order on every desktop's button layout.
        QPushButton* button = box->addButton(escapedAmpersands(spec.text), QMessageBox::ActionRole);
        button->setProperty(kTagProperty, spec.tag);
        button->setAccessibleName(spec.text);
        button->installEventFilter(spaceFilter);
        if (first) box->setDefaultButton(button);
        if (spec.cancels) box->setEscapeButton(button);
        first = false;
    }
    if (alert.suppressionText) {
        auto* check = new QCheckBox(escapedAmpersands(*alert.suppressionText), box);
        check->installEventFilter(spaceFilter);
        check->setAccessibleName(*alert.suppressionText);
        box->setCheckBox(check);
    }
    return box;
}

AlertResult runAlert(QWidget* parent, const Alert& alert) {
    QMessageBox* box = makeAlert(parent, alert);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->exec();
    AlertResult result = resultOf(*box, alert);
    delete box;
    return result;
}

void showSheet(QWidget* window, const Alert& alert, std::function<void(AlertResult)> done) {
    QMessageBox* box = makeAlert(window, alert);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, alert, done = std::move(done)](int) {
        if (done) done(resultOf(*box, alert));
    });
    box->open();
}

QFileDialog* makeFilePanel(QWidget* parent, const FilePanel& panel) {
    auto* dialog = new QFileDialog(parent, panel.title, panel.directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    switch (panel.mode) {
        case FilePanelMode::openFile:
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case FilePanelMode::openFolder:
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case FilePanelMode::saveFile:
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            if (!panel.suggestedName.isEmpty()) dialog->selectFile(panel.suggestedName);
            break;
    }
    if (!panel.nameFilters.isEmpty()) dialog->setNameFilters(panel.nameFilters);
    dialog->setAccessibleName(panel.title);
    nameFilePanelButtons(dialog);
    return dialog;
}

void nameFilePanelButtons(QFileDialog* dialog) {
    const QString accept = dialog->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("Save")
                           : dialog->fileMode() == QFileDialog::Directory  ? QStringLiteral("Choose")
                                                                           : QStringLiteral("Open");
    dialog->setLabelText(QFileDialog::Accept, accept);
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
}

void showFilePanel(QWidget* parent, const FilePanel& panel, std::function<void(std::optional<QString>)> done) {
    QFileDialog* dialog = makeFilePanel(parent, panel);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
        std::optional<QString> chosen;
        if (code == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) chosen = dialog->selectedFiles().first();
        if (done) done(chosen);
    });
    dialog->open();
}

}  // namespace qtr::kit
