#include "Dovovo6/Views/Extensions/OpenPanels.h"

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/desktop/XdgDirs.h"
#include "QTRShared2/Views/Kit/Alerts.h"

namespace dovovo {

namespace {

OpenPanelRunner& runner() {
    static OpenPanelRunner r;
    return r;
}

std::optional<QString> run(QFileDialog& dialog) {
    if (runner()) return runner()(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // A panel that answers OK without a file is a cancel.
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
}

QString imageFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    patterns.removeDuplicates();
    return QObject::tr("Images (%1)").arg(patterns.join(' '));
}

}  // namespace

void setOpenPanelRunnerForTesting(OpenPanelRunner r) { runner() = std::move(r); }

QFileDialog* makeImageFilePanel(QWidget* parent) {
    // The user's pictures (their home when there is no such folder), not wherever the
    // process was started.
    QString start = QString::fromStdString(qtr::platform::XdgDirs::userDir("PICTURES").string());
    if (!QFileInfo(start).isDir()) start = QString::fromStdString(qtr::platform::XdgDirs::home().string());
    auto* dialog = new QFileDialog(parent, QObject::tr("Choose an Image"), start);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(imageFilter());
    qtr::kit::nameFilePanelButtons(dialog);
    return dialog;
}

QFileDialog* makeFolderPanel(QWidget* parent, const QString& start) {
    auto* dialog = new QFileDialog(parent, QObject::tr("Choose a Folder"), start);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    qtr::kit::nameFilePanelButtons(dialog);
    return dialog;
}

std::optional<QUrl> selectImageFile(QWidget* parent) {
    std::unique_ptr<QFileDialog> dialog(makeImageFilePanel(parent));
    auto file = run(*dialog);
    if (!file) return std::nullopt;
    return QUrl::fromLocalFile(*file);
}

void openFolderPicker(QWidget* parent, const std::function<QString()>& get, const std::function<void(const QString&)>& set) {
    std::unique_ptr<QFileDialog> dialog(makeFolderPanel(parent, get ? get() : QString()));
    auto folder = run(*dialog);
    if (!folder) return;
    const QUrl url = QUrl::fromLocalFile(*folder);
    QTR_LOG_INFO(qtr::Logging::loggerWithID("app"), "Setting path to: {}", url.toString().toStdString());
    if (set) set(QDir::cleanPath(QFileInfo(*folder).absoluteFilePath()));
}

}  // namespace dovovo
