#include "Dovovo6/Views/DebugViews/ViewTextsProbe.h"

#include <QDir>
#include <QSaveFile>

namespace dovovo {

void publishViewTexts(const QString& view, const QStringList& lines) {
    static const QString folder = qEnvironmentVariable("DOVOVO6_VIEW_TEXTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    // Written aside and renamed: a reader never sees half a file.
    QSaveFile file(QDir(folder).filePath(view + ".txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    file.write((lines.join('\n') + '\n').toUtf8());
    file.commit();
}

}  // namespace dovovo
