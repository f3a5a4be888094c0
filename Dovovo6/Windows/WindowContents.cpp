#include "Dovovo6/Windows/WindowContents.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppInfoGenerated.h"
#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/MainWindow/PreviewCanvas.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Models2/StoreLog/StoreStateLoggingBin.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Views/Settings/Preference.h"
#include "Dovovo6/Views/DebugViews/ClocksDebugView.h"
#include "Dovovo6/Views/DebugViews/CountedInstancesView.h"
#include "Dovovo6/Views/DebugViews/PresetDebuggingView.h"
#include "Dovovo6/Views/DebugViews/StatisticsViewWithControls.h"
#include "Dovovo6/Views/DebugViews/UIStateView.h"
#include "Dovovo6/Views/ControlPanel/ControlPanelView.h"
#include "Dovovo6/Views/Recording/RecordingToolbar.h"
#include "Dovovo6/Views/Settings/Preferences.h"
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
QWidget* controlPanelView() {
    auto& globals = Globals::shared();
    return new ControlPanelView(applicationRecordingControls(globals.appDelegate, globals.optionalStore,
                                                             globals.optionalGlobalRecordingStore,
                                                             globals.recordingHistory, &Preferences::shared()),
                                ControlPanelView::Environment::system());
}

// The editing canvas of the selected preset (its live picture, with the layers to select,
// drag and resize, and its faces while recording or with previews off), or a line saying why
// there is none, with a bar naming the preset, its layers and its canvas.
class PreviewContent : public QWidget {
public:
    explicit PreviewContent(ApplicationContext& context) {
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

        const bool rendering = context.rendering && context.rendering->hasState() && context.rendering->getState().rendering;
        if (rendering) {
            canvas_ = new PreviewCanvas(context, pictureArea);
            stack_->addWidget(canvas_);
            stack_->setCurrentWidget(canvas_);
        } else {
            message_->setText(tr("No preview: nothing is being rendered"));
        }
        if (auto store = context.optionalStore) {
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

// A form of named values refreshed every `interval` ms by `fill`.
QWidget* refreshedText(std::function<QString()> text, int interval, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(text());
    auto* timer = new QTimer(label);
    QObject::connect(timer, &QTimer::timeout, label, [label, text] { label->setText(text()); });
    timer->start(interval);
    return label;
}

QString yesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

QString globalsText() {
    auto& g = Globals::shared();
    return QString("Globals\n  application store: %1\n  rendering store: %2\n  recording store: %3\n  recording history: %4\n"
                   "  start-up complete: %5")
        .arg(yesNo(g.optionalStore != nullptr), yesNo(g.rendering != nullptr), yesNo(g.optionalGlobalRecordingStore != nullptr),
             yesNo(g.recordingHistory != nullptr), yesNo(g.appStartupComplete.value()));
}

QString renderingText() {
    QString text = "Rendering\n";
    auto rendering = Globals::shared().rendering;
    auto state = rendering ? rendering->optionalState() : std::nullopt;
    if (!state || !state->rendering) return text + "  no rendering owner";
    auto renderer = state->rendererForPreset;
    text += QString("  renderer: %1\n").arg(renderer ? QString::fromStdString(renderer->preset() ? renderer->preset()->name : "(no preset)") : "none");
    text += QString("  rendered fps: %1").arg(state->rendering->renderingFPSCounter()->fps(), 0, 'f', 1);
    return text;
}

QWidget* presetDebuggingView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    auto small = [](QWidget* w) {
        QFont f = w->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        w->setFont(f);
        return w;
    };
    // The fixed part on top; the preset's own view below it scrolls.
    layout->addWidget(small(refreshedText(globalsText, 1000)));
    layout->addWidget(small(refreshedText(renderingText, 1000)));
    layout->addWidget(small(new RenderingTextureDebugView(view)));
    layout->addWidget(small(new UIStateView(view)));
    auto* line = new QFrame(view);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    layout->addWidget(small(new PresetDebuggingView(view)), 1);
    return view;
}

QTreeWidget* table(const QStringList& headers) {
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->header()->setStretchLastSection(true);
    return tree;
}

// The store inspector's log, newest first, filtered by the search text (kept in the settings).
class StoreStateView : public QWidget {
public:
    explicit StoreStateView(const std::shared_ptr<Dovovo6Store>& store) : log_(StoreStateLoggingBin::make(*store, 1000)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        search_ = new QLineEdit(this);
        search_->setPlaceholderText(tr("Search actions"));
        search_->setClearButtonEnabled(true);
        qtr::kit::name(search_, "Search");
        search_->setText(QString::fromStdString(qtr::UserDefaults::standard().value<std::string>("storeSearchString", "")));
        list_ = table({tr("#"), tr("Action"), tr("Layer")});
        layout->addWidget(search_);
        layout->addWidget(list_, 1);
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            qtr::UserDefaults::standard().set("storeSearchString", text.toStdString());
            fill();
        });
        // Redrawn at most every 250 ms however fast actions pass.
        refresh_.setSingleShot(true);
        refresh_.setInterval(250);
        connect(&refresh_, &QTimer::timeout, this, [this] { fill(); });
        QPointer<StoreStateView> self(this);
        changes_ = log_->historyChanged().sink([self](std::size_t) {
            if (self && !self->refresh_.isActive()) self->refresh_.start();
        });
        fill();
    }

private:
    void fill() {
        const QString needle = search_->text();
        list_->clear();
        for (const auto& e : log_->history()) {
            const auto action = QString::fromStdString(e.action);
            if (!needle.isEmpty() && !action.contains(needle, Qt::CaseInsensitive)) continue;
            auto* item = new QTreeWidgetItem(list_, {QString::number(e.num), action,
                                                     QString::fromStdString(e.layer.value_or(""))});
            item->setToolTip(1, action);
        }
        list_->resizeColumnToContents(0);
        list_->setColumnWidth(1, 320);
    }
    std::shared_ptr<StoreStateLoggingBin> log_;
    QLineEdit* search_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QTimer refresh_;
    qtr::rx::Cancellable changes_;
};

}  // namespace

WindowContentFactories& windowContents() {
    static WindowContentFactories factories{
        aboutView,
        controlPanelView,
        [](ApplicationContext& context) -> QWidget* { return new PreviewContent(context); },
        presetDebuggingView,
        []() -> QWidget* { return new ClocksDebugView; },
        [](double durationToShow, double updateSpeed) -> QWidget* {
            return new StatisticsViewWithControls(durationToShow, updateSpeed);
        },
        []() -> QWidget* { return new CountedInstancesView; },
        [](std::shared_ptr<Dovovo6Store> store) -> QWidget* { return new StoreStateView(store); },
    };
    return factories;
}

}  // namespace dovovo
