// Handing a file or a folder to the desktop and learning whether that worked: the file
// manager's own service on the session bus (org.freedesktop.FileManager1) shows items and
// folders, and `xdg-open` opens what the bus cannot (a file with its default application,
// a folder without a file manager there). Each step is waited for at most `bound`; no step
// blocks the calling thread. Main thread; `done` is called once, later, on the main thread.
//
//   qtr::DesktopOpen::openWithDefault(path, [](const qtr::DesktopOpenOutcome& o) {
//       if (!o.opened) tell(o.reason);
//   });
#pragma once

#include <chrono>
#include <functional>

#include <QString>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct QTR_SHARED2_EXPORT DesktopOpenOutcome {
    bool opened = false;
    // Why not, as a sentence without its final stop ("xdg-open found no application ...").
    QString reason;
};

struct QTR_SHARED2_EXPORT DesktopOpen {
    using Done = std::function<void(const DesktopOpenOutcome&)>;
    static constexpr std::chrono::milliseconds kBound{10000};

    // With the default application for its type (xdg-open).
    static void openWithDefault(const QString& path, Done done, std::chrono::milliseconds bound = kBound);
    // Selected in a file-manager window; without a file manager on the bus, its folder opened.
    static void revealItem(const QString& path, Done done, std::chrono::milliseconds bound = kBound);
    // A folder shown in the file manager; without one on the bus, opened with xdg-open.
    static void openFolder(const QString& folder, Done done, std::chrono::milliseconds bound = kBound);
};

}  // namespace qtr
