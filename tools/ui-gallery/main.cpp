// One window with every control of the interface kit, bound to a small store.
//   ui-gallery                   shows it; prints "toggle=<0|1>" each time the bound
//                                toggle's state changes, until the window is closed
//   ui-gallery --screenshot DIR  writes DIR/gallery.png, DIR/gallery-dark.png and
//                                DIR/gallery-hidpi.png (device pixel ratio 2), prints
//                                "symbols=N missing=M" and exits (0 when nothing is missing)
#include <algorithm>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Views/ControlPanel/SlideableDivider.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/Kit/Windows.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "tools/ui-gallery/GalleryState.h"

using namespace dovovo;
using namespace dovovo::gallery;

namespace {

const qtr::kit::Alert kAlert{"Discard the recording?", "The movie file is moved to the Trash.",
                             {{"Discard", 1}, {"Keep", 2, true}}, qtr::kit::AlertStyle::warning,
                             QStringLiteral("Do not show again")};

struct Gallery {
    GalleryStore store{galleryReducer, GalleryState{}};
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    QWidget window;
    QWidget panel;
    QCheckBox* toggle = nullptr;

    // Screenshots neither read nor write the kept frames (`keepFrames` false).
    explicit Gallery(bool keepFrames) {
        store.setUndoManager(undo);
        qtr::kit::configureWindow(window, {"Dovovo6 UI Gallery", QSize(640, 480), keepFrames ? "gallery" : ""});
        qtr::kit::configureWindow(panel, {"Gallery Panel", QSize(220, 90), keepFrames ? "galleryPanel" : "",
                                          qtr::kit::WindowKind::floatingPanel});
        buildWindow();
        buildPanel();
    }
    ~Gallery() { undo->changed = nullptr; }  // the buttons it updates go before the store

    void buildWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);

        toggle = new QCheckBox("Enabled");
        qtr::kit::name(toggle, "Enabled");
        kit::bindToggle<GalleryState>(toggle, store, [](const GalleryState& s) { return s.enabled; },
                                      [](bool on) { return std::make_unique<SetEnabled>(on); });
        layout->addWidget(toggle);

        auto* status = new QLabel;
        qtr::kit::name(status, "Status");
        kit::bindProjection<GalleryState, std::string>(status, store, [](const GalleryState& s) {
            return s.caption + " · level " + std::to_string(s.level) + (s.enabled ? " · on" : " · off");
        }, [status](const std::string& text) { status->setText(QString::fromStdString(text)); });
        layout->addWidget(status);

        auto* form = new QGridLayout;
        auto* captionLabel = new QLabel("Caption");
        auto* caption = new QLineEdit;
        qtr::kit::name(caption, "Caption");
        captionLabel->setBuddy(caption);
        kit::bindProjection<GalleryState, std::string>(caption, store, [](const GalleryState& s) { return s.caption; },
                                                       [caption](const std::string& c) {
                                                           if (!caption->hasFocus())
                                                               caption->setText(QString::fromStdString(c));
                                                       });
        QObject::connect(caption, &QLineEdit::returnPressed, caption,
                         [this, caption] { store.dispatch(SetCaption(caption->text().toStdString())); });
        form->addWidget(captionLabel, 0, 0);
        form->addWidget(caption, 0, 1, 1, 3);

        auto* levelLabel = new QLabel("Level");
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        qtr::kit::name(slider, "Level");
        levelLabel->setBuddy(slider);
        kit::bindUndoableSlider<GalleryState>(slider, store, [](const GalleryState& s) { return s.level; },
                                              [](int v) { return std::make_unique<SetLevel>(v); }, "Change Level");
        auto* spin = new QSpinBox;
        spin->setRange(0, 100);
        qtr::kit::name(spin, "Level value");
        kit::bindUndoableSpinBox<GalleryState>(spin, store, [](const GalleryState& s) { return s.level; },
                                               [](int v) { return std::make_unique<SetLevel>(v); }, "Change Level");
        form->addWidget(levelLabel, 1, 0);
        form->addWidget(slider, 1, 1, 1, 2);
        form->addWidget(spin, 1, 3);
        layout->addLayout(form);

        auto* buttons = new QHBoxLayout;
        auto* undoButton = new QPushButton;
        auto* redoButton = new QPushButton;
        qtr::kit::name(undoButton, "Undo");
        qtr::kit::name(redoButton, "Redo");
        auto refresh = [this, undoButton, redoButton] {
            undoButton->setEnabled(undo->canUndo());
            redoButton->setEnabled(undo->canRedo());
            undoButton->setText(undo->canUndo() ? QString("Undo %1").arg(QString::fromStdString(undo->undoActionName()))
                                                : QString("Undo"));
            redoButton->setText(undo->canRedo() ? QString("Redo %1").arg(QString::fromStdString(undo->redoActionName()))
                                                : QString("Redo"));
        };
        undo->changed = refresh;
        refresh();
        QObject::connect(undoButton, &QPushButton::clicked, undoButton, [this] { undo->undo(); });
        QObject::connect(redoButton, &QPushButton::clicked, redoButton, [this] { undo->redo(); });
        auto* alertButton = new QPushButton("Show Alert…");
        qtr::kit::name(alertButton, "Show Alert");
        QObject::connect(alertButton, &QPushButton::clicked, alertButton, [this] {
            qtr::kit::showSheet(&window, kAlert, [](qtr::kit::AlertResult r) {
                std::printf("alert=%d suppressed=%d\n", r.tag, r.suppressed ? 1 : 0);
                std::fflush(stdout);
            });
        });
        auto* panelButton = new QPushButton("Show Panel");
        qtr::kit::name(panelButton, "Show Panel");
        QObject::connect(panelButton, &QPushButton::clicked, panelButton, [this] { panel.show(); });
        for (auto* b : {undoButton, redoButton, alertButton, panelButton}) buttons->addWidget(b);
        buttons->addStretch();
        layout->addLayout(buttons);

        // A width the divider beside it drags (clamped here, by its owner).
        auto* dividerRow = new QHBoxLayout;
        auto* sidebar = new QLabel;
        qtr::kit::name(sidebar, "Sidebar width");
        auto sidebarWidth = std::make_shared<double>(160);
        auto showWidth = [sidebar, sidebarWidth] {
            const int w = std::clamp(static_cast<int>(*sidebarWidth), 60, 400);
            sidebar->setFixedWidth(w);
            sidebar->setText(QString("Sidebar %1").arg(w));
        };
        auto* divider = new dovovo::SlideableDivider(
            {[sidebarWidth] { return *sidebarWidth; }, [sidebarWidth, showWidth](double v) {
                 *sidebarWidth = v;
                 showWidth();
             }},
            9);
        qtr::kit::name(divider, "Divider");
        divider->setFixedHeight(28);
        showWidth();
        dividerRow->addWidget(sidebar);
        dividerRow->addWidget(divider);
        dividerRow->addStretch();
        layout->addLayout(dividerRow);

        auto* symbols = new QGroupBox("Symbols");
        auto* grid = new QGridLayout(symbols);
        grid->setSpacing(2);
        int i = 0;
        constexpr int columns = 16;
        for (const auto& name : qtr::SymbolRegistry::shared().names()) {
            auto* b = new QToolButton;
            b->setIcon(qtr::SymbolRegistry::shared().icon(name));
            b->setIconSize(QSize(24, 24));
            b->setAutoRaise(true);
            b->setToolTip(QString::fromStdString(name));
            qtr::kit::name(b, QString::fromStdString(name));
            grid->addWidget(b, i / columns, i % columns);
            ++i;
        }
        layout->addWidget(symbols);
        layout->addStretch();
    }

    void buildPanel() {
        auto* layout = new QHBoxLayout(&panel);
        auto* icon = new QToolButton;
        icon->setIcon(qtr::SymbolRegistry::shared().icon("record.circle"));
        icon->setIconSize(QSize(32, 32));
        qtr::kit::name(icon, "Record");
        auto* level = new QLabel;
        qtr::kit::name(level, "Panel level");
        kit::bindProjection<GalleryState, int>(level, store, [](const GalleryState& s) { return s.level; },
                                               [level](const int& v) { level->setText(QString("Level %1").arg(v)); });
        layout->addWidget(icon);
        layout->addWidget(level);
    }
};

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
}

// The main window at the left, the floating panel and the alert beside it, in device pixels.
QImage composite(Gallery& g) {
    g.window.show();
    g.panel.show();
    QMessageBox* alert = qtr::kit::makeAlert(nullptr, kAlert);
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    alert->show();
    settle();
    const QImage main = g.window.grab().toImage();
    const QImage panel = g.panel.grab().toImage();
    const QImage box = alert->grab().toImage();
    delete alert;
    const qreal ratio = main.devicePixelRatio();
    const int gap = int(16 * ratio);
    const int width = gap + main.width() + gap + std::max(panel.width(), box.width()) + gap;
    const int height = gap + std::max(main.height(), panel.height() + gap + box.height()) + gap;
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(QApplication::palette().color(QPalette::Mid));
    QPainter p(&out);
    auto place = [&p](const QImage& image, int x, int y) {
        QImage copy = image;
        copy.setDevicePixelRatio(1);
        p.drawImage(x, y, copy);
    };
    place(main, gap, gap);
    place(panel, gap + main.width() + gap, gap);
    place(box, gap + main.width() + gap, gap + panel.height() + gap);
    p.end();
    return out;
}

bool writeShot(Gallery& g, const QString& path) {
    const QImage image = composite(g);
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "error=cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int shotAt = args.indexOf("--screenshot");
    const int hidpiAt = args.indexOf("--hidpi-pass");  // internal: the second run at ratio 2
    if ((shotAt >= 0 && shotAt + 1 >= args.size()) || (hidpiAt >= 0 && hidpiAt + 1 >= args.size())) {
        std::fprintf(stderr, "usage: ui-gallery [--screenshot DIR]\n");
        return 2;
    }

    if (hidpiAt >= 0) {
        qtr::kit::applyColourScheme(qtr::kit::ColourScheme::light);
        Gallery g(false);
        return writeShot(g, QDir(args[hidpiAt + 1]).filePath("gallery-hidpi.png")) ? 0 : 1;
    }

    if (shotAt >= 0) {
        const QDir dir(args[shotAt + 1]);
        if (!QDir().mkpath(dir.path())) {
            std::fprintf(stderr, "error=cannot make %s\n", qPrintable(dir.path()));
            return 1;
        }
        qtr::kit::applyColourScheme(qtr::kit::ColourScheme::light);
        Gallery g(false);
        if (!writeShot(g, dir.filePath("gallery.png"))) return 1;
        qtr::kit::applyColourScheme(qtr::kit::ColourScheme::dark);
        settle();
        if (!writeShot(g, dir.filePath("gallery-dark.png"))) return 1;

        QProcess hidpi;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", "2");
        hidpi.setProcessEnvironment(env);
        hidpi.setProcessChannelMode(QProcess::ForwardedChannels);
        hidpi.start(QCoreApplication::applicationFilePath(), {"--hidpi-pass", dir.path()});
        if (!hidpi.waitForFinished(60000) || hidpi.exitStatus() != QProcess::NormalExit || hidpi.exitCode() != 0) {
            std::fprintf(stderr, "error=the ratio-2 pass failed\n");
            return 1;
        }
        const auto& symbols = qtr::SymbolRegistry::shared();
        const auto missing = symbols.missing();
        for (const auto& name : missing) std::fprintf(stderr, "missing symbol: %s\n", name.c_str());
        std::printf("symbols=%zu missing=%zu\n", symbols.names().size(), missing.size());
        return missing.empty() ? 0 : 1;
    }

    qtr::kit::applyColourScheme(qtr::kit::desktopColourScheme());
    Gallery g(true);
    bool first = true;
    kit::bindProjection<GalleryState, bool>(&g.window, g.store, [](const GalleryState& s) { return s.enabled; },
                                            [&first](const bool& on) {
                                                if (std::exchange(first, false)) return;
                                                std::printf("toggle=%d\n", on ? 1 : 0);
                                                std::fflush(stdout);
                                            });
    g.window.show();
    // Where the toggle sits in the window, for tests that click it from outside.
    QTimer::singleShot(0, &g.window, [&g] {
        const QPoint c = g.toggle->mapTo(&g.window, QPoint(10, g.toggle->height() / 2));
        std::fprintf(stderr, "toggle-center=%d,%d\n", c.x(), c.y());
        std::fflush(stderr);
    });
    return app.exec();
}
