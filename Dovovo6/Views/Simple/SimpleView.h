// The main window's content in simple mode. SimpleView shows "No presets. Please create
// one." while no simple-mode preset exists, else LikeDovovoQuilletView, in one of two
// layouts as "Show a stacked UI in Simple Mode" says:
//
//   stacked: a sidebar ("Video & Audio", "Output & Timer", "Preview"; the page is kept under
//            "simpleModeUIStackSelection") beside the page, a 1 px divider, and a bottom bar
//            with the summary line, the preview-window toggle and the big record button;
//   column:  the capture-type row, the groups "Video", "Audio", "Output", "After Recording",
//            "Summary", and the record button beside "Timer" (or, while a scheduled start
//            waits, "Starting in …" and "Cancel").
//
// The capture type is an exclusive row of "Entire Screen", "Application", "Audio Only";
// choosing another is one undo step "Change Capture Type", choosing the checked one nothing.
// Main thread; the stores and preferences of the environment must outlive the view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/AudioOnlyProjection.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Views/Simple/SimplePanels.h"

namespace dovovo {

// Simple-mode presets first, then by lower-cased name in character order; stable.
DOVOVO6_EXPORT void sortPresetsForDisplay(std::vector<PresetListProjection::MinimalDetails>& presets);

// The pages of the stacked layout.
struct SimplePage {
    const char* identifier;
    const char* title;
};
const std::vector<SimplePage>& simplePages();

// The exclusive capture-type row of the selected preset.
class DOVOVO6_EXPORT CaptureTypePicker : public QWidget {
    Q_OBJECT
public:
    CaptureTypePicker(Dovovo6Store& store, QWidget* parent = nullptr);
    ~CaptureTypePicker() override;
    // Follows the selected preset (none: the row is hidden).
    void refresh(const std::optional<Preset>& preset);
    QPushButton* segment(SimpleModeCaptureType type) const;
    std::optional<SimpleModeCaptureType> value() const;
    void choose(SimpleModeCaptureType type);

signals:
    void typeChanged(SimpleModeCaptureType type);

private:
    void show(SimpleModeCaptureType type);
    Dovovo6Store& store_;
    QButtonGroup* group_;
    std::optional<QUuid> presetID_;
    std::unique_ptr<UndoableBinding<Dovovo6State, SimpleModeCaptureType>> binding_;
    qtr::rx::Cancellable valueSubscription_;
};

class DOVOVO6_EXPORT LikeDovovoQuilletView : public QWidget {
    Q_OBJECT
public:
    // `makePreview` builds the live preview of the "Preview" page (none: a placeholder text).
    LikeDovovoQuilletView(SimpleEnvironment env, std::function<QWidget*(QWidget*)> makePreview,
                          QWidget* parent = nullptr);
    ~LikeDovovoQuilletView() override;

    bool stacked() const { return stacked_; }
    QListWidget* sidebar() const { return sidebar_; }
    QStackedWidget* pages() const { return pages_; }
    // The page shown: an identifier of simplePages(), or "" for "Choose & Adjust Settings".
    std::string currentPage() const;
    void selectPage(const std::string& identifier);
    CaptureTypePicker* picker() const { return picker_; }
    SimpleLikeQuilletVideoView* videoView() const { return video_; }
    QWidget* bottomBar() const { return bottomBar_; }
    QWidget* stateControls() const { return stateControls_; }
    // Rebuilds for the current state (the view also follows the stores on its own).
    void refresh();

private:
    void build();
    void buildStacked(QWidget* host);
    void buildColumn(QWidget* host);
    QWidget* videoAndAudioGroups(QWidget* parent, bool column);
    void refreshState(RecordingStatus status);

    SimpleEnvironment env_;
    std::function<QWidget*(QWidget*)> makePreview_;
    bool stacked_ = true;
    std::optional<QUuid> builtFor_;
    bool builtWithPreset_ = false;
    QWidget* content_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    CaptureTypePicker* picker_ = nullptr;
    SimpleLikeQuilletVideoView* video_ = nullptr;
    QWidget* videoGroup_ = nullptr;
    // Whether the selected preset records only audio: the stacked page leaves out "Video" then.
    std::shared_ptr<ObservableValue<std::optional<AudioOnlyProjection>>> audioOnly_;
    QWidget* bottomBar_ = nullptr;
    QWidget* stateControls_ = nullptr;
    QWidget* timerEditor_ = nullptr;
    std::optional<RecordingStatus> shownStatus_;
    qtr::rx::CancellableSet subscriptions_;
    // Subscriptions of widgets inside content_, cancelled whenever content_ is rebuilt.
    qtr::rx::CancellableSet contentSubscriptions_;
};

class DOVOVO6_EXPORT SimpleView : public QWidget {
    Q_OBJECT
public:
    SimpleView(SimpleEnvironment env, std::function<QWidget*(QWidget*)> makePreview, QWidget* parent = nullptr);
    ~SimpleView() override;
    LikeDovovoQuilletView* content() const { return content_; }
    QLabel* noPresets() const { return noPresets_; }
    // The window title's ending: " — <preset name>", or "" without a named selection.
    static QString subtitle(const Dovovo6State& state);
    // Shows the notice that simple mode selected `preset` (one at a time).
    void showPresetChangeNotice(const Preset& preset);
    QWidget* presetChangeNotice() const { return notice_; }
    void refresh();

private:
    SimpleEnvironment env_;
    std::function<QWidget*(QWidget*)> makePreview_;
    LikeDovovoQuilletView* content_ = nullptr;
    QLabel* noPresets_ = nullptr;
    QWidget* notice_ = nullptr;
    std::shared_ptr<ObservableValue<PresetListProjection>> presets_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
