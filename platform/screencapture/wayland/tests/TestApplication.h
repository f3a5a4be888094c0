// The application object the portal client needs (QtDBus delivers its signals through the
// event loop), made once for a test binary.
#pragma once

#include <QtCore/QCoreApplication>

namespace qtr::testing {

inline void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "screencast-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

}  // namespace qtr::testing
