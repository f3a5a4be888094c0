#include "QTRShared2/Extensions/QtScreenSource.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <QtCore/QObject>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace qtr {

namespace {

// Above the X server's 29-bit ids and its outputless-monitor tag (bit 30).
constexpr std::uint32_t kCompositorMonitorTag = 0x80000000u;

std::uint32_t nameHash(const std::string& name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

QtScreenReading readingOf(const QScreen& screen) {
    QtScreenReading r;
    r.name = screen.name().toStdString();
    const QRect g = screen.geometry();
    r.x = g.x();
    r.y = g.y();
    r.width = g.width();
    r.height = g.height();
    r.scale = screen.devicePixelRatio();
    r.widthMillimetres = static_cast<int>(std::lround(screen.physicalSize().width()));
    r.heightMillimetres = static_cast<int>(std::lround(screen.physicalSize().height()));
    r.primary = &screen == QGuiApplication::primaryScreen();
    return r;
}

class QtScreenSource final : public platform::ScreenSource {
public:
    QtScreenSource() {
        read();
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app == nullptr) return;
        const auto watch = [this](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, &context_, [this] { read(); });
            QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, &context_, [this] { read(); });
        };
        for (QScreen* screen : QGuiApplication::screens()) watch(screen);
        QObject::connect(app, &QGuiApplication::screenAdded, &context_, [this, watch](QScreen* screen) {
            watch(screen);
            read();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, &context_, [this] { read(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &context_, [this] { read(); });
    }

    std::vector<platform::DisplayRecord> displays() override {
        std::lock_guard guard(mutex_);
        return records_;
    }

private:
    // Interface thread.
    void read() {
        std::vector<platform::DisplayRecord> records;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
            for (const QScreen* screen : QGuiApplication::screens()) records.push_back(displayRecordOf(readingOf(*screen)));
        {
            std::lock_guard guard(mutex_);
            records_ = std::move(records);
        }
        NotificationCenter::defaultCenter().post(kScreenParametersChangedNotification);
    }

    QObject context_;  // the connections end with the source
    std::mutex mutex_;
    std::vector<platform::DisplayRecord> records_;
};

}  // namespace

platform::DisplayRecord displayRecordOf(const QtScreenReading& screen) {
    const double scale = screen.scale > 0 && std::isfinite(screen.scale) ? screen.scale : 1.0;
    platform::DisplayRecord record;
    record.displayID = kCompositorMonitorTag | (nameHash(screen.name) & 0x1FFFFFFFu);
    record.outputName = screen.name;
    record.bounds = {screen.x, screen.y, static_cast<std::int32_t>(std::lround(screen.width * scale)),
                     static_cast<std::int32_t>(std::lround(screen.height * scale))};
    record.widthMillimetres = static_cast<std::uint32_t>(std::max(0, screen.widthMillimetres));
    record.heightMillimetres = static_cast<std::uint32_t>(std::max(0, screen.heightMillimetres));
    record.primary = screen.primary;
    return record;
}

std::shared_ptr<platform::ScreenSource> makeQtScreenSource() { return std::make_shared<QtScreenSource>(); }

bool onNativeWaylandPlatform() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

}  // namespace qtr
