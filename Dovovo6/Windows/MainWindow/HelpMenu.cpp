#include "Dovovo6/Windows/MainWindow/HelpMenu.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "AppInfoGenerated.h"
#include "Dovovo6/App/ApplicationVersion.h"
#include "Dovovo6/App/FeedbackSender.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

std::optional<QUrl> addressSetting(const char* key) {
    const auto text = qtr::UserDefaults::standard().stringForKey(key);
    if (text.empty()) return std::nullopt;
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http" && url.scheme() != "mailto"))
        return std::nullopt;
    return url;
}

namespace {

void toggle(const UserDefault<bool>& record) {
    auto& prefs = Preferences::shared();
    prefs.setValue(record, !prefs.value(record));
}

}  // namespace

QWidget* makeAboutView() {
    auto* view = new QWidget;
    view->setObjectName("aboutView");
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* icon = new QLabel(view);
    const auto pixmap = QApplication::windowIcon().pixmap(64, 64);
    if (!pixmap.isNull()) icon->setPixmap(pixmap);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Dovovo v6"), view);
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.7);
    title.setBold(true);
    name->setFont(title);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QObject::tr("Version ") + niceVersionString(), view), 0, Qt::AlignHCenter);
    // The year follows the clock each time the view is made; the holder is a setting.
    const auto holder = QString::fromStdString(qtr::UserDefaults::standard().stringForKey("copyrightHolder"));
    layout->addWidget(
        new QLabel(QObject::tr("Copyright \u00a9 %1 %2").arg(QDate::currentDate().toString("yyyy"), holder).trimmed(), view),
        0, Qt::AlignHCenter);
    layout->addWidget(qtr::kit::divider(view));
    layout->addWidget(new QLabel(QObject::tr("Machine Type: ") + machineArchName(), view), 0, Qt::AlignHCenter);
    layout->addWidget(qtr::kit::divider(view));
    return view;
}

HelpMenu::HelpMenu(HelpMenuCommands commands, QWidget* parent) : QMenu(tr("&Help"), parent), commands_(std::move(commands)) {
    setObjectName("helpMenu");
    connect(this, &QMenu::aboutToShow, this, &HelpMenu::rebuild);
    rebuild();
}

void HelpMenu::run(const std::function<void()>& command) {
    if (command) command();
}

void HelpMenu::separator() { own_.push_back(addSeparator()); }

QAction* HelpMenu::add(const QString& title, QChar key, std::function<void()> run) {
    auto* action = addAction(title);
    own_.push_back(action);
    if (!key.isNull())
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key(key.toUpper().unicode())));
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

void HelpMenu::rebuild() {
    for (auto* action : own_) {
        removeAction(action);
        action->deleteLater();
    }
    own_.clear();
    auto& prefs = Preferences::shared();
    const bool debug = prefs.showDebuggingMenuItemsInHelp();
    separator();
    auto* online = add(tr("See online help..."), {}, [] {
        if (auto url = addressSetting("helpArticlesAddress")) QDesktopServices::openUrl(*url);
    });
    online->setEnabled(addressSetting("helpArticlesAddress").has_value());
    auto* videos = add(tr("See videos for Dovovo V6..."), {}, [] {
        if (auto url = addressSetting("helpVideosAddress")) QDesktopServices::openUrl(*url);
    });
    videos->setEnabled(addressSetting("helpVideosAddress").has_value());
    auto* feedback = add(tr("Send Feedback to Rivuzov"), 'F', [this] { run(commands_.sendFeedback); });
    // Without the chosen server's origin there is nowhere to send to.
    feedback->setEnabled(feedbackOriginConfigured(feedbackServerFromEnvironment()));
    separator();
    add(tr("Show Audio Diagnostic"), 'A', [this] { run(commands_.showAudioDiagnostic); });
    if (debug) {
        add(tr("Toggle Show Transform Debug"), 'T', [this] { run(commands_.toggleTransformDebug); });
        separator();
        add(tr("Toggle View Debug Layers"), 'V', [this] { run(commands_.toggleDebugLayers); });
        add(tr("Show Preset Debug View"), 'P', [] { toggle(Preferences::shared().showPresetDebuggingRecord()); });
        add(tr("%1 Clocks Debug View").arg(prefs.showClockDebugging() ? tr("Hide") : tr("Show")), 'C',
            [] { toggle(Preferences::shared().showClockDebuggingRecord()); });
    }
    add(tr("%1 Statistics Debug View").arg(prefs.showStatisticsView() ? tr("Hide") : tr("Show")), 'S',
        [] { toggle(Preferences::shared().showStatisticsViewRecord()); });
    if (debug) {
        add(tr("Show Instance Debug View"), 'I', [] { toggle(Preferences::shared().showInstanceDebuggingRecord()); });
        add(tr("Show Store State Debug View"), {}, [] { toggle(Preferences::shared().showStoreStateRecord()); });
        add(tr("Show Countdown Timer"), 'Z', [this] { run(commands_.showCountdown); });
        separator();
        const auto test = [this](ContinuousTestMode mode) {
            return [this, mode] {
                if (commands_.continuousTest) commands_.continuousTest(mode);
            };
        };
        add(tr("Continuous Preset Test (5s)"), 'R', [this] { run(commands_.stressTest); });
        add(tr("Continuous NamedClock test (100usec)"), {},
            test(ContinuousTestMode::createAndFreeNamedClocks(100)));
        add(tr("Continuous recording test (10s)"), {},
            test(ContinuousTestMode::recordContinously(10.0)));
        add(tr("Continuous recording test (1m)"), {},
            test(ContinuousTestMode::recordContinously(60.0)));
        add(tr("Continuous recording test (10m)"), {},
            test(ContinuousTestMode::recordContinously(600.0)));
    }
}

QAction* HelpMenu::item(const QString& title) const {
    for (auto* a : actions())
        if (a->text() == title) return a;
    return nullptr;
}

}  // namespace dovovo
