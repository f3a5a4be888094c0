// For the scripts that drive the running application: while the environment names a folder
// in DOVOVO6_VIEW_TEXTS, the developer views write what they show, one text a line, to
// "<folder>/<view>.txt" after each refresh (replacing the file whole). Unset: nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace dovovo {

void publishViewTexts(const QString& view, const QStringList& lines);

}  // namespace dovovo
