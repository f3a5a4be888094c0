#include "Dovovo6/App/ApplicationVersion.h"

#include <sys/utsname.h>

#include "AppInfoGenerated.h"

namespace dovovo {

QString niceVersionString() {
    QString version = QStringLiteral(QTR_APP_VERSION);
    QString build = QStringLiteral(QTR_APP_BUILD);
    if (version.isEmpty()) version = "0.0.0";
    if (build.isEmpty()) build = "0";
    return version + "|" + build;
}

QString machineArchName() {
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return QString::fromLatin1(u.machine);
}

}  // namespace dovovo
