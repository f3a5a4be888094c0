// The panels of the simple mode, each reading the selected preset of the application store
// and editing it as named undo steps (the sharing panel edits preferences, not the preset):
//
//   SimpleLikeQuilletVideoView    the capture type's section: the display menu or the chosen
//                                 applications, cursor, canvas size, the crop row of an area
//                                 capture, then the camera and click-animation rows
//   SimpleLikeQuilletAudioView    "Record application audio" and "Record microphone"
//   SimpleLikeQuilletSharingView  "Save to", the base name, the example file, opening after
//   SimpleLikeQuilletSummaryView  what will be captured; "Show Me" and the preview toggle
//   SimpleLikeQuilletRecordButton the large record button
//   SimpleLikeQuilletRecordOptions codec, frame rate, container, scale and quality
//   IChangedThePreset             the notice that simple mode chose another preset
//
// A panel rebuilds its rows when what it shows changes and at no other time (rebuildCount
// tells how often). Controls carry accessible names (their titles; sliders their heading).
// Main thread; the store and the preferences must outlive the panels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "Dovovo6/Models2/Preset/SimpleModeCaptureType.h"
#include "Dovovo6/Models2/Reducers/PresetLayerActions.h"
#include "Dovovo6/Views/Properties/ApplicationsPickerView.h"
#include "Dovovo6/Views/Properties/CropRow.h"
#include "Dovovo6/Views/Properties/PermissionMissingView.h"
#include "Dovovo6/Views/Properties/SCKitLayerProperties.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "Dovovo6/Views/Recording/SummaryOfRecording.h"
#include "Dovovo6/Views/Simple/LabelAlignment.h"
#include "Dovovo6/Views/Simple/SimpleLayers.h"

namespace qtr {
class HighlighterArea;
}

namespace dovovo {

namespace kit {
class Popover;
}
class Preferences;
class SymbolPicker;

// What the simple-mode views work with, handed down by their owner.
struct SimpleEnvironment {
    RecordingControls controls;  // store, recording store, history, preferences, delegate requests
    // A folder the user chose, starting at `start`; none when cancelled (default: the
    // directories-only file dialog).
    std::function<std::optional<QString>(QWidget* parent, const QString& start)> chooseFolder;
    // An image file the user chose; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> chooseImage;
    // The outline "Show Me" draws (default: an area of the shared highlighter, green).
    std::shared_ptr<qtr::HighlighterArea> highlightArea;
    int showMeMilliseconds = 3000;
    // The crop row's on-screen selection and the renderer's crop (default: the standard
    // selection; no renderer, so a selection is dropped).
    CropRowEnvironment cropRows;
    // The input permission click animations need, the settings program the permission
    // notices open, the displays the display menu offers and how applications are added.
    AccessibilityGate accessibility = AccessibilityGate::system();
    DesktopSettings desktopSettings = DesktopSettings::system();
    ScreenPicker::ScreenList screens = [] { return qtr::Screen::screens(); };
    ApplicationsPickerView::Adder addApplications;  // default: the application picker
    // The clock and timers of the panels' 10-ms throttles on the store (default: the main
    // queue's, with the host clock; tests move a virtual one by hand).
    std::shared_ptr<qtr::rx::Scheduler> scheduler;

    Dovovo6Store& store() const { return *controls.store; }
    Preferences& preferences() const { return *controls.preferences; }
    // Fills the defaults that are not set.
    SimpleEnvironment completed() const;
};

// How many times any simple-mode panel rebuilt its rows (benchmarks and tests).
DOVOVO6_EXPORT std::int64_t simplePanelRebuildCount();

// Base of the panels: one body widget replaced on rebuild.
class DOVOVO6_EXPORT SimplePanel : public QWidget {
    Q_OBJECT
public:
    SimplePanel(SimpleEnvironment env, QWidget* parent);
    ~SimplePanel() override;
    GroupingOfLabels* labels() const { return labels_; }
    void setLabels(GroupingOfLabels* labels) { labels_ = labels; }
    // Builds the rows again from what the panel follows now.
    void rebuild();

protected:
    virtual void build(QWidget* body) = 0;
    SimpleEnvironment env_;
    GroupingOfLabels* labels_ = nullptr;
    QWidget* body_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
};

// The layer parameters the simple rows switch, as key paths of the undoable bindings.
struct SimpleSwitch {
    std::string parameter;
    bool direct;  // stored in the parameters without a state change record
};
SpecKeyPath<bool> simpleSwitchPath(const SimpleSwitch& which);

class DOVOVO6_EXPORT SimpleLikeQuilletVideoView : public SimplePanel {
    Q_OBJECT
public:
    SimpleLikeQuilletVideoView(SimpleEnvironment env, SimpleModeCaptureType type, QWidget* parent = nullptr);
    void setCaptureType(SimpleModeCaptureType type);
    SimpleModeCaptureType captureType() const { return type_; }
    // The camera choices offered (one per video device), filled by both sections.
    const std::vector<LayerType>& videoLayerTypes() const { return videoLayerTypes_; }
    void loadVideoDevices();
    const std::optional<SimpleLayersForSelectedPreset>& layers() const { return allLayers_->current(); }

    // The camera row's actions (the menus call them; tests and tools too).
    void chooseCamera(const LayerType& type);
    void setBackground();
    // "Set Mask...": the shape picker under the background menu; a double-clicked shape
    // becomes the mask (setMask) on the next turn of the event loop and closes it.
    void showMaskPicker();
    void setMask(const std::string& symbol);
    void clearBackground(bool mask);
    // The shape picker while it is shown, else null.
    SymbolPicker* maskPicker() const;
    bool showsMaskPicker() const { return showSymbolPicker_; }
    // "No Camera", a device's name, or "AVF Device <id>".
    // A camera's name in `devices`.
    static QString cameraTitle(const CaptureDeviceDirectory& devices, const std::optional<std::string>& deviceID);
    static QString cameraItemTitle(const CaptureDeviceDirectory& devices, const LayerType& type);

protected:
    void build(QWidget* body) override;
    void showEvent(QShowEvent* event) override;

private:
    // The cameras listed again after a device event; the rows again when they changed.
    void followVideoDevices();
    void buildCameraRow(QWidget* body, const SimpleLayersForSelectedPreset& l);
    void buildClickRows(QWidget* body, const SimpleLayersForSelectedPreset& l);
    bool dispatchOnCamera(PresetLayerAction::Case edit, const std::string& undoName);

    void addCanvasSize(QHBoxLayout* row, QWidget* body);
    void buildCropRow(QWidget* body, const SimpleLayersForSelectedPreset& l);

    SimpleModeCaptureType type_;
    std::vector<LayerType> videoLayerTypes_;
    bool showSymbolPicker_ = false;
    kit::Popover* maskPopover_ = nullptr;
    std::shared_ptr<ObservableValue<std::optional<SimpleLayersForSelectedPreset>>> allLayers_;
};

class DOVOVO6_EXPORT SimpleLikeQuilletAudioView : public SimplePanel {
    Q_OBJECT
public:
    explicit SimpleLikeQuilletAudioView(SimpleEnvironment env, QWidget* parent = nullptr);

protected:
    void build(QWidget* body) override;

private:
    // What the rows are made of. A change of anything else (a volume) leaves the rows in place,
    // so the slider a person is moving stays under the mouse and keeps the keyboard; the
    // sliders follow their bindings themselves.
    struct Shape {
        bool perLayer = false;
        std::optional<QUuid> screenLayerID;
        bool screenShown = false, screenOn = false, screenPermission = false, screenLive = false;
        std::optional<QUuid> micLayerID;
        bool micActive = false, micPermission = false, micLive = false, micMetered = false;
        std::optional<std::string> micDevice;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape shape() const;
    void rebuildIfChanged();

    std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> screenLayer_;
    std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> audioLayer_;
    std::optional<Shape> built_;
};

class DOVOVO6_EXPORT SimpleLikeQuilletSharingView : public SimplePanel {
    Q_OBJECT
public:
    explicit SimpleLikeQuilletSharingView(SimpleEnvironment env, QWidget* parent = nullptr);
    void chooseFolder();
    // "Example: <path>" for the selected preset, or none without one.
    static std::optional<QString> exampleText(const Dovovo6State& state, const Preferences& preferences);
    // The base name the example and the next file use: "Recording" for an empty name.
    static std::string usableBaseName(const std::string& baseName);

protected:
    void build(QWidget* body) override;
    // The example names the next free file as the folder is now.
    void showEvent(QShowEvent* event) override;

private:
    // The base name is typed into the row itself: its edits change the example only, so
    // the field keeps its text, cursor and focus.
    void showExample();
    QLabel* example_ = nullptr;
};

class DOVOVO6_EXPORT SimpleLikeQuilletSummaryView : public SimplePanel {
    Q_OBJECT
public:
    SimpleLikeQuilletSummaryView(SimpleEnvironment env, bool showButtons, bool preferHorizontal,
                                 QWidget* parent = nullptr);
    void showMe();
    void togglePreview();
    const SummaryOfRecording& summary() const { return summary_; }
    qtr::HighlighterArea& area() const { return *env_.highlightArea; }
    QTimer& hideTimer() { return hideTimer_; }
    // The text rows shown, top to bottom.
    static std::vector<QString> rows(const SummaryOfRecording& summary);

protected:
    void build(QWidget* body) override;

private:
    void follow();
    bool showButtons_, preferHorizontal_;
    SummaryOfRecording summary_;
    QTimer hideTimer_;
};

class DOVOVO6_EXPORT SimpleLikeQuilletRecordButton : public QWidget {
    Q_OBJECT
public:
    explicit SimpleLikeQuilletRecordButton(RecordingControls controls, QWidget* parent = nullptr);
    QToolButton* button() const { return button_; }
    // true: start, false: stop; sent to the delegate (nothing while there is none).
    void record(bool start) const;

private:
    RecordingControls controls_;
    QToolButton* button_;
};

class DOVOVO6_EXPORT SimpleLikeQuilletRecordOptions : public SimplePanel {
    Q_OBJECT
public:
    explicit SimpleLikeQuilletRecordOptions(SimpleEnvironment env, QWidget* parent = nullptr);
    static const std::vector<double>& frameRates();  // 5 ... 60
    static QString poorPerformanceText();
    void chooseFrameRate(double rate);

    // What the rows are made of; the controls in them follow the rest themselves.
    struct Shape {
        bool hasSettings = false;
        bool poorPerformance = false;
        std::int64_t scaling = 0;    // outputScalingPreference
        std::int64_t frameRate = 0;  // outputFrameRatePreference
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape shape() const;

protected:
    void build(QWidget* body) override;

private:
    void rebuildIfChanged();
    std::optional<Shape> built_;
};

// The notice after simple mode selected another preset.
class DOVOVO6_EXPORT IChangedThePreset : public QWidget {
    Q_OBJECT
public:
    IChangedThePreset(std::optional<Preset> preset, std::function<void()> done, Preferences& preferences,
                      QWidget* parent = nullptr);
    static QString headline(const std::string& name);
    static QString explanation(const std::string& name);
    QCheckBox* dontShow() const { return dontShow_; }
    QPushButton* ok() const { return ok_; }

private:
    QCheckBox* dontShow_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Whether switching from `before` to `after` needs the notice: advanced to simple, the
// advanced preset selected before replaced by a simple one, and not switched off.
DOVOVO6_EXPORT bool presetChangeNoticeNeeded(const QTRPresetsState& before, const QTRPresetsState& after, bool dontShow);

}  // namespace dovovo
