#include "Dovovo6/Views/Recording/WaitingToStartText.h"
#include "Dovovo6/Views/ControlPanel/ControlPanelView.h"

#include <limits>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Views/ControlPanel/LevelMeterAccessibility.h"
#include "Dovovo6/Views/Recording/ControlPopover.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/Levels/AudioLevelView.h"
#include "QTRShared2/Extensions/FileManager.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

ControlPanelView::Environment ControlPanelView::Environment::system(std::shared_ptr<const CaptureDeviceDirectory> devices) {
    if (!devices) devices = CaptureDeviceDirectory::none();
    Environment e;
    e.now = [] { return std::chrono::system_clock::now(); };
    e.hostNow = [] { return MediaTime::hostNow().convertScale(1000); };
    e.freeSpace = [](const QUrl& folder) { return qtr::FileManager::freeSpaceInBytes(folder); };
    e.sizeOfRecording = [](const QUrl& url) { return qtr::FileManager::sizeOfFileInBytes(url, true); };
    e.deviceExists = [devices](const std::string& id) { return devices->deviceFor(id).has_value(); };
    e.levels = [](std::vector<std::string> ids) {
        return Audio2ConductorAudioLevels::shared().audioLevelPublisher().map(
            [ids](Audio2ConductorAudioLevels* table) { return table ? table->maxLevel(ids) : qtr::AudioLevel::minimum(); });
    };
    return e;
}

ControlPanelView::ControlPanelView(RecordingControls controls, Environment environment, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)), env_(std::move(environment)) {
    outer_ = new QHBoxLayout(this);
    outer_->setContentsMargins(12, 10, 12, 10);
    outer_->setSizeConstraint(QLayout::SetFixedSize);
    gear_ = new QToolButton(this);
    gear_->setAutoRaise(true);
    gear_->setIcon(tintedSymbol("gearshape.fill", palette().color(QPalette::WindowText), 18, devicePixelRatioF()));
    gear_->setIconSize(QSize(18, 18));
    gear_->setAccessibleName("Control Panel Parts");
    gear_->setToolTip("Control Panel Parts");
    popover_ = new ControlPopover(gear_);
    popover_->setContent(partsForm());
    connect(gear_, &QToolButton::clicked, popover_, &ControlPopover::open);

    if (controls_.store) {
        preset_ = observableValue<PresetAndVideoSettingsProjection>(*controls_.store);
        subscriptions_.insert(preset_->objectDidChange.sink([this](const auto&) { rebuild(); }));
        audio_ = ControlPanelAudioContribution(controls_.store->getState(), env_.deviceExists);
        // The meters' identifiers: at most one recomputation per 10 ms, only a change rebuilds.
        audioThrottle_.setSingleShot(true);
        audioThrottle_.setInterval(10);
        connect(&audioThrottle_, &QTimer::timeout, this, [this] {
            if (!controls_.store) return;
            ControlPanelAudioContribution next(controls_.store->getState(), env_.deviceExists);
            if (next == audio_) return;
            audio_ = std::move(next);
            rebuild();
        });
        QPointer<ControlPanelView> self(this);
        subscriptions_.insert(controls_.store->stateChanged.sink([self](const Dovovo6State&) {
            qtr::mainQueue().post([self] {
                if (self && !self->audioThrottle_.isActive()) self->audioThrottle_.start();
            });
        }));
    }
    if (controls_.recording) {
        state_ = recordingStateObservable(*controls_.recording);
        subscriptions_.insert(state_->objectDidChange.sink([this](const auto&) { rebuild(); }));
    }
    clock_.setInterval(env_.clockInterval);
    connect(&clock_, &QTimer::timeout, this, [this] { refreshElapsedTime(); });
    poll_.setInterval(env_.pollInterval);
    connect(&poll_, &QTimer::timeout, this, [this] {
        updateSizes();
        rebuild();
    });
    rebuild();
}

ControlPanelView::~ControlPanelView() { subscriptions_.cancelAll(); }

void ControlPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    updateSizes();
    if (controls_.preferences) selectedParts_ = storedControlPanelParts(*controls_.preferences);
    poll_.start();
    clock_.start();
    rebuild();
}

void ControlPanelView::refreshElapsedTime() {
    if (!state_ || (!durationValue_ && !timerLineElapsed_)) return;
    const V6VideoRecordingState& state = state_->current();
    if (!recordingActive(state.recordingState)) return;
    const MediaTime hostNow = env_.hostNow ? env_.hostNow() : MediaTime::hostNow().convertScale(1000);
    const QString text = QString::fromStdString(elapsedRecordingText(state, hostNow));
    for (QLabel* label : {durationValue_.data(), timerLineElapsed_.data()})
        if (label && label->text() != text) label->setText(text);
}

void ControlPanelView::setSelectedParts(ControlPanelParts parts) {
    const bool changed = parts != selectedParts_;
    selectedParts_ = parts;
    if (changed && controls_.preferences) storeControlPanelParts(*controls_.preferences, parts);
    rebuild();
}

void ControlPanelView::updateSizes() {
    const V6VideoRecordingState state =
        state_ ? state_->current() : (controls_.recording ? controls_.recording->currentRecordingState.value()
                                                           : V6VideoRecordingState::initial());
    if (controls_.preferences && env_.freeSpace) {
        const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(controls_.preferences->recordingOutputFolderPath()));
        freeSpace_ = env_.freeSpace(folder).value_or(0);
    } else {
        freeSpace_ = 0;
    }
    if (recordingActive(state.recordingState) && state.recordingURL && env_.sizeOfRecording) {
        const QString text = QString::fromStdString(*state.recordingURL);
        const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text);
        recordingSize_ = env_.sizeOfRecording(url);
    } else {
        recordingSize_ = 0;
    }
}

QWidget* ControlPanelView::partsForm() {
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(12, 10, 12, 10);
    form->setFixedWidth(200);
    const std::pair<const char*, ControlPanelParts> toggles[] = {
        {"Status", ControlPanelParts::status()},
        {"Timer Info", ControlPanelParts::timerInfo()},
        {"Recording Info", ControlPanelParts::recordingInfo()},
        {"Audio Levels", ControlPanelParts::audioLevels()},
        {"Recording Actions", ControlPanelParts::recordingActions()},
    };
    for (const auto& [title, member] : toggles) {
        auto* box = new QCheckBox(tr(title), form);
        toggles_.push_back(box);
        const ControlPanelParts part = member;
        connect(box, &QCheckBox::toggled, this, [this, part](bool on) {
            ControlPanelParts next = selectedParts_;
            if (on) next.insert(part);
            else next.remove(part);
            setSelectedParts(next);
        });
        layout->addWidget(box);
    }
    return form;
}

void ControlPanelView::rebuild() {
    const std::optional<Preset> preset = preset_ ? presetInStore(preset_->current()) : std::nullopt;
    arrangement_ = controlPanelArrangement(selectedParts_, preset.has_value());
    // The toggles follow the selection without sending it back.
    const ControlPanelParts members[] = {ControlPanelParts::status(), ControlPanelParts::timerInfo(),
                                         ControlPanelParts::recordingInfo(), ControlPanelParts::audioLevels(),
                                         ControlPanelParts::recordingActions()};
    for (std::size_t i = 0; i < toggles_.size(); ++i) {
        const QSignalBlocker block(toggles_[i]);
        toggles_[i]->setChecked(selectedParts_.contains(members[i]));
    }
    // The gear leaves the old column before it goes, which hides it for a moment and so
    // closes its popover; a popover the user opened stays open across the rebuild.
    const bool partsOpen = popover_ && popover_->isOpen();
    gear_->setParent(this);
    if (column_) {
        outer_->removeWidget(column_);
        delete column_;
        column_ = nullptr;
    }
    column_ = buildColumn();
    outer_->insertWidget(0, column_);
    outer_->removeWidget(gear_);
    if (arrangement_.gearBeside) {
        outer_->addWidget(gear_, 0, Qt::AlignVCenter);
        gear_->show();
    }
    if (isVisible()) column_->show();
    if (partsOpen && !popover_->isOpen() && gear_->isVisible()) popover_->open();
}

QWidget* ControlPanelView::buildColumn() {
    const V6VideoRecordingState state = state_ ? state_->current() : V6VideoRecordingState::initial();
    const std::optional<Preset> preset = preset_ ? presetInStore(preset_->current()) : std::nullopt;
    const MediaTime hostNow = env_.hostNow ? env_.hostNow() : MediaTime::hostNow().convertScale(1000);
    const Date now = env_.now ? env_.now() : std::chrono::system_clock::now();
    const auto& a = arrangement_;

    durationValue_.clear();
    timerLineElapsed_.clear();
    auto* column = new QWidget(this);
    column->setObjectName("controlPanelColumn");
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setAlignment(Qt::AlignHCenter);
    auto headline = [](QLabel* l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    if (a.emptyMessage) {
        auto* message = headline(new QLabel(tr("Awwww shucks! No control panel parts selected."), column));
        message->setStyleSheet("color: gray;");
        v->addWidget(message, 0, Qt::AlignHCenter);
    }
    // The upper group: status line, waiting line, timer line.
    if (a.statusLine) {
        const auto look = controlPanelStatusLook(state.recordingState);
        auto* row = new QWidget(column);
        row->setObjectName("statusLine");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(tintedSymbolPixmap(look.symbol, look.colour, 18, devicePixelRatioF()));
        symbol->setFixedSize(18, 18);
        symbol->setAccessibleName(QString::fromStdString(look.symbol));
        h->addWidget(symbol);
        auto* text = headline(new QLabel(QString::fromStdString(look.text), row));
        h->addWidget(text);
        v->addWidget(row, 0, Qt::AlignHCenter);
    }
    if (auto waiting = waitingToStartText(state, state.secondsRelativeToNow())) {
        auto* w = new QLabel(QString::fromStdString(*waiting), column);
        w->setStyleSheet("color: gray;");
        v->addWidget(w, 0, Qt::AlignHCenter);
    }
    if (a.timerLine) {
        auto* row = new QWidget(column);
        row->setObjectName("timerInfoLine");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // While recording without the status line, the line leads with the elapsed time.
        const bool leadsWithTime = recordingActive(state.recordingState) && !selectedParts_.contains(ControlPanelParts::status());
        for (const auto& t : timerInfoTexts(preset, state, selectedParts_, now, hostNow)) {
            auto* l = headline(new QLabel(QString::fromStdString(t), row));
            l->setContentsMargins(5, 0, 5, 0);
            h->addWidget(l);
            if (leadsWithTime && !timerLineElapsed_) timerLineElapsed_ = l;
        }
        v->addWidget(row, 0, Qt::AlignHCenter);
    }
    if (a.spacer) v->addSpacing(20);
    if (a.grid && preset) {
        auto* gridHost = new QWidget(column);
        gridHost->setObjectName("infoGrid");
        auto* grid = new QGridLayout(gridHost);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setColumnMinimumWidth(2, 12);
        int row = 0;
        auto label = [&](const QString& text, int r, int c) {
            auto* l = new QLabel(text, gridHost);
            grid->addWidget(l, r, c, Qt::AlignRight | Qt::AlignVCenter);
            return l;
        };
        auto value = [&](const std::string& text, int r, int c, const QString& name) {
            auto* l = new QLabel(QString::fromStdString(text), gridHost);
            l->setAccessibleName(name);
            grid->addWidget(l, r, c, Qt::AlignLeft | Qt::AlignVCenter);
            return l;
        };
        if (a.recordingInfoRows) {
            const auto values = controlPanelGridValues(*preset, state, recordingSize_, freeSpace_, hostNow);
            label(tr("Output Size:"), row, 0);
            value(values.outputSize, row, 1, "Output Size");
            label(tr("Recording Duration:"), row, 3);
            durationValue_ = value(values.recordingDuration, row, 4, "Recording Duration");
            ++row;
            label(tr("Frame Rate:"), row, 0);
            value(values.frameRate, row, 1, "Frame Rate");
            label(tr("Recording Size:"), row, 3);
            value(values.recordingSize, row, 4, "Recording Size");
            ++row;
            label(tr("Free Space:"), row, 3);
            value(values.freeSpace, row, 4, "Free Space");
            ++row;
        }
        if (a.audioLevelRow) {
            auto meter = [&](const char* symbolName, const std::vector<std::string>& ids, const QString& name) {
                auto* cell = new QWidget(gridHost);
                cell->setMinimumWidth(130);
                auto* h = new QHBoxLayout(cell);
                h->setContentsMargins(0, 0, 0, 0);
                auto* symbol = new QLabel(cell);
                symbol->setPixmap(qtr::SymbolRegistry::shared().icon(symbolName).pixmap(16, 16));
                symbol->setMinimumWidth(22);
                h->addWidget(symbol);
                auto levels = env_.levels ? env_.levels(ids) : qtr::rx::just(qtr::AudioLevel::minimum());
                auto* view = new qtr::AudioLevelView(levels, std::nullopt, false, std::numeric_limits<float>::infinity(),
                                                     1.0 / 30.0, 2.0f, cell);
                exposeLevelInDBFS(view);
                view->setAccessibleName(name);
                h->addWidget(view, 1);
                return cell;
            };
            label(tr("App Audio:"), row, 0);
            grid->addWidget(meter("speaker.wave.2", audio_.scKitAudioIDs, "App Audio"), row, 1);
            label(tr("Mic Audio:"), row, 3);
            grid->addWidget(meter("mic", audio_.micAudioIDs, "Mic Audio"), row, 4);
            ++row;
        }
        v->addWidget(gridHost);
    }
    if (a.actionsRow) {
        v->addSpacing(20);
        auto* row = new QWidget(column);
        row->setObjectName("recordingActionsRow");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        const std::pair<const char*, RecordingRequest> buttons[] = {
            {"Start", RecordingRequest::start},   {"Stop", RecordingRequest::stop},
            {"Pause", RecordingRequest::pause},   {"Resume", RecordingRequest::resume},
            {"Abort", RecordingRequest::abort},
        };
        for (std::size_t i = 0; i < std::size(buttons); ++i) {
            const auto& [title, request] = buttons[i];
            auto* b = new QPushButton(tr(title), row);
            b->setFocusPolicy(Qt::NoFocus);
            b->setEnabled(controlPanelActionEnabled(request, state.recordingState));
            const RecordingRequest r = request;
            connect(b, &QPushButton::clicked, this, [this, r] { controls_.request(r); });
            h->addWidget(b);
            if (i == 1 || i == 3 || i == 4) h->addStretch(1);
        }
        h->addWidget(gear_);
        gear_->show();
        v->addWidget(row);
    }
    return column;
}

}  // namespace dovovo
