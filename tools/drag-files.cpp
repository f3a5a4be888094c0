// A window that drags files: pressing the mouse in it starts a drag (XDND) of the files'
// URIs, offered for copying. Prints "window=<id>" (the X window id, decimal) once shown, then
// "drag action=copy" or "drag action=ignore" when the drag ends, and quits.
//   drag-files [--geometry WxH+X+Y] FILE...
// A test moves the pointer into the window, presses, moves onto the target and releases.
#include <cstdio>
#include <cstring>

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

class DragSource : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        setText(QString("Drag %1 file(s)").arg(urls_.size()));
        setAlignment(Qt::AlignCenter);
        setWindowTitle("drag-files");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag action=%s\n", action == Qt::CopyAction ? "copy" : "ignore");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> urls_;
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
    DragSource source(urls);
    source.setGeometry(geometry);
    source.show();
    QTimer::singleShot(0, &source, [&] {
        std::printf("window=%llu\n", static_cast<unsigned long long>(source.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
