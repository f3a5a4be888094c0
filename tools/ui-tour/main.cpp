// A tour of the recorder's windows: the application started in a fixed state and driven as a
// person drives it, one screenshot per window and state.
//
//   ui-tour --out DIR
//
// Runs on the X display DISPLAY names, which needs a window manager (the tour activates,
// moves and resizes windows); xdotool and ImageMagick's import must be on PATH. The recorder
// (bin/Dovovo6 beside this tool's folder) starts in a fresh home of its own, on a session
// bus of its own, with one advanced preset "Tour": a display, a window (a plain window
// "Notes" the tour opens), an image, a keypress layer and the microphone "test_mic" when
// the sound server has one. It is found and driven through its interface map
// (DOVOVO6_UI_MAP), never by places of its layout.
//
// Writes DIR/NAME.png for each view and DIR/index.txt, one line per picture: the file name,
// a tab, what it shows. Prints "shots=N failed=M" at the end; each view that could not be
// reached is named on stderr ("ui-tour: NAME: why"), has no line and leaves the screen and
// the map as they were in DIR/failed-NAME.png and DIR/failed-NAME.map. Exit 0 when every view
// was taken; 1 when one was not or the recorder could not be started; 2 usage.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "ui-tour: %s\nusage: ui-tour --out DIR\n", why);
    return 2;
}

void say(const QString& text) { std::fprintf(stderr, "ui-tour: %s\n", text.toUtf8().constData()); }

// One line of the interface map: its kind and its fields.
struct MapLine {
    QString kind;
    std::map<QString, QString> fields;
    QString operator[](const QString& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? QString() : it->second;
    }
    QRect rect() const { return {(*this)["x"].toInt(), (*this)["y"].toInt(), (*this)["w"].toInt(), (*this)["h"].toInt()}; }
};

// KIND and KEY=VALUE pairs that must all match exactly.
struct Selector {
    QString kind;
    std::vector<std::pair<QString, QString>> wanted;
};

Selector sel(const QString& kind, std::initializer_list<std::pair<QString, QString>> wanted) { return {kind, wanted}; }

class Tour {
public:
    Tour(QString out, QString work) : out_(std::move(out)), work_(std::move(work)) {}

    QProcessEnvironment env;
    QString mainWindow;  // the X window id of the main window, decimal

    QString mapPath() const { return work_ + "/map.txt"; }

    std::vector<MapLine> lines() const {
        std::vector<MapLine> result;
        QFile file(mapPath());
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const auto& raw : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const auto parts = raw.split('\t');
            MapLine line{parts.value(0), {}};
            for (int i = 1; i < parts.size(); ++i) {
                const auto eq = parts[i].indexOf('=');
                if (eq > 0) line.fields[parts[i].left(eq)] = parts[i].mid(eq + 1);
            }
            result.push_back(std::move(line));
        }
        return result;
    }

    std::optional<MapLine> find(const Selector& s) const {
        for (auto& line : lines()) {
            if (line.kind != s.kind) continue;
            bool all = true;
            for (const auto& [k, v] : s.wanted) all = all && line[k] == v;
            if (all) return line;
        }
        return std::nullopt;
    }

    // Waits up to `seconds` for a matching line.
    std::optional<MapLine> wait(const Selector& s, int seconds = 10) const {
        QElapsedTimer t;
        t.start();
        do {
            if (auto line = find(s)) return line;
            QThread::msleep(50);
        } while (t.elapsed() < seconds * 1000);
        return std::nullopt;
    }

    bool waitGone(const Selector& s, int seconds = 10) const {
        QElapsedTimer t;
        t.start();
        do {
            if (!find(s)) return true;
            QThread::msleep(50);
        } while (t.elapsed() < seconds * 1000);
        return false;
    }

    bool run(const QString& program, const QStringList& args, QByteArray* output = nullptr, int ms = 30000) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        if (output) *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool xdo(const QStringList& args) const { return run("xdotool", args); }

    // A left click at the middle of the first matching line (waited for).
    bool click(const Selector& s, int button = 1) {
        auto line = wait(s);
        if (!line) return fail("nothing in the interface map matches " + describe(s));
        const auto c = line->rect().center();
        return xdo({"mousemove", "--sync", QString::number(c.x()), QString::number(c.y()), "click",
                    QString::number(button)});
    }
    bool key(const QString& keys) { return xdo({"key", "--clearmodifiers", keys}); }
    bool activate(const QString& window) {
        return xdo({"windowactivate", "--sync", window}) || xdo({"windowfocus", "--sync", window});
    }
    // Chooses MENU ▸ ITEM of the main window's menu bar.
    bool choose(const QString& menu, const QString& item) {
        activate(mainWindow);
        return click(sel("item", {{"menu", "menubar"}, {"text", menu}})) &&
               click(sel("item", {{"menu", menu}, {"text", item}})) &&
               waitGone(sel("item", {{"menu", menu}, {"text", item}}));
    }
    // Closes the window titled TITLE as a person does: Escape (a popup has the keyboard),
    // Escape after a click into the window, the window manager's close key, then a click
    // beside it (which closes a popup).
    bool dismiss(const QString& title) {
        for (int i = 0; i < 4; ++i) {
            auto line = find(sel("window", {{"title", title}}));
            if (!line) return true;
            if (i == 1 || i == 2) activate((*line)["id"]);
            if (i == 1 && (*line)["title"] != "") {
                // A click inside gives a window that did not take the focus the keyboard.
                const QRect r = line->rect();
                xdo({"mousemove", "--sync", QString::number(r.left() + 20), QString::number(r.top() + 12), "click", "1"});
            }
            if (i < 3) {
                key(i < 2 ? "Escape" : "alt+F4");
            } else {
                const QRect r = line->rect();
                xdo({"mousemove", "--sync", QString::number(r.left() > 8 ? r.left() - 6 : r.right() + 6),
                     QString::number(r.bottom() + 6), "click", "1"});
            }
            if (waitGone(sel("window", {{"title", title}}), 3)) {
                if (i > 0) say("\"" + title + "\" does not close on Escape");
                return true;
            }
        }
        return fail("\"" + title + "\" stays open after Escape, the close key and a click beside it");
    }

    // The windows' places (root pixels) as the map gives them; "root" is the whole screen.
    std::optional<QRect> place(const QString& window) const {
        if (window == "root") return QRect();
        for (const auto& line : lines())
            if (line.kind == "window" && line["id"] == window) return line.rect();
        return std::nullopt;
    }
    // The first window whose title starts with PREFIX, waited for.
    QString windowTitleStarting(const QString& prefix, int seconds = 10) const {
        QElapsedTimer t;
        t.start();
        do {
            for (const auto& line : lines())
                if (line.kind == "window" && line["title"].startsWith(prefix)) return line["id"];
            QThread::msleep(50);
        } while (t.elapsed() < seconds * 1000);
        return QString();
    }
    QString windowTitled(const QString& title, int seconds = 10) const {
        auto line = wait(sel("window", {{"title", title}}), seconds);
        return line ? (*line)["id"] : QString();
    }

    // The screen cut to the union of the windows' places, written as DIR/NAME.png with its
    // line in the index. A picture of one colour is a failure (nothing was drawn).
    bool shot(const QString& name, const QString& what, const QStringList& windows) {
        QThread::msleep(400);  // the last change drawn (the map follows within 150 ms)
        QRect area;
        for (const auto& w : windows) {
            auto r = place(w);
            if (!r) return fail("window " + w + " is not on screen");
            area = area.united(*r);
        }
        const QString root = work_ + "/root.png";
        QFile::remove(root);
        if (!run("import", {"-window", "root", root})) return fail("import could not capture the screen");
        QImage image(root);
        if (image.isNull()) return fail("the screen capture cannot be read");
        if (!area.isEmpty()) image = image.copy(area.intersected(image.rect()));
        if (oneColour(image)) return fail("the picture is of one colour");
        const QString file = name + ".png";
        if (!image.save(out_ + "/" + file, "PNG")) return fail("cannot write " + out_ + "/" + file);
        index_ << file + "\t" + what;
        return true;
    }

    // The screen and the map as they were when the view NAME could not be taken:
    // DIR/failed-NAME.png and DIR/failed-NAME.map (not in the index).
    void keepFailure(const QString& name) {
        run("import", {"-window", "root", out_ + "/failed-" + name + ".png"});
        QFile::copy(mapPath(), out_ + "/failed-" + name + ".map");
    }

    bool fail(const QString& why) {
        why_ = why;
        return false;
    }
    QString takeWhy() { return std::exchange(why_, QString()); }

    bool writeIndex() const {
        QFile file(out_ + "/index.txt");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        for (const auto& line : index_) file.write((line + "\n").toUtf8());
        return file.error() == QFile::NoError;
    }
    int shots() const { return int(index_.size()); }

private:
    static QString describe(const Selector& s) {
        QString text = s.kind;
        for (const auto& [k, v] : s.wanted) text += " " + k + "=" + v;
        return text;
    }
    static bool oneColour(const QImage& image) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        const QRgb first = rgb.pixel(0, 0);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x)
                if (row[x] != first) return false;
        }
        return true;
    }

    QString out_, work_, why_;
    QStringList index_;
};

// A started helper process, stopped by its own id at the end.
struct Helper {
    QProcess process;
    ~Helper() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) process.kill();
            process.waitForFinished(1000);
        }
    }
};

// The picture of the image layer: a title card, drawn here so that the tour needs no file of
// its own.
bool writeTitleCard(const QString& path) {
    QImage card(640, 360, QImage::Format_RGB32);
    QPainter painter(&card);
    QLinearGradient gradient(0, 0, 0, 360);
    gradient.setColorAt(0, QColor("#3a7bd5"));
    gradient.setColorAt(1, QColor("#00d2ff"));
    painter.fillRect(card.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(56);
    painter.setFont(font);
    painter.drawText(card.rect(), Qt::AlignCenter, "Welcome");
    painter.end();
    return card.save(path, "PNG");
}

// The tour's settings: no first-start prompts, the countdown on.
bool writeSettings(const QString& path) {
    const QJsonObject settings{{"lastSavedVersion", 3},
                               {"haveSetupDefaults", true},
                               {"showPermissionsDialogIfSomeAreMissing", false},
                               {"dontTryToSleepSystemOnRecord", true},
                               {"showCountdownTimer", true},
                               {"countdownTimerDuration", 3}};
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(settings).toJson()) > 0 && file.flush();
}

QJsonObject readObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Adds the one preset of TOUR (a presets file) to the recorder's presets file, named
// "Tour" with its layers named as a person would, and selects it in the advanced mode.
bool addTourPreset(const QString& presetsPath, const QString& tourPath) {
    auto doc = readObject(presetsPath);
    const auto tour = readObject(tourPath)["presets"].toArray();
    auto list = doc["presets"].toArray();
    if (list.isEmpty() || tour.isEmpty()) return false;
    auto preset = tour[0].toObject();
    preset["name"] = "Tour";
    auto layers = preset["layers"].toArray();
    const std::vector<std::pair<QString, QString>> names = {{"display", "Display"},  {"window", "Notes Window"},
                                                            {"image", "Title Card"}, {"keypress", "Typed Keys"},
                                                            {"mic", "Microphone"}};
    for (auto&& value : layers) {
        auto layer = value.toObject();
        for (const auto& [prefix, name] : names)
            if (layer["name"].toString().startsWith(prefix + " ")) layer["name"] = name;
        layer["userHasEditedName"] = true;
        value = layer;
    }
    preset["layers"] = layers;
    list.append(preset);
    doc["presets"] = list;
    doc["selectedPresetID"] = preset["id"];
    doc["lastProModePresetID"] = preset["id"];
    doc["viewMode"] = "advanced";
    QFile file(presetsPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(doc).toJson()) > 0 &&
           file.flush();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // the title card is drawn with the display's fonts
    QString out;
    for (int i = 1; i < argc; ++i) {
        const QString a = argv[i];
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else return usage(("unknown argument " + a.toStdString()).c_str());
    }
    if (out.isEmpty()) return usage("give --out DIR");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return usage("no X display: set DISPLAY");
    for (const char* tool : {"xdotool", "import", "dbus-daemon"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            say(QString("%1 is not installed").arg(tool));
            return 1;
        }
    if (!QDir().mkpath(out)) {
        say("cannot make " + out);
        return 1;
    }
    out = QDir(out).absolutePath();
    QTemporaryDir work;
    if (!work.isValid()) {
        say("no temporary folder");
        return 1;
    }
    const QString tools = QCoreApplication::applicationDirPath();
    const QString recorder = QDir(tools).absoluteFilePath("../bin/Dovovo6");
    Tour tour(out, work.path());

    // A fresh home: nothing of the person's settings, presets or recordings is read or written.
    const QString home = work.path() + "/home";
    auto& env = tour.env;
    env = QProcessEnvironment::systemEnvironment();
    env.remove("QTR_TESTING");
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("DOVOVO6_UI_MAP", tour.mapPath());
    env.insert("QTR_FAKE_CAMERA", "Test Camera");  // a camera that needs no device
    for (const auto& dir : {"/data/Dovovo6", "/config/Dovovo6", "/cache", "/Videos"}) QDir().mkpath(home + dir);

    // A session bus of its own, so that a recorder the person runs is neither asked nor seen.
    QByteArray bus;
    if (!tour.run("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"}, &bus)) {
        say("dbus-daemon did not start");
        return 1;
    }
    const auto busLines = QString::fromUtf8(bus).split('\n', Qt::SkipEmptyParts);
    const qint64 busPid = busLines.value(1).toLongLong();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busLines.value(0));
    struct BusStop {
        qint64 pid;
        ~BusStop() {
            if (pid > 0) QProcess::execute("kill", {QString::number(pid)});
        }
    } busStop{busPid};

    // An xdg-open that finds no handler for anything, as on a desktop without one.
    const QString bin = work.path() + "/bin";
    QDir().mkpath(bin);
    {
        QFile open(bin + "/xdg-open");
        if (!open.open(QIODevice::WriteOnly) ||
            open.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 4\n") < 0) {
            say("cannot write " + bin + "/xdg-open");
            return 1;
        }
        open.setPermissions(open.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    env.insert("PATH", bin + ":" + env.value("PATH"));

    // The window the window layer shows.
    Helper notes;
    notes.process.setProcessEnvironment(env);
    notes.process.start(tools + "/x11-test-window",
                        {"--color", "336699", "--title", "Notes", "--geometry", "420x260+760+420"});
    if (!notes.process.waitForReadyRead(10000)) {
        say("the Notes window did not open");
        return 1;
    }
    const QString notesId = QString::fromUtf8(notes.process.readLine()).trimmed();

    // The recorder, started and quit (SIGTERM: "Save & Quit") as often as the tour needs.
    std::unique_ptr<Helper> recorderProcess;
    auto startRecorder = [&](const QString& log) -> bool {
        QFile::remove(tour.mapPath());
        recorderProcess = std::make_unique<Helper>();
        auto& p = recorderProcess->process;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(work.path() + "/recorder.out", QIODevice::Append);
        p.setStandardErrorFile(log);
        p.start(recorder, {});
        if (!p.waitForStarted(10000)) return tour.fail("cannot start " + recorder);
        auto menubar = tour.wait(sel("item", {{"menu", "menubar"}, {"text", "View"}}), 40);
        if (!menubar) return tour.fail("the recorder's main window did not show within 40 s");
        tour.mainWindow = (*menubar)["win"];
        tour.activate(tour.mainWindow);
        tour.xdo({"windowmove", "--sync", tour.mainWindow, "0", "0"});
        tour.xdo({"windowsize", "--sync", tour.mainWindow, "1180", "740"});
        QThread::msleep(1500);  // the preview's first frames
        return true;
    };
    auto quitRecorder = [&] {
        auto& p = recorderProcess->process;
        p.terminate();
        const bool ended = p.waitForFinished(30000);
        recorderProcess.reset();
        return ended || tour.fail("the recorder did not quit within 30 s");
    };
    int failed = 0;
    auto step = [&](const QString& name, const std::function<bool()>& act) {
        if (act()) return;
        ++failed;
        say(name + ": " + tour.takeWhy());
        tour.keepFailure(name);
        tour.key("Escape");
        tour.activate(tour.mainWindow);
    };

    // A new user's first start: the default presets, made by the recorder itself.
    const QString defaults = home + "/config/Dovovo6/defaults.json";
    if (!writeSettings(defaults)) {
        say("cannot write " + defaults);
        return 1;
    }
    if (!startRecorder(work.path() + "/recorder-first.log")) {
        say(tour.takeWhy());
        return 1;
    }
    step("first-start", [&] {
        return tour.shot("first-start", "The main window at a new user's first start, on the default presets",
                         {tour.mainWindow});
    });
    if (!quitRecorder()) {
        say(tour.takeWhy());
        return 1;
    }

    // The tour's preset beside them, selected: a display, a window, an image, a keypress layer
    // and a microphone.
    const QString card = work.path() + "/title-card.png";
    if (!writeTitleCard(card)) {
        say("cannot draw the title card");
        return 1;
    }
    QByteArray sources;
    tour.run("pactl", {"list", "short", "sources"}, &sources);
    QStringList layers = {"--layer", "display:main", "--layer", "window:" + notesId,
                          "--layer", "image:" + card + "@40,40,480,270", "--layer", "keypress@340,600,600,80"};
    const bool microphone = sources.contains("\ttest_mic\t");
    if (microphone) layers << "--layer" << "mic:test_mic";
    const QString presets = home + "/data/Dovovo6/presets.json";
    const QString tourPresets = work.path() + "/tour-presets.json";
    if (!tour.run(tools + "/preset-file",
                  QStringList{"--canvas", "1280x720", "--fps", "30"} + layers + QStringList{"--out", tourPresets}) ||
        !addTourPreset(presets, tourPresets)) {
        say("cannot add the tour's preset to " + presets);
        return 1;
    }
    if (!startRecorder(work.path() + "/recorder.log")) {
        say(tour.takeWhy());
        return 1;
    }
    if (!tour.wait(sel("control", {{"name", "Add Layer"}}), 30)) {
        say("the tour's preset is not shown in the advanced mode");
        return 1;
    }
    const QString main = tour.mainWindow;
    QThread::msleep(800);
    auto layerName = [](const QString& name) { return sel("control", {{"name", "Layer Name"}, {"text", name}}); };
    auto showInspector = [&](const QString& layer) {
        return tour.click(layerName(layer)) &&
               (tour.wait(sel("control", {{"text", "Properties: " + layer}})) ||
                tour.fail("no inspector for " + layer));
    };

    step("main-pro", [&] {
        return tour.shot("main-pro", "The main window in the advanced mode: layers, toolbar and editing canvas, no layer selected",
                         {main});
    });
    struct Inspector {
        QString layer, file, what;
    };
    std::vector<Inspector> inspectors = {
        {"Display", "inspector-display", "The inspector of a display layer: display menu, capture switches, app audio, opacity, mask, border and shadow"},
        {"Notes Window", "inspector-window", "The inspector of a window layer: the chosen window, capture switches, background and mask"},
        {"Title Card", "inspector-image", "The inspector of an image layer: the image file and the picture's properties"},
        {"Typed Keys", "inspector-keypress", "The inspector of a keypress layer: the keys' look and placement"},
    };
    if (microphone)
        inspectors.push_back({"Microphone", "inspector-microphone", "The inspector of a microphone layer: volume, monitoring and mic mode"});
    for (const auto& i : inspectors)
        step(i.file, [&] { return showInspector(i.layer) && tour.shot(i.file, i.what, {main}); });

    // The window picker, from the window layer's "Choose..." button.
    step("window-picker", [&] {
        if (!showInspector("Notes Window") || !tour.click(sel("control", {{"win", main}, {"name", "Choose..."}})))
            return false;
        QThread::msleep(300);
        QString picker;
        for (int i = 0; i < 100 && picker.isEmpty(); ++i, QThread::msleep(100))
            for (const auto& line : tour.lines())
                if (line.kind == "window" && line["id"] != main && line["title"] != "Notes" && line["active"] == "true")
                    picker = line["id"];
        if (picker.isEmpty()) return tour.fail("no picker window opened");
        QThread::msleep(1500);  // its thumbnails
        const QString title = tour.place(picker) ? tour.find(sel("window", {{"id", picker}}))->operator[]("title") : "";
        const bool ok = tour.shot("window-picker", "The window picker of a window layer, each window as a thumbnail", {picker});
        return tour.dismiss(title) && ok;
    });

    // A camera and the application picker, from the add-layer menu.
    auto addLayer = [&](const QString& entry) {
        tour.activate(main);
        return tour.click(sel("control", {{"win", main}, {"name", "Add Layer"}})) &&
               tour.click(sel("item", {{"menu", "Add Layer"}, {"text", entry}}));
    };
    step("inspector-camera", [&] {
        if (!addLayer("Test Camera")) return false;
        if (!tour.wait(sel("control", {{"name", "Layer Type"}, {"text", "Test Camera"}}), 15))
            return tour.fail("no camera layer");
        QThread::msleep(1500);  // the camera's first frames
        return (tour.wait(sel("control", {{"text", "Properties: Video"}})) || tour.fail("no inspector for the camera")) &&
               tour.shot("inspector-camera", "The inspector of a camera layer: the camera, its audio and the picture's properties", {main});
    });
    step("application-picker", [&] {
        if (!addLayer("Applications")) return false;
        if (!tour.wait(sel("control", {{"text", "No applications chosen yet"}}), 15)) return tour.fail("no applications layer");
        if (!tour.shot("inspector-applications", "The inspector of an applications layer before any application is chosen", {main}))
            return false;
        if (!tour.click(sel("control", {{"win", main}, {"name", "Add Applications..."}}))) return false;
        const QString picker = tour.windowTitled("Pick Application(s) to Capture", 15);
        if (picker.isEmpty()) return tour.fail("no application picker");
        QThread::msleep(1500);  // its thumbnails
        const bool ok = tour.shot("application-picker", "The application picker of an applications layer", {picker});
        return tour.dismiss("Pick Application(s) to Capture") && ok;
    });

    step("add-layer-menu", [&] {
        tour.activate(main);
        if (!tour.click(sel("control", {{"win", main}, {"name", "Add Layer"}}))) return false;
        const QString menu = tour.windowTitled("Add Layer");
        if (menu.isEmpty()) return tour.fail("the add-layer menu did not open");
        const bool ok = tour.shot("add-layer-menu", "The add-layer menu: displays, applications, windows, areas, microphones, image, keys, empty layer",
                                  {main, menu});
        return tour.dismiss("Add Layer") && ok;
    });
    step("preset-menu", [&] {
        tour.activate(main);
        if (!tour.click(sel("control", {{"win", main}, {"name", "Manage Presets"}}))) return false;
        const QString menu = tour.windowTitled("Manage Presets");
        if (menu.isEmpty()) return tour.fail("the preset menu did not open");
        const bool ok = tour.shot("preset-menu", "The preset management menu of the toolbar", {main, menu});
        return tour.dismiss("Manage Presets") && ok;
    });
    step("recording-options", [&] {
        tour.activate(main);
        if (!tour.click(sel("control", {{"win", main}, {"name", "Recording Options"}}))) return false;
        const QString popover = tour.windowTitled("Recording Options");
        if (popover.isEmpty()) return tour.fail("the recording options did not open");
        const bool ok = tour.shot("recording-options", "The recording options popover: codec, container, quality and scale", {main, popover});
        return tour.dismiss("Recording Options") && ok;
    });
    step("history-empty", [&] {
        tour.activate(main);
        if (!tour.click(sel("control", {{"win", main}, {"name", "Recordings"}}))) return false;
        const QString popup = tour.windowTitled("Recordings");
        if (popup.isEmpty()) return tour.fail("the recording history did not open");
        if (!tour.wait(sel("control", {{"win", popup}, {"text", "No Recordings Yet"}})))
            return tour.fail("the empty history does not say so");
        const bool ok = tour.shot("history-empty", "The recording history before the first recording", {main, popup});
        return tour.dismiss("Recordings") && ok;
    });

    step("file-menu", [&] {
        tour.activate(main);
        if (!tour.click(sel("item", {{"menu", "menubar"}, {"text", "File"}}))) return false;
        const QString menu = tour.windowTitled("File");
        if (menu.isEmpty()) return tour.fail("the File menu did not open");
        const bool ok = (tour.wait(sel("item", {{"menu", "File"}, {"text", "Settings..."}})) ||
                         tour.fail("no Settings... in the File menu")) &&
                        tour.shot("file-menu", "The File menu: the recording items, Settings... and Quit", {main, menu});
        return tour.dismiss("File") && ok;
    });

    // The settings window from the File menu, tab by tab (each tab clicked by its name).
    step("settings", [&] {
        if (!tour.choose("File", "Settings...")) return false;
        const QString settings = tour.windowTitled("Settings");
        if (settings.isEmpty()) return tour.fail("the settings window did not open");
        tour.xdo({"windowmove", "--sync", settings, "40", "30"});
        // The tabs are clicked where the map places them: at the window's new place.
        tour.wait(sel("window", {{"id", settings}, {"x", "40"}, {"y", "30"}}), 5);
        const QStringList tabs = {"Recording", "Interface", "Shortcuts", "Software Update",
                                  "Prompts",   "Permissions", "Logging", "Debugging"};
        bool ok = true;
        for (int i = 0; i < tabs.size() && ok; ++i) {
            const QString file = "settings-" + tabs[i].toLower().replace(' ', '-');
            ok = tour.click(sel("control", {{"win", settings}, {"name", tabs[i]}})) &&
                 (tour.wait(sel("control", {{"win", settings}, {"name", tabs[i]}, {"checked", "true"}})) ||
                  tour.fail("the tab \"" + tabs[i] + "\" is not shown after its click")) &&
                 tour.shot(file, "The settings window's tab \"" + tabs[i] + "\"", {settings});
        }
        tour.activate(settings);
        return tour.dismiss("Settings") && ok;
    });

    // A recording: the countdown, the control panel while recording and paused, the history
    // holding the new movie.
    QString panel;
    step("control-panel", [&] {
        tour.activate(main);
        tour.key("ctrl+shift+period");
        panel = tour.windowTitled("Dovovo v6 Control Panel", 15);
        if (panel.isEmpty()) return tour.fail("the control panel did not open");
        return tour.shot("control-panel", "The control panel before recording", {panel});
    });
    step("countdown", [&] {
        if (panel.isEmpty()) return tour.fail("no control panel");
        if (!tour.click(sel("control", {{"win", panel}, {"name", "Start"}}))) return false;
        if (tour.windowTitled("Countdown", 10).isEmpty()) return tour.fail("no countdown");
        const bool ok = tour.shot("countdown", "The countdown before a recording, with the shortcut that stops it", {"root"});
        return tour.wait(sel("control", {{"win", panel}, {"name", "Recording"}}), 15) && ok;
    });
    step("control-panel-recording", [&] {
        if (!tour.wait(sel("control", {{"win", panel}, {"name", "Recording Duration"}}), 10)) return false;
        QThread::msleep(1500);
        return tour.shot("control-panel-recording", "The control panel while recording: duration, size, levels", {panel}) &&
               tour.shot("main-recording", "The main window while recording", {main});
    });
    step("control-panel-paused", [&] {
        return tour.click(sel("control", {{"win", panel}, {"name", "Pause"}, {"enabled", "true"}})) &&
               tour.wait(sel("control", {{"win", panel}, {"name", "Paused"}}), 10) &&
               tour.shot("control-panel-paused", "The control panel of a paused recording", {panel});
    });
    step("history", [&] {
        if (!tour.click(sel("control", {{"win", panel}, {"name", "Stop"}, {"enabled", "true"}})) ||
            !tour.wait(sel("control", {{"win", panel}, {"name", "Not Recording"}}), 20))
            return tour.fail("the recording did not stop");
        tour.activate(main);
        if (!tour.wait(sel("control", {{"win", main}, {"name", "Recordings"}}), 10)) return tour.fail("no history button");
        QThread::msleep(1500);  // the new movie's thumbnail
        if (!tour.click(sel("control", {{"win", main}, {"name", "Recordings"}}))) return false;
        const QString popup = tour.windowTitled("Recordings");
        if (popup.isEmpty() || !tour.wait(sel("control", {{"win", popup}, {"text", "Recording History (1)"}}), 20))
            return tour.fail("the history does not list the new recording");
        const bool ok = tour.shot("history", "The recording history with the new recording and its thumbnail", {main, popup});
        return tour.dismiss("Recordings") && ok;
    });

    // A folder the desktop cannot open (no file manager on the tour's bus, an xdg-open that
    // finds no handler): the alert names it and the reason, and offers to copy the path.
    step("open-failure", [&] {
        tour.activate(main);
        if (!tour.click(sel("control", {{"win", main}, {"name", "Recordings"}}))) return false;
        const QString popup = tour.windowTitled("Recordings");
        if (popup.isEmpty()) return tour.fail("the recording history did not open");
        if (!tour.click(sel("control", {{"win", popup}, {"name", "Open Recordings Folder"}}))) return false;
        const QString alert = tour.windowTitleStarting("Could not open the folder", 20);
        if (alert.isEmpty()) return tour.fail("no alert for the recordings folder that did not open");
        const bool ok = (tour.wait(sel("control", {{"win", alert}, {"name", "Copy Path"}})) ||
                         tour.fail("the alert offers no Copy Path")) &&
                        tour.shot("open-failure", "An open that failed: the alert names the folder and the reason, with Copy Path",
                                  {alert});
        tour.click(sel("control", {{"win", alert}, {"name", "OK"}}));
        tour.waitGone(sel("window", {{"id", alert}}));
        return tour.dismiss("Recordings") && ok;
    });

    step("control-panel-closed", [&] {
        tour.activate(main);
        tour.key("ctrl+shift+period");
        return tour.waitGone(sel("window", {{"title", "Dovovo v6 Control Panel"}})) ||
               tour.fail("the control panel stays open after its shortcut");
    });

    // An error: a second area of the same display is refused with a banner.
    step("error-banner", [&] {
        if (!addLayer("Selected Area")) return false;
        QThread::msleep(1000);
        if (!addLayer("Selected Area")) return false;
        if (!tour.wait(sel("control", {{"name", "Error Banner"}}), 10)) return tour.fail("no error banner");
        return tour.shot("error-banner", "An error: the banner refusing a second area layer", {main});
    });

    step("mode-change-notice", [&] {
        tour.waitGone(sel("control", {{"name", "Error Banner"}}), 10);
        return tour.choose("View", "Show Simple Mode") &&
               (tour.wait(sel("control", {{"win", main}, {"name", "Don't show in future"}}), 15) ||
                tour.fail("no notice of the preset change")) &&
               tour.shot("mode-change-notice", "The notice naming the preset the simple mode changed to", {main});
    });
    // The simple mode's first page is the first start's picture; its second page here.
    step("simple-output", [&] {
        tour.click(sel("control", {{"win", main}, {"name", "OK"}}));
        return (tour.wait(sel("row", {{"win", main}, {"view", "Settings"}}), 15) || tour.fail("no simple mode")) &&
               tour.waitGone(sel("control", {{"win", main}, {"name", "Don't show in future"}})) &&
               tour.click(sel("row", {{"win", main}, {"view", "Settings"}, {"index", "2"}})) &&
               (tour.wait(sel("control", {{"win", main}, {"name", "Choose..."}}), 10) || tour.fail("no output page")) &&
               tour.shot("simple-output", "The simple mode's output and timer page: folder, file name, format and timers", {main});
    });
    step("main-pro-again", [&] {
        return tour.choose("View", "Show Pro Mode") &&
               (tour.wait(sel("control", {{"win", main}, {"name", "Add Layer"}}), 15) || tour.fail("no advanced mode"));
    });

    const bool indexed = tour.writeIndex();
    if (!indexed) say("cannot write " + out + "/index.txt");
    std::printf("shots=%d failed=%d\n", tour.shots(), failed);
    if (failed) {
        QFile log(work.path() + "/recorder.log");
        if (log.open(QIODevice::ReadOnly)) std::fprintf(stderr, "--- the recorder's log:\n%s", log.readAll().right(4000).constData());
    }
    return failed == 0 && indexed ? 0 : 1;
}
