#include "Dovovo6/Windows/WindowContents.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "AppInfoGenerated.h"
#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Windows/MainWindow/PreviewCanvas.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Views/Settings/Preference.h"
#include "Dovovo6/Views/DebugViews/ClocksDebugView.h"
#include "Dovovo6/Views/DebugViews/CountedInstancesView.h"
#include "Dovovo6/Views/DebugViews/GlobalsStateView.h"
#include "Dovovo6/Views/DebugViews/PresetDebuggingView.h"
#include "Dovovo6/Views/DebugViews/RenderingDebugView.h"
#include "Dovovo6/Views/DebugViews/StatisticsViewWithControls.h"
#include "Dovovo6/Views/DebugViews/StoreView.h"
#include "Dovovo6/Views/DebugViews/UIStateView.h"
#include "Dovovo6/Views/ControlPanel/ControlPanelView.h"
#include "Dovovo6/Views/Recording/RecordingToolbar.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

namespace dovovo {

// ---------------------------------------------------------------- views

namespace {

QString tr(const char* text) { return QApplication::translate("WindowContents", text); }

QWidget* aboutView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(8);
    auto* icon = new QLabel(view);
    icon->setPixmap(QPixmap::fromImage(qtr::SymbolRegistry::shared().image("record.circle", 64, QColor(0xd0, 0x30, 0x30))));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(QStringLiteral("Dovovo v6"), view);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    qtr::kit::name(name, "Product name");
    auto* version = new QLabel(tr("Version %1 (%2)").arg(QTR_APP_VERSION, QTR_APP_BUILD), view);
    version->setAlignment(Qt::AlignCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    qtr::kit::name(version, "Version");
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    return view;
}

// The five recording actions; the buttons never take the focus, so the panel stays unfocused.
QWidget* controlPanelView(const WindowSources& sources) {
    return new ControlPanelView(applicationRecordingControls(*sources.delegate, sources.stores.current(),
                                                             *sources.recording, *sources.recordingHistory,
                                                             &Preferences::shared()),
                                ControlPanelView::Environment::system(sources.stores.captureDeviceDirectory()));
}

// The editing canvas of the selected preset (its live picture, with the layers to select,
// drag and resize, and its faces while recording or with previews off), or a line saying why
// there is none, with a bar naming the preset, its layers and its canvas.
class PreviewContent : public QWidget {
public:
    // The canvas follows the holder's store and reads the holders of the rendering, interface
    // and recording stores at each use, as their owner keeps them (a canvas only while the
    // rendering store renders); they outlive the content.
    PreviewContent(ApplicationStoreHolder stores, const std::shared_ptr<RenderingStore>& rendering,
                   const std::shared_ptr<GlobalApplicationState>& appState,
                   const std::shared_ptr<V6VideoRecordingStore>& recording) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* pictureArea = new QWidget(this);
        stack_ = new QStackedLayout(pictureArea);
        message_ = new QLabel(pictureArea);
        message_->setAlignment(Qt::AlignCenter);
        stack_->addWidget(message_);
        overlay_ = new QLabel(this);
        overlay_->setContentsMargins(10, 4, 10, 4);
        qtr::kit::name(overlay_, "Preview summary");
        column->addWidget(pictureArea, 1);
        column->addWidget(overlay_);

        if (rendering && rendering->hasState() && rendering->getState().rendering) {
            canvas_ = new PreviewCanvas(stores, rendering, appState, recording, pictureArea);
            stack_->addWidget(canvas_);
            stack_->setCurrentWidget(canvas_);
        } else {
            message_->setText(tr("No preview: nothing is being rendered"));
        }
        if (auto store = stores.current()) {
            QPointer<PreviewContent> self(this);
            summary_ = store->stateChanged.sink([self](const Dovovo6State& state) {
                if (self) self->show(state);
            });
            show(store->getState());
        } else {
            overlay_->setText(tr("No presets"));
        }
    }

private:
    void show(const Dovovo6State& state) {
        auto preset = state.presets.selectedPreset();
        if (canvas_) canvas_->refresh(preset, false);
        if (!preset) {
            overlay_->setText(tr("No preset selected"));
            return;
        }
        const auto size = state.ui.currentRenderSizeInPixels;
        const auto layers = static_cast<int>(preset->layers.size());
        QString text = QString::fromStdString(preset->name) + " \u00b7 " +
                       (layers == 1 ? tr("1 layer") : tr("%1 layers").arg(layers));
        if (size.width > 0 && size.height > 0)
            text += QString(" \u00b7 %1 \u00d7 %2").arg(size.width).arg(size.height);
        overlay_->setText(text);
    }
    QStackedLayout* stack_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* overlay_ = nullptr;
    PreviewCanvas* canvas_ = nullptr;
    qtr::rx::Cancellable summary_;
};

// The preset debugging window: the global, rendering, interface and audio panels on top,
// then the selected preset's own view, which scrolls.
QWidget* presetDebuggingView(const WindowSources& sources) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    auto small = [](QWidget* w) {
        QFont f = w->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        w->setFont(f);
        return w;
    };
    // The global and rendering panels keep the holders and read them once start-up completes.
    const auto& store = *sources.stores.store;
    layout->addWidget(small(new GlobalsStateView(*sources.rendering, store, *sources.recording, *sources.appState,
                                                 *sources.startupComplete, view)));
    layout->addWidget(small(new RenderingDebugView(*sources.rendering, store, *sources.startupComplete, view)));
    layout->addWidget(small(new UIStateView(store, view)));
    layout->addWidget(small(new AudioDebuggingView(*sources.appState, view)));
    auto* line = new QFrame(view);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    layout->addWidget(small(new PresetDebuggingView(view, store, *sources.rendering)), 1);
    return view;
}

}  // namespace

WindowSources windowSources(const ApplicationContext& context) {
    return {.delegate = &context.appDelegate,
            .stores = context.storeHolder(),
            .rendering = &context.rendering(),
            .recording = &context.optionalGlobalRecordingStore(),
            .recordingHistory = &context.recordingHistory(),
            .appState = &context.appState(),
            .startupComplete = &context.appStartupComplete};
}

WindowContentFactories& windowContents() {
    static WindowContentFactories factories{
        aboutView,
        controlPanelView,
        [](const WindowSources& sources) -> QWidget* {
            return new PreviewContent(sources.stores, *sources.rendering, *sources.appState, *sources.recording);
        },
        presetDebuggingView,
        []() -> QWidget* { return new ClocksDebugView; },
        [](double durationToShow, double updateSpeed) -> QWidget* {
            return new StatisticsViewWithControls(durationToShow, updateSpeed);
        },
        []() -> QWidget* { return new CountedInstancesView; },
        [](const WindowSources& sources) -> QWidget* {
            return new StoreView(sources.stores.installations->publisher(), &qtr::UserDefaults::standard());
        },
    };
    return factories;
}

}  // namespace dovovo
