#include "Dovovo6/Windows/AudioDiagnosticWindow.h"

// The reactive kit first: Qt's `emit` keyword macro clashes with its names.
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Audio/Audio2Devices.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRAudio2/Visualization/AudioGraphVizView.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Views/Kit/Windows.h"
#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace dovovo {

namespace {

// The graph the diagram draws: read by the diagram's renderer on its own thread, replaced
// on the main thread.
struct GraphNodes {
    std::mutex mutex;
    qtr::ImageUpdater::Graphables nodes;
    qtr::ImageUpdater::Graphables get() {
        std::lock_guard lock(mutex);
        return nodes;
    }
    void set(qtr::ImageUpdater::Graphables value) {
        std::lock_guard lock(mutex);
        nodes = std::move(value);
    }
};

QString conductorDescription(const std::shared_ptr<Audio2Conductor>& conductor) {
    if (auto real = std::dynamic_pointer_cast<Audio2ConductorReal>(conductor))
        return QString::fromStdString(real->description());
    return QObject::tr("no audio conductor");
}

// The machine's audio inputs and outputs, refilled on every change of the device set.
class AudioDeviceLists final : public QWidget {
public:
    explicit AudioDeviceLists(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("audioDevices");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        inputs_ = addList(layout, tr("Input devices"), "inputDevices");
        outputs_ = addList(layout, tr("Output devices"), "outputDevices");
        devices_.changed = [this] { refresh(); };
        refresh();
    }

    void refresh() {
        inputs_->clear();
        for (const auto& device : devices_.inputDevices()) inputs_->addItem(QString::fromStdString(device.name));
        outputs_->clear();
        for (const auto& device : devices_.outputDevices()) outputs_->addItem(QString::fromStdString(device.name));
    }

private:
    QListWidget* addList(QHBoxLayout* layout, const QString& title, const char* name) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(title, this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        column->addWidget(label);
        auto* list = new QListWidget(this);
        list->setObjectName(name);
        list->setMinimumHeight(120);
        column->addWidget(list, 1);
        layout->addLayout(column, 1);
        return list;
    }
    QListWidget* inputs_ = nullptr;
    QListWidget* outputs_ = nullptr;
    Audio2Devices devices_;
};

}  // namespace

// ---------------------------------------------------------------- ViewAsWindow

ViewAsWindow::~ViewAsWindow() {
    if (window_) window_->removeEventFilter(this);
}

void ViewAsWindow::showViewInWindow(QWidget* view, const QString& title, const QString& autosaveName) {
    if (auto old = window_) {
        old->removeEventFilter(this);
        window_ = nullptr;
        old->close();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->installEventFilter(this);
    window_ = window;
    window->adjustSize();
    qtr::kit::configureWindow(*window, {title, window->minimumSizeHint(), autosaveName, qtr::kit::WindowKind::ordinary,
                                        qtr::kit::CloseBehaviour::destroy});
    window->show();
    window->raise();
    window->activateWindow();
}

bool ViewAsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only this controller's current window; other windows closing mean nothing here.
    if (event->type() == QEvent::Close && watched == window_.data()) {
        window_->removeEventFilter(this);
        window_ = nullptr;
        if (onCloseHandler) onCloseHandler(*this);
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- AudioDiagnosticWindow

AudioDiagnosticWindow& AudioDiagnosticWindow::shared() {
    static auto* window = new AudioDiagnosticWindow;  // kept for the life of the process
    return *window;
}

void AudioDiagnosticWindow::show(std::shared_ptr<GlobalApplicationState> state,
                                 std::shared_ptr<qtr::ActorFactory> actors) {
    auto* view = makeAudioTestingView(std::move(state), std::move(actors));
    // 800 points tall, but never taller than the screen can show with the title bar.
    int height = 800;
    if (auto* screen = QGuiApplication::primaryScreen()) height = std::min(height, screen->availableGeometry().height() - 60);
    view->setMinimumSize(200, std::max(200, height));
    showViewInWindow(view, QObject::tr("Audio Diagnostic"), QStringLiteral("AudioDiagnosticWindow"));
}

QWidget* makeAudioTestingView(std::shared_ptr<GlobalApplicationState> state,
                              std::shared_ptr<qtr::ActorFactory> actors) {
    actors = qtr::ActorFactory::keptOrDefault(std::move(actors));
    qtr::SerialQueue* actor = &qtr::MixerActor::of(*actors);
    auto* view = new QWidget;
    view->setObjectName("audioTestingView");
    auto* layout = new QVBoxLayout(view);
    auto* title = new QLabel(view);
    title->setObjectName("audioGraphTitle");
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 2.0);
    title->setFont(large);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    auto conductor = state ? state->audioCoordinator() : nullptr;
    title->setText(QObject::tr("Audio Mixing Graph for ") + conductorDescription(conductor) + ")");
    layout->addWidget(title);

    auto nodes = std::make_shared<GraphNodes>();
    // The factory is kept with the diagram, whose contributions run on its mixer's actor.
    auto* diagram = new qtr::AudioGraphVizView([nodes, actors] { return nodes->get(); }, actor, view);
    diagram->setObjectName("audioGraph");
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(diagram, 8);
    row->addStretch(1);
    layout->addLayout(row, 3);
    layout->addWidget(new AudioDeviceLists(view), 1);

    // Twice a second the graph of the conductor in use, made on the mixer's actor.
    auto* refresh = new QTimer(view);
    refresh->setInterval(500);
    std::weak_ptr<GlobalApplicationState> weakState = state;
    QObject::connect(refresh, &QTimer::timeout, view, [weakState, nodes, actor] {
        auto state = weakState.lock();
        auto real = std::dynamic_pointer_cast<Audio2ConductorReal>(state ? state->audioCoordinator() : nullptr);
        if (!real) return;
        qtr::spawn(*actor,
                   [](std::shared_ptr<Audio2ConductorReal> real, std::shared_ptr<GraphNodes> nodes) -> qtr::Task<void> {
                       nodes->set({std::make_shared<qtr::AU_TopLevel>(real->mixer(), real->preview())});
                       co_return;
                   }(real, nodes));
    });
    refresh->start();
    return view;
}

}  // namespace dovovo
