// Dovovo6: screen, camera and audio recorder.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "AppInfoGenerated.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QTR_APP_NAME);
    QApplication::setApplicationDisplayName(QTR_APP_DISPLAY_NAME);
    QApplication::setApplicationVersion(QTR_APP_VERSION);
    QApplication::setDesktopFileName(QTR_APP_ID);

    QMainWindow window;
    window.setWindowTitle(QTR_APP_DISPLAY_NAME);
    auto* label = new QLabel(QObject::tr("No presets yet."), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(960, 600);
    window.show();
    return QApplication::exec();
}
