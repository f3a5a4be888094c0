#include "QTRShared2/Views/ConsentAlert.h"

#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "QTRShared2/Extensions/ImageOps.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace qtr {

bool MessageBoxConsentPrompt::askForConsent(const ConsentQuestion& question) {
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(QString::fromStdString(question.messageText));
    box.setInformativeText(QString::fromStdString(question.informativeText));
    for (const char* suffix : {"", ".png", ".svg"}) {
        if (auto icon = ImageOps::imageNamed(question.iconName + suffix, resources_)) {
            box.setIconPixmap(QPixmap::fromImage(*icon));
            break;
        }
    }
    QPushButton* accept =
        box.addButton(kit::escapedAmpersands(QString::fromStdString(question.acceptButton)), QMessageBox::AcceptRole);
    box.addButton(kit::escapedAmpersands(QString::fromStdString(question.declineButton)), QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    box.exec();
    return box.clickedButton() == accept;
}

}  // namespace qtr
