// The Settings window and the small layer panels, on their own.
//   settings-demo --screenshot-tabs DIR
//       writes DIR/<n>-<title>.png for the eight tabs of the Settings window and prints
//       tab=<n> title="<title>" file=<path> for each
//   settings-demo --show TAB [--print-geometry] [--quit-after S]
//       opens the window on that tab (title or number); with --print-geometry prints
//       control="<label>" x=N y=N w=N h=N (root coordinates) for each labelled control of
//       the tab once the window is on screen; runs until closed or for S seconds
//   settings-demo --panel person-mask|masking|capture-rate|context-menu|header
//                 [--layer-type screen|window|camera|microphone|image|keypress] [--discovery]
//                 --out FILE.png
//       shows that panel for a layer of that type (screen by default) in a store of its
//       own, writes its picture and prints control="<label>" for each visible control
// Settings are read and written in the user defaults of $XDG_CONFIG_HOME. Exit 0, 1 when
// something cannot be done, 2 for usage errors.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"
#include "Dovovo6/Windows/MainWindow/LayerContextMenuCommands.h"
#include "Dovovo6/Views/Properties/MaskingPanel.h"
#include "Dovovo6/Views/Properties/PersonMaskPanel.h"
#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "Dovovo6/Views/Settings/CaptureRateControl.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/Runtime/UserDefaults.h"

using namespace dovovo;

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: settings-demo --screenshot-tabs DIR\n"
                 "       settings-demo --show TAB [--print-geometry] [--quit-after S]\n"
                 "       settings-demo --panel person-mask|masking|capture-rate|context-menu|header\n"
                 "                     [--layer-type screen|window|camera|microphone|image|keypress] [--discovery]"
                 " --out FILE.png\n",
                 why);
    return 2;
}

// Runs the event loop for `ms` milliseconds.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitExposed(QWidget* w) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (w->windowHandle() && w->windowHandle()->isExposed()) return true;
    }
    return false;
}

// A control's label: its accessible name, else a button's own text.
QString labelOf(QWidget* w) {
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QSlider*>(w) && !qobject_cast<QLineEdit*>(w)) return {};
    if (!w->accessibleName().isEmpty()) return w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().remove('&');
    return {};
}

// The labelled controls shown under `root`, in creation order.
std::vector<QWidget*> labelledControls(QWidget* root) {
    std::vector<QWidget*> out;
    for (auto* w : root->findChildren<QWidget*>())
        if (w->isVisible() && !labelOf(w).isEmpty()) out.push_back(w);
    return out;
}

void printControl(QWidget* w, bool geometry) {
    const QString label = labelOf(w);
    if (geometry) {
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        std::printf("control=\"%s\" x=%d y=%d w=%d h=%d\n", label.toUtf8().constData(), at.x(), at.y(), w->width(),
                    w->height());
    } else {
        std::printf("control=\"%s\"\n", label.toUtf8().constData());
    }
}

int screenshotTabs(const QString& dir) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", dir.toUtf8().constData());
        return 1;
    }
    SettingsWindow window;
    window.show();
    if (!waitExposed(&window)) {
        std::fprintf(stderr, "the window did not appear\n");
        return 1;
    }
    for (int i = 0; i < window.tabWidget()->count(); ++i) {
        window.tabWidget()->setCurrentIndex(i);
        pump(150);
        const QString title = window.tabWidget()->tabText(i);
        const QString file = QDir(dir).filePath(QString::number(i + 1) + "-" + title + ".png");
        if (!window.grab().save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", file.toUtf8().constData());
            return 1;
        }
        std::printf("tab=%d title=\"%s\" file=%s\n", i + 1, title.toUtf8().constData(), file.toUtf8().constData());
    }
    std::fflush(stdout);
    return 0;
}

int show(const QString& tab, bool printGeometry, std::optional<double> quitAfter) {
    SettingsWindow window;
    if (!window.selectTab(tab)) return usage("no such tab");
    window.show();
    if (!waitExposed(&window)) {
        std::fprintf(stderr, "the window did not appear\n");
        return 1;
    }
    pump(200);
    if (printGeometry)
        for (auto* w : labelledControls(window.tabWidget()->currentWidget())) printControl(w, true);
    std::fflush(stdout);
    if (quitAfter) QTimer::singleShot(int(*quitAfter * 1000), qApp, [] { QApplication::quit(); });
    QObject::connect(&window, &QDialog::finished, qApp, [] { QApplication::quit(); });
    const int rc = QApplication::exec();
    qtr::UserDefaults::standard().synchronize();
    return rc;
}

std::optional<InputSpecificationState> layerState(const std::string& type, const QString& imageFile,
                                                  const CaptureDeviceDirectory& devices) {
    if (type == "screen") return sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
    if (type == "window") return sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
    if (type == "camera") return device::makeDeviceState({"demo-camera", "Demo Camera", false, true, false}, devices);
    if (type == "microphone")
        return device::makeDeviceState({"demo-microphone", "Demo Microphone", true, false, false}, devices);
    if (type == "image") return image::makeImageSpecification(QUrl::fromLocalFile(imageFile)).state();
    if (type == "keypress") return keypress::newKeypressState();
    return std::nullopt;
}

int panel(const std::string& kind, const std::string& type, bool discovery, const QString& out) {
    // The demo's camera and microphone, the capture devices of its store and context.
    const auto devices = std::make_shared<const FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{
        {"demo-camera", "Demo Camera", false, true, false}, {"demo-microphone", "Demo Microphone", true, false, false}});
    QTemporaryDir temp;
    const QString picture = temp.filePath("picture.png");
    QImage sample(64, 48, QImage::Format_RGB32);
    sample.fill(QColor(40, 120, 200));
    sample.save(picture);
    auto state = layerState(type, picture, *devices);
    if (!state) return usage("unknown --layer-type");
    if (discovery) state->setParameter("discoveryState", "0");
    else state->setParameter("discoveryState", std::nullopt);

    auto undo = std::make_shared<UndoManager>();
    Dovovo6Store store;
    store.setCaptureDeviceDirectory(devices);
    store.setUndoManager(undo);
    Preset preset("Demo");
    preset.layers.push_back(PresetLayer(QUuid::createUuid(), 0, type + " layer", false, InputSpecification(*state),
                                        qtr::ResponsiveLayerLayout3Transform()));
    store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    store.dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
    const auto current = *store.getState().presets.selectedPreset();
    const auto layer = current.layers.front();

    QWidget host;
    host.setWindowTitle("Settings Demo Panel");
    auto* column = new QVBoxLayout(&host);
    // The context the menu's command groups act in (its store is the one shown).
    ApplicationContext context;
    context.setCaptureDevices(devices);
    std::unique_ptr<QMenu> menu;
    if (kind == "person-mask") column->addWidget(new PersonMaskPanel(store, layer.id));
    else if (kind == "masking") column->addWidget(new MaskingPanel(store, layer.id));
    else if (kind == "capture-rate") column->addWidget(new CaptureRateControl(store, true, {15, 30, 60}, 240));
    else if (kind == "header") {
        auto* add = new QToolButton;
        add->setText("+");
        add->setAccessibleName("Add Layer");
        auto* more = new QToolButton;
        more->setText("...");
        more->setAccessibleName("More");
        column->addWidget(new PropertiesHeader("Layers", add, more));
        host.setMinimumWidth(320);
    } else if (kind == "context-menu") {
        context.install(std::shared_ptr<Dovovo6Store>(&store, [](Dovovo6Store*) {}));
        installLayerCommandGroups();
        menu.reset(contextMenuForLayer(context.storeHolder(), current, layer));
    } else {
        return usage("unknown --panel");
    }
    column->addStretch(1);

    QWidget* shot = &host;
    if (menu) {
        menu->popup(QPoint(40, 40));
        shot = menu.get();
    } else {
        host.show();
    }
    if (!waitExposed(shot)) {
        std::fprintf(stderr, "the panel did not appear\n");
        return 1;
    }
    pump(200);
    if (menu) {
        for (auto* a : menu->actions())
            if (!a->isSeparator()) std::printf("control=\"%s\"\n", a->text().toUtf8().constData());
    } else {
        for (auto* w : labelledControls(&host)) printControl(w, false);
    }
    std::fflush(stdout);
    const bool saved = shot->grab().save(out, "PNG");
    menu.reset();
    context.install(nullptr);
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", out.toUtf8().constData());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Dovovo6");
    std::optional<QString> screenshotDir, tab, out;
    std::optional<std::string> panelKind;
    std::string layerType = "screen";
    bool printGeometry = false, discovery = false;
    std::optional<double> quitAfter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--screenshot-tabs") {
            auto v = value();
            if (!v) return usage("--screenshot-tabs needs a folder");
            screenshotDir = QString::fromStdString(*v);
        } else if (a == "--show") {
            auto v = value();
            if (!v) return usage("--show needs a tab");
            tab = QString::fromStdString(*v);
        } else if (a == "--print-geometry") {
            printGeometry = true;
        } else if (a == "--quit-after") {
            auto v = value();
            try {
                if (!v) throw std::invalid_argument("none");
                quitAfter = std::stod(*v);
            } catch (const std::exception&) {
                return usage("--quit-after needs seconds");
            }
        } else if (a == "--panel") {
            panelKind = value();
            if (!panelKind) return usage("--panel needs a kind");
        } else if (a == "--layer-type") {
            auto v = value();
            if (!v) return usage("--layer-type needs a type");
            layerType = *v;
        } else if (a == "--discovery") {
            discovery = true;
        } else if (a == "--out") {
            auto v = value();
            if (!v) return usage("--out needs a file");
            out = QString::fromStdString(*v);
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (int(bool(screenshotDir)) + int(bool(tab)) + int(bool(panelKind)) != 1)
        return usage("give one of --screenshot-tabs, --show, --panel");
    int rc = 0;
    if (screenshotDir) rc = screenshotTabs(*screenshotDir);
    else if (tab) rc = show(*tab, printGeometry, quitAfter);
    else {
        if (!out) return usage("--panel needs --out FILE.png");
        rc = panel(*panelKind, layerType, discovery, *out);
    }
    qtr::AskPermissionUI::waitForPendingReads();  // no permission probe outlives the window system
    qtr::UserDefaults::standard().synchronize();
    return rc;
}
