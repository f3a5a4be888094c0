#include "Dovovo6/Views/Recording/WaitingToStartText.h"
#include "Dovovo6/Views/Simple/SimpleView.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Views/Properties/TimerView.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

QString lowered(const std::string& s) { return QString::fromStdString(s).toLower(); }

// Plain character order of the lower-cased names (not the locale's collation).
bool nameBefore(const std::string& a, const std::string& b) {
    const auto la = lowered(a).toStdU32String(), lb = lowered(b).toStdU32String();
    return la < lb;
}

struct CaptureSegment {
    SimpleModeCaptureType type;
    const char* label;
};
const CaptureSegment kSegments[] = {{SimpleModeCaptureType::screenOrArea, "Entire Screen"},
                                    {SimpleModeCaptureType::application, "Application"},
                                    {SimpleModeCaptureType::audioOnly, "Audio Only"}};

QWidget* timerSummaryLabel(Dovovo6Store& store, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("timerSummary");
    label->setTextFormat(Qt::RichText);
    kit::bindProjection<Dovovo6State, std::optional<TimerSettings>>(
        label, store,
        [](const Dovovo6State& s) -> std::optional<TimerSettings> {
            if (auto p = s.presets.selectedPreset()) return p->renderSettings.timerSettings;
            return std::nullopt;
        },
        [label](const std::optional<TimerSettings>& settings) {
            QStringList lines;
            if (settings) {
                const double now = secondsSinceReferenceDate();
                for (const auto& l : settings->summaryLines(now)) lines << QString::fromStdString(l).toHtmlEscaped();
                for (const auto& l : settings->warnings(now))
                    lines << "<span style='color:#c9a400'>" + QString::fromStdString(l).toHtmlEscaped() + "</span>";
                for (const auto& l : settings->errors())
                    lines << "<span style='color:red'>" + QString::fromStdString(l).toHtmlEscaped() + "</span>";
            }
            label->setText(lines.join("<br>"));
            label->setVisible(!lines.isEmpty());
        });
    return label;
}

}  // namespace

void sortPresetsForDisplay(std::vector<PresetListProjection::MinimalDetails>& presets) {
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
        if (a.mode != b.mode) return a.mode == PresetMode::simple;
        return nameBefore(a.name, b.name);
    });
}

const std::vector<SimplePage>& simplePages() {
    static const std::vector<SimplePage> pages{
        {"videoOptions", "Video & Audio"}, {"outputOptions", "Output & Timer"}, {"previewOptions", "Preview"}};
    return pages;
}

// ---------------------------------------------------------------- capture type

CaptureTypePicker::CaptureTypePicker(Dovovo6Store& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("captureType");
    setAccessibleName(tr("Capture Type"));
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    r->addStretch(1);
    for (const auto& s : kSegments) {
        auto* b = new QPushButton(QString::fromLatin1(s.label), this);
        b->setCheckable(true);
        b->setAccessibleName(b->text());
        group_->addButton(b, static_cast<int>(s.type));
        r->addWidget(b);
        const auto type = s.type;
        connect(b, &QPushButton::clicked, this, [this, type] { choose(type); });
    }
    r->addStretch(1);
}

CaptureTypePicker::~CaptureTypePicker() { valueSubscription_.cancel(); }

QPushButton* CaptureTypePicker::segment(SimpleModeCaptureType type) const {
    return static_cast<QPushButton*>(group_->button(static_cast<int>(type)));
}

std::optional<SimpleModeCaptureType> CaptureTypePicker::value() const {
    if (!binding_) return std::nullopt;
    return binding_->value();
}

void CaptureTypePicker::show(SimpleModeCaptureType type) {
    if (auto* b = segment(type)) b->setChecked(true);
}

void CaptureTypePicker::refresh(const std::optional<Preset>& preset) {
    setVisible(preset.has_value());
    if (!preset) {
        valueSubscription_.cancel();
        binding_.reset();
        presetID_.reset();
        return;
    }
    if (presetID_ != preset->id) {
        valueSubscription_.cancel();
        presetID_ = preset->id;
        binding_ = captureTypeBinding(store_, *preset);
        valueSubscription_ = binding_->valuePublisher().sink([this](const SimpleModeCaptureType& t) {
            show(t);
            emit typeChanged(t);
        });
    }
    show(binding_->value());
}

// The checked segment records nothing; another is one step.
void CaptureTypePicker::choose(SimpleModeCaptureType type) {
    if (!binding_) return;
    if (binding_->value() == type) {
        show(type);
        return;
    }
    binding_->setValue(type);
    show(type);
    emit typeChanged(type);
}

// ---------------------------------------------------------------- layout

LikeDovovoQuilletView::LikeDovovoQuilletView(SimpleEnvironment env, std::function<QWidget*(QWidget*)> makePreview,
                                             QWidget* parent)
    : QWidget(parent),
      env_(env.completed()),
      makePreview_(std::move(makePreview)),
      audioOnly_(AudioOnlyProjection::makeObservable(env_.controls.store)) {
    setObjectName("simpleLayout");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto& prefs = env_.preferences();
    subscriptions_.insert(prefs.publisher(prefs.simpleModeShowsAsUIStackRecord()).sink([this](const bool&) {
        QMetaObject::invokeMethod(this, [this] { build(); }, Qt::QueuedConnection);
    }));
    // The groups depend on whether a preset is selected (and which, for the capture type).
    subscriptions_.insert(env_.store().stateChanged.sink([this](const Dovovo6State&) {
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    }));
    if (auto recording = env_.controls.recording)
        subscriptions_.insert(recording->currentRecordingState.sink([this](const V6VideoRecordingState& s) {
            const auto status = s.recordingState;
            QMetaObject::invokeMethod(this, [this, status] { refreshState(status); }, Qt::QueuedConnection);
        }));
    build();
}

LikeDovovoQuilletView::~LikeDovovoQuilletView() {
    subscriptions_.cancelAll();
    contentSubscriptions_.cancelAll();
}

void LikeDovovoQuilletView::refresh() {
    auto preset = env_.store().getState().presets.selectedPreset();
    const std::optional<QUuid> id = preset ? std::optional<QUuid>(preset->id) : std::nullopt;
    if (id.has_value() != builtWithPreset_ || (id && id != builtFor_)) {
        build();
        return;
    }
    if (picker_) picker_->refresh(preset);
}

void LikeDovovoQuilletView::build() {
    stacked_ = env_.preferences().simpleModeShowsAsUIStack();
    auto preset = env_.store().getState().presets.selectedPreset();
    builtWithPreset_ = preset.has_value();
    builtFor_ = preset ? std::optional<QUuid>(preset->id) : std::nullopt;
    contentSubscriptions_.cancelAll();
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    sidebar_ = nullptr;
    pages_ = nullptr;
    picker_ = nullptr;
    video_ = nullptr;
    videoGroup_ = nullptr;
    stateControls_ = nullptr;
    timerEditor_ = nullptr;
    shownStatus_.reset();
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    if (stacked_) buildStacked(content_);
    else buildColumn(content_);
    refreshState(env_.controls.status());
    content_->show();
}

QWidget* LikeDovovoQuilletView::videoAndAudioGroups(QWidget* parent, bool column) {
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto preset = env_.store().getState().presets.selectedPreset();
    if (!preset) return host;
    auto* labels = new GroupingOfLabels(host);
    const auto type = presetSimpleType(*preset);
    video_ = new SimpleLikeQuilletVideoView(env_, type, nullptr);
    video_->setLabels(labels);
    video_->rebuild();
    videoGroup_ = new IndentedHeadingView2(tr("Video"), video_, host);
    layout->addWidget(videoGroup_);
    // The stacked page leaves the group out while the preset records only audio; the column
    // always shows it.
    if (!column) {
        auto showVideo = [this] {
            const auto& audio = audioOnly_->current();
            if (videoGroup_) videoGroup_->setVisible(!(audio && audio->isAudioOnly));
        };
        showVideo();
        QPointer<QWidget> group(videoGroup_);
        contentSubscriptions_.insert(audioOnly_->objectDidChange.sink(
            [group, showVideo](const ObservableValue<std::optional<AudioOnlyProjection>>::ChangeSubject&) {
                if (group) showVideo();
            }));
    }
    if (picker_) {
        connect(picker_, &CaptureTypePicker::typeChanged, video_, [this](SimpleModeCaptureType t) {
            if (video_) video_->setCaptureType(t);
        });
    }
    layout->addSpacing(20);
    auto* audio = new SimpleLikeQuilletAudioView(env_, nullptr);
    audio->setLabels(labels);
    audio->rebuild();
    layout->addWidget(new IndentedHeadingView2(tr("Audio"), audio, host));
    return host;
}

void LikeDovovoQuilletView::buildStacked(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    host->setMinimumSize(1000, 480);
    auto* split = new QSplitter(Qt::Horizontal, host);
    split->setChildrenCollapsible(false);
    outer->addWidget(split, 1);

    sidebar_ = new QListWidget(split);
    sidebar_->setObjectName("simpleSidebar");
    sidebar_->setAccessibleName(tr("Settings"));
    sidebar_->setMinimumWidth(200);
    auto* section = new QListWidgetItem(tr("Settings"), sidebar_);
    section->setFlags(Qt::NoItemFlags);
    QFont bold = sidebar_->font();
    bold.setBold(true);
    section->setFont(bold);
    for (const auto& page : simplePages()) {
        auto* item = new QListWidgetItem(QString::fromLatin1(page.title), sidebar_);
        item->setData(Qt::UserRole, QString::fromLatin1(page.identifier));
        item->setData(Qt::AccessibleTextRole, QString::fromLatin1(page.title));
    }

    pages_ = new QStackedWidget(split);
    pages_->setObjectName("simplePages");
    split->addWidget(sidebar_);
    split->addWidget(pages_);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 800});

    // "Video & Audio": the capture type centred above the groups.
    auto* video = new QWidget;
    auto* vl = new QVBoxLayout(video);
    picker_ = new CaptureTypePicker(env_.store(), video);
    picker_->refresh(env_.store().getState().presets.selectedPreset());
    vl->addWidget(picker_);
    vl->addWidget(videoAndAudioGroups(video, false));
    vl->addStretch(1);
    auto* videoScroll = new QScrollArea;
    videoScroll->setWidgetResizable(true);
    videoScroll->setFrameShape(QFrame::NoFrame);
    videoScroll->setWidget(video);
    pages_->addWidget(videoScroll);

    // "Output & Timer".
    auto* output = new QWidget;
    auto* ol = new QVBoxLayout(output);
    auto* labels = new GroupingOfLabels(output);
    auto* options = new SimpleLikeQuilletRecordOptions(env_, nullptr);
    options->setLabels(labels);
    options->rebuild();
    ol->addWidget(new IndentedHeadingView2(tr("Output"), options, output));
    auto* sharing = new SimpleLikeQuilletSharingView(env_, nullptr);
    sharing->setLabels(labels);
    sharing->rebuild();
    ol->addWidget(new IndentedHeadingView2(tr("After Recording"), sharing, output));
    auto* timerBox = new QWidget;
    auto* tl = new QVBoxLayout(timerBox);
    tl->setContentsMargins(0, 0, 0, 0);
    timerEditor_ = new TimerView(env_.store(), true, true, timerBox);
    tl->addWidget(timerEditor_);
    tl->addWidget(timerSummaryLabel(env_.store(), timerBox));
    ol->addWidget(new IndentedHeadingView2(tr("Timer"), timerBox, output));
    ol->addStretch(1);
    auto* outputScroll = new QScrollArea;
    outputScroll->setWidgetResizable(true);
    outputScroll->setFrameShape(QFrame::NoFrame);
    outputScroll->setWidget(output);
    pages_->addWidget(outputScroll);

    // "Preview".
    auto* preview = makePreview_ ? makePreview_(nullptr) : new QLabel(tr("Preview"));
    preview->setObjectName(preview->objectName().isEmpty() ? QString("simplePreview") : preview->objectName());
    pages_->addWidget(preview);

    auto* choose = new QLabel(tr("Choose & Adjust Settings"));
    choose->setAlignment(Qt::AlignCenter);
    choose->setAccessibleName(choose->text());
    pages_->addWidget(choose);

    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        const auto id = item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
        const auto& list = simplePages();
        auto at = std::find_if(list.begin(), list.end(), [&](const SimplePage& p) { return id == p.identifier; });
        pages_->setCurrentIndex(at == list.end() ? 3 : static_cast<int>(at - list.begin()));
        if (item && at != list.end()) env_.preferences().setSimpleModeUIStackSelection(id);
    });
    selectPage(env_.preferences().simpleModeUIStackSelection());

    auto* divider = new QFrame(host);
    divider->setObjectName("simpleDivider");
    divider->setFixedHeight(1);
    divider->setStyleSheet("background: rgba(128, 128, 128, 84);");
    outer->addWidget(divider);

    bottomBar_ = new QWidget(host);
    bottomBar_->setObjectName("simpleBottomBar");
    auto* bar = new QHBoxLayout(bottomBar_);
    auto* summary = new SimpleLikeQuilletSummaryView(env_, false, true, bottomBar_);
    bar->addWidget(summary, 1);
    auto* toggle = new QPushButton(bottomBar_);
    toggle->setObjectName("togglePreviewWindow");
    auto retitle = [toggle, this] {
        const QString t = env_.preferences().showPreviewInSimpleMode() ? tr("Hide Preview & Layout")
                                                                       : tr("Show Preview & Layout");
        toggle->setText(qtr::kit::escapedAmpersands(t));
        toggle->setAccessibleName(t);
    };
    retitle();
    connect(toggle, &QPushButton::clicked, this, [this] {
        env_.preferences().setShowPreviewInSimpleMode(!env_.preferences().showPreviewInSimpleMode());
    });
    contentSubscriptions_.insert(env_.preferences()
                              .publisher(env_.preferences().showPreviewInSimpleModeRecord())
                              .sink([toggle, retitle](const bool&) {
                                  QMetaObject::invokeMethod(toggle, retitle, Qt::QueuedConnection);
                              }));
    bar->addWidget(toggle);
    bar->addWidget(new SimpleLikeQuilletRecordButton(env_.controls, bottomBar_));
    outer->addWidget(bottomBar_);
}

void LikeDovovoQuilletView::buildColumn(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    auto preset = env_.store().getState().presets.selectedPreset();
    picker_ = new CaptureTypePicker(env_.store(), host);
    picker_->refresh(preset);
    outer->addWidget(picker_);
    if (preset) {
        auto* groups = new QWidget(host);
        auto* gl = new QVBoxLayout(groups);
        gl->setContentsMargins(0, 0, 0, 0);
        gl->addWidget(videoAndAudioGroups(groups, true));
        auto* labels = new GroupingOfLabels(groups);
        auto* options = new SimpleLikeQuilletRecordOptions(env_, nullptr);
        options->setLabels(labels);
        options->rebuild();
        gl->addWidget(new IndentedHeadingView2(tr("Output"), options, groups));
        gl->addSpacing(20);
        auto* sharing = new SimpleLikeQuilletSharingView(env_, nullptr);
        sharing->setLabels(labels);
        sharing->rebuild();
        gl->addWidget(new IndentedHeadingView2(tr("After Recording"), sharing, groups));
        gl->addSpacing(20);
        gl->addWidget(new IndentedHeadingView2(tr("Summary"), new SimpleLikeQuilletSummaryView(env_, true, false), groups));
        auto* scroll = new QScrollArea(host);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(groups);
        outer->addWidget(scroll, 1);
    } else {
        outer->addStretch(1);
    }
    bottomBar_ = new QWidget(host);
    bottomBar_->setObjectName("simpleBottomBar");
    auto* bar = new QHBoxLayout(bottomBar_);
    bar->addStretch(1);
    bar->addWidget(new SimpleLikeQuilletRecordButton(env_.controls, bottomBar_));
    stateControls_ = new QWidget(bottomBar_);
    stateControls_->setObjectName("recordingStateControls");
    new QHBoxLayout(stateControls_);
    stateControls_->layout()->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(stateControls_);
    bar->addStretch(1);
    outer->addWidget(bottomBar_);
}

void LikeDovovoQuilletView::refreshState(RecordingStatus status) {
    if (timerEditor_) timerEditor_->setEnabled(status != RecordingStatus::waitingToStart);
    if (!stateControls_) return;
    // Three forms: waiting (text and "Cancel"), idle ("Timer" and the summary), none.
    auto form = [](RecordingStatus s) {
        if (s == RecordingStatus::waitingToStart) return 1;
        if (s == RecordingStatus::notRecording || s == RecordingStatus::finishing) return 2;
        return 0;
    };
    if (shownStatus_ && form(*shownStatus_) == form(status)) {
        shownStatus_ = status;
        return;
    }
    shownStatus_ = status;
    auto* l = stateControls_->layout();
    while (auto* item = l->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (form(status) == 1) {
        auto* waiting = new QLabel(stateControls_);
        waiting->setObjectName("waitingToStart");
        auto update = [this, waiting] {
            if (!env_.controls.recording) return;
            const auto st = env_.controls.recording->currentRecordingState.value();
            auto text = waitingToStartText(st, st.secondsRelativeToNow());
            waiting->setText(text ? QString::fromStdString(*text) : QString());
            waiting->setAccessibleName(waiting->text());
        };
        update();
        auto* tick = new QTimer(waiting);
        connect(tick, &QTimer::timeout, waiting, update);
        tick->start(1000);
        l->addWidget(waiting);
        auto* cancel = new QPushButton(tr("Cancel"), stateControls_);
        cancel->setAccessibleName(tr("Cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { env_.controls.request(RecordingRequest::stop); });
        l->addWidget(cancel);
    } else if (form(status) == 2) {
        auto* timer = new QPushButton(tr("Timer"), stateControls_);
        timer->setAccessibleName(tr("Timer"));
        auto* popover = new kit::Popover(timer);
        auto* editor = new TimerView(env_.store(), false, false);
        editor->setContentsMargins(8, 8, 8, 8);
        popover->setContent(editor);
        connect(timer, &QPushButton::clicked, popover, &kit::Popover::open);
        l->addWidget(timer);
        l->addWidget(timerSummaryLabel(env_.store(), stateControls_));
    }
}

std::string LikeDovovoQuilletView::currentPage() const {
    if (!pages_) return {};
    const int i = pages_->currentIndex();
    return i >= 0 && i < 3 ? simplePages()[static_cast<std::size_t>(i)].identifier : std::string();
}

void LikeDovovoQuilletView::selectPage(const std::string& identifier) {
    if (!sidebar_) return;
    for (int i = 0; i < sidebar_->count(); ++i) {
        if (sidebar_->item(i)->data(Qt::UserRole).toString().toStdString() == identifier && !identifier.empty()) {
            sidebar_->setCurrentRow(i);
            return;
        }
    }
    // No row for it: nothing selected and the prompt shown.
    sidebar_->setCurrentItem(nullptr);
    pages_->setCurrentIndex(3);
}

// ---------------------------------------------------------------- window content

SimpleView::SimpleView(SimpleEnvironment env, std::function<QWidget*(QWidget*)> makePreview, QWidget* parent)
    : QWidget(parent), env_(env.completed()), makePreview_(std::move(makePreview)) {
    setObjectName("simpleView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    noPresets_ = new QLabel(tr("No presets. Please create one."), this);
    noPresets_->setAlignment(Qt::AlignCenter);
    noPresets_->setAccessibleName(noPresets_->text());
    outer->addWidget(noPresets_, 1);
    presets_ = presetListObservable(env_.store(), PresetMode::simple);
    subscriptions_.insert(presets_->objectDidChange.sink(
        [this](const ObservableValue<PresetListProjection>::ChangeSubject&) { refresh(); }));
    refresh();
}

SimpleView::~SimpleView() { subscriptions_.cancelAll(); }

void SimpleView::refresh() {
    const bool any = !presets_->current().presets.empty();
    noPresets_->setVisible(!any);
    if (any && !content_) {
        content_ = new LikeDovovoQuilletView(env_, makePreview_, this);
        layout()->addWidget(content_);
    } else if (!any && content_) {
        layout()->removeWidget(content_);
        content_->deleteLater();
        content_ = nullptr;
    }
}

QString SimpleView::subtitle(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    if (!preset || preset->name.empty()) return QString();
    return QStringLiteral(" \u2014 ") + QString::fromStdString(preset->name);
}

void SimpleView::showPresetChangeNotice(const Preset& preset) {
    if (notice_) notice_->deleteLater();
    // Above the page, in its flow: it moves the page down while it shows and covers none of
    // it, so every row (the microphone's too) can be used before "OK" is pressed.
    auto* frame = new QFrame(this);
    frame->setObjectName("presetChangePopover");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(0, 0, 0, 0);
    QPointer<QFrame> guard(frame);
    l->addWidget(new IChangedThePreset(preset, [this, guard] {
        if (guard) guard->deleteLater();
        notice_ = nullptr;
    }, env_.preferences(), frame), 0, Qt::AlignHCenter);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, frame);
    frame->show();
    notice_ = frame;
}

}  // namespace dovovo
