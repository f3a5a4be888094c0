// A window that drags files: pressing the mouse in it starts a drag (XDND) of the files'
// URIs, offered for copying. Prints "window=<id>" (the X window id, decimal) once shown, then
// "drag action=copy" or "drag action=ignore" when the drag is over, and quits.
//   drag-files [--geometry WxH+X+Y] FILE...
// A test moves the pointer into the window, presses, moves onto the target and releases.
//
// The drag is over when the target says so (XdndFinished), not when the button is released:
// the target asks this process for the URIs only after the drop (a conversion of the
// XdndSelection it owns), so the process stays until the answer. The action printed is the
// one the target reports having done; a target that refused the drop gives "ignore".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

// How long a target may take between the drop and its answer.
constexpr int kFinishTimeoutMs = 30000;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Watches for the target's XdndFinished and keeps what it reported.
class FinishWatcher : public QAbstractNativeEventFilter {
public:
    FinishWatcher() {
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* c = x11->connection();
            finished_ = internAtom(c, "XdndFinished");
            copy_ = internAtom(c, "XdndActionCopy");
        }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || finished_ == XCB_ATOM_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->type != finished_ || m->format != 32) return false;
        // data32[1] bit 0: the drop was accepted; data32[2]: the action performed (XDND 5).
        answered_ = true;
        copied_ = (m->data.data32[1] & 1) && m->data.data32[2] == copy_;
        if (onAnswer_) onAnswer_();
        return false;  // Qt's own drag bookkeeping needs the message too
    }

    bool available() const { return finished_ != XCB_ATOM_NONE; }
    bool answered() const { return answered_; }
    bool copied() const { return copied_; }
    void onAnswer(std::function<void()> f) { onAnswer_ = std::move(f); }

private:
    xcb_atom_t finished_ = XCB_ATOM_NONE;
    xcb_atom_t copy_ = XCB_ATOM_NONE;
    bool answered_ = false;
    bool copied_ = false;
    std::function<void()> onAnswer_;
};

void finish(const char* action) {
    std::printf("drag action=%s\n", action);
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QApplication::quit);
}

class DragSource : public QLabel {
public:
    DragSource(QList<QUrl> urls, FinishWatcher& watcher) : urls_(std::move(urls)), watcher_(watcher) {
        setText(QString("Drag %1 file(s)").arg(urls_.size()));
        setAlignment(Qt::AlignCenter);
        setWindowTitle("drag-files");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || started_) return;
        started_ = true;
        // Owned by the drag machinery once executed: it deletes the drag when the target is done.
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        const Qt::DropAction proposed = drag->exec(Qt::CopyAction);
        // Released outside any target that would take the files: nothing more comes.
        if (proposed != Qt::CopyAction) return finish("ignore");
        if (watcher_.answered()) return finish(watcher_.copied() ? "copy" : "ignore");
        watcher_.onAnswer([this] { finish(watcher_.copied() ? "copy" : "ignore"); });
        QTimer::singleShot(kFinishTimeoutMs, this, [this] {
            if (watcher_.answered()) return;
            std::fprintf(stderr, "drag-files: the target did not finish the drop within %d s\n", kFinishTimeoutMs / 1000);
            finish("ignore");
        });
    }

private:
    QList<QUrl> urls_;
    FinishWatcher& watcher_;
    bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QRect geometry(0, 0, 200, 120);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--geometry") && i + 1 < argc) {
            const auto m = QRegularExpression(R"(^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$)").match(argv[++i]);
            if (!m.hasMatch()) {
                std::fprintf(stderr, "drag-files: --geometry takes WxH+X+Y\n");
                return 2;
            }
            geometry = QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
            continue;
        }
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    }
    if (urls.isEmpty()) {
        std::fprintf(stderr, "usage: drag-files [--geometry WxH+X+Y] FILE...\n");
        return 2;
    }
    FinishWatcher watcher;
    if (!watcher.available()) {
        std::fprintf(stderr, "drag-files: needs an X11 display\n");
        return 2;
    }
    app.installNativeEventFilter(&watcher);
    DragSource source(urls, watcher);
    source.setGeometry(geometry);
    source.show();
    QTimer::singleShot(0, &source, [&] {
        std::printf("window=%llu\n", static_cast<unsigned long long>(source.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
