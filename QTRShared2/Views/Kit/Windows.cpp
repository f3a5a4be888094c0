#include "QTRShared2/Views/Kit/Windows.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace qtr::kit {

namespace {

// Writes the window's frame to the defaults whenever it moves, resizes or closes.
class FrameKeeper final : public QObject {
public:
    FrameKeeper(QWidget& window, QString key, UserDefaults& defaults)
        : QObject(&window), window_(window), key_(std::move(key)), defaults_(defaults) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_) {
            switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Close:
                case QEvent::Hide:
                    if (window_.isVisible() || event->type() == QEvent::Close || event->type() == QEvent::Hide)
                        save();
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void save() {
        const QString text = frameText(window_.geometry());
        if (text == last_) return;
        last_ = text;
        defaults_.set(key_.toStdString(), text.toStdString());
    }
    QWidget& window_;
    QString key_;
    UserDefaults& defaults_;
    QString last_;
};

}  // namespace

std::vector<QRect> availableScreenAreas() {
    std::vector<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) areas.push_back(s->availableGeometry());
    return areas;
}

QString frameKey(const QString& frameName) { return "NSWindow Frame " + frameName; }

QString frameText(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

namespace {

// The screen whose area lies closest to `frame` (by the gap between the two rectangles; the
// first of equals), so a window of a screen that went lands on the one beside it.
const QRect& nearestScreen(const QRect& frame, const std::vector<QRect>& screens) {
    const auto gap = [&](const QRect& area) {
        const auto axis = [](qint64 lo, qint64 hi, qint64 from, qint64 to) -> qint64 {
            return hi < from ? from - hi : (lo > to ? lo - to : 0);
        };
        const qint64 dx = axis(frame.left(), frame.right(), area.left(), area.right());
        const qint64 dy = axis(frame.top(), frame.bottom(), area.top(), area.bottom());
        return dx * dx + dy * dy;
    };
    const QRect* best = &screens.front();
    for (const QRect& area : screens)
        if (gap(area) < gap(*best)) best = &area;
    return *best;
}

}  // namespace

std::optional<QRect> frameFromText(const QString& text, const std::vector<QRect>& screens, QSize minimumSize,
                                   bool* corrupt, bool* pulledIn) {
    if (corrupt) *corrupt = false;
    if (pulledIn) *pulledIn = false;
    if (text.isEmpty()) return std::nullopt;
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    int values[4] = {};
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i) values[i] = parts[i].toInt(&ok);
    // Sizes beyond any screen we know of are as corrupt as text.
    if (ok && (values[2] <= 0 || values[3] <= 0 || values[2] > 100000 || values[3] > 100000 ||
               std::abs(values[0]) > 1000000 || std::abs(values[1]) > 1000000))
        ok = false;
    if (!ok) {
        if (corrupt) *corrupt = true;
        return std::nullopt;
    }
    QRect frame(values[0], values[1], values[2], values[3]);
    const QSize minimum = minimumSize.expandedTo(QSize(1, 1));
    bool onScreen = false;
    for (const QRect& area : screens) onScreen = onScreen || area.intersects(frame);
    const bool tooSmall = frame.width() < minimum.width() || frame.height() < minimum.height();
    if ((!onScreen || tooSmall) && !screens.empty()) {
        // A monitor unplugged or made smaller: the window goes to the screen nearest to where
        // it was, keeping its size where that screen has room, pulled in just far enough to
        // lie whole on it.
        const QRect& area = nearestScreen(frame, screens);
        const QSize size = frame.size().expandedTo(minimum).boundedTo(area.size().expandedTo(minimum));
        const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
        const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
        frame = QRect(QPoint(x, y), size);
        if (pulledIn) *pulledIn = true;
    }
    return frame;
}

QMargins frameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry(), client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QPoint besidePlace(const QRect& anchor, QSize size, const QRect& area, int gap) {
    auto onArea = [&](int x, int y) {
        return QPoint(std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width())),
                      std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    };
    const int right = anchor.right() + 1 + gap, left = anchor.left() - gap - size.width();
    const int below = anchor.bottom() + 1 + gap, above = anchor.top() - gap - size.height();
    if (right + size.width() <= area.right() + 1) return onArea(right, anchor.top());
    if (left >= area.left()) return onArea(left, anchor.top());
    if (below + size.height() <= area.bottom() + 1) return onArea(anchor.left(), below);
    if (above >= area.top()) return onArea(anchor.left(), above);
    // No side has the room: against the screen's edge on the side with more of it, so it
    // covers as little of the anchor as it can.
    const bool rightHasMore = area.right() - anchor.right() >= anchor.left() - area.left();
    return onArea(rightHasMore ? area.right() + 1 - size.width() : area.left(), anchor.top());
}

bool hasKeptFrame(const QString& frameName, UserDefaults* defaults) {
    UserDefaults& store = defaults ? *defaults : UserDefaults::standard();
    return store.object(frameKey(frameName).toStdString()).has_value();
}

void configureWindow(QWidget& window, const WindowOptions& options, UserDefaults* defaults) {
    Qt::WindowFlags flags = window.windowFlags() | Qt::Window;
    if (options.kind == WindowKind::floatingPanel) {
        flags = (flags & ~Qt::Window) | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        window.setAttribute(Qt::WA_ShowWithoutActivating);
    }
    window.setWindowFlags(flags);
    window.setWindowTitle(options.title);
    if (options.minimumSize.isValid()) window.setMinimumSize(options.minimumSize);
    window.setAttribute(Qt::WA_DeleteOnClose, options.onClose == CloseBehaviour::destroy);
    if (options.frameName.isEmpty()) return;

    UserDefaults& store = defaults ? *defaults : UserDefaults::standard();
    const QString key = frameKey(options.frameName);
    const auto value = store.object(key.toStdString());
    bool corrupt = value && !value->is_string();
    const QString stored = value ? QString::fromStdString(value->is_string() ? value->get<std::string>() : value->dump())
                                 : QString();
    if (auto frame = corrupt ? std::nullopt : frameFromText(stored, availableScreenAreas(), window.minimumSize(), &corrupt)) {
        window.setGeometry(*frame);
    } else if (corrupt) {
        QTR_LOG_WARNING(Shared2::app(), "Ignoring the stored frame of window \"{}\": \"{}\" is not a frame",
                        options.frameName.toStdString(), stored.toStdString());
    }
    new FrameKeeper(window, key, store);
}

}  // namespace qtr::kit
