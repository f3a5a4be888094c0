// The options of the selected preset's recording: the "MP4" container box, the codec menu
// (only the codecs this FFmpeg can encode, and only those the container carries), the quality
// slider of the codecs that take one, the output scale (common factors, a slider or common
// output sizes, as the preference says), and the popover content that gathers them with the
// base file name, the timer and the summary of what will be captured. Each edit dispatches
// the preset's whole video settings as one named undo step. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models2/store/UndoableBinding.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

class QGridLayout;

namespace dovovo {

class UndoableDovovoSliderWithHeading;

struct CodecMenuEntry {
    qtr::VideoCodecType codec;
    std::string title;
    std::string help;
    bool dividerAfter = false;
};
// The codecs offered for the container, in menu order, leaving out those without encoder.
DOVOVO6_EXPORT std::vector<CodecMenuEntry> codecMenuEntries(bool containerIsMp4, const std::function<bool(const std::string&)>& encodable);
// The title of the codec menu: "Audio Only" without video, else the codec's name.
DOVOVO6_EXPORT std::string codecMenuTitle(const qtr::VideoRenderSettings& settings);
// "Scaling for final video (currently: 960x540)".
DOVOVO6_EXPORT std::string scaleHelpText(const qtr::VideoRenderSettings& settings);
// "50%".
DOVOVO6_EXPORT std::string scaleMenuTitle(const qtr::VideoRenderSettings& settings);
// The settings scaled to an output size's width; none when the target width is 0 (the scale
// would not be a finite number) or the entry has no width.
DOVOVO6_EXPORT std::optional<qtr::VideoRenderSettings> scaledToSize(const qtr::VideoRenderSettings& settings,
                                                     const qtr::VideoRenderSettings& entry);
// The first entry whose size is within one pixel of the scaled size.
DOVOVO6_EXPORT std::optional<qtr::VideoRenderSettings> currentSizeEntry(const qtr::VideoRenderSettings& settings,
                                                         const std::vector<qtr::VideoRenderSettings>& entries);

// The selected preset's video settings with one double changed, as an undoable binding
// named `undoName` ("Recording Quality", "Recording Scale").
std::shared_ptr<UndoableBinding<Dovovo6State, double>> videoSettingsDoubleBinding(
    Dovovo6Store& store, std::function<double(const qtr::VideoRenderSettings&)> get,
    std::function<void(qtr::VideoRenderSettings&, double)> set, double fallback, std::string undoName);

// Base of the option views: the selected preset's projection, rebuilt on every change.
class DOVOVO6_EXPORT RecordingOptionView : public QWidget {
    Q_OBJECT
public:
    RecordingOptionView(RecordingControls controls, QWidget* parent);
    ~RecordingOptionView() override;
    const std::optional<qtr::VideoRenderSettings>& settings() const;
    // Builds from the current projection (also after each change).
    virtual void refresh() = 0;

protected:
    void start();
    // Sends the preset's settings as one step; nothing when the preset left the store.
    bool dispatchSettings(const qtr::VideoRenderSettings& settings, const std::string& undoName);
    RecordingControls controls_;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> preset_;
    qtr::rx::CancellableSet subscriptions_;
};

class DOVOVO6_EXPORT RecordingContainerTypeView : public RecordingOptionView {
    Q_OBJECT
public:
    explicit RecordingContainerTypeView(RecordingControls controls, QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }
    void refresh() override;

private:
    QCheckBox* box_;
};

class DOVOVO6_EXPORT RecordingEncodingTypeView : public RecordingOptionView {
    Q_OBJECT
public:
    RecordingEncodingTypeView(RecordingControls controls, bool withDesc,
                              std::function<bool(const std::string&)> encodable = {}, QWidget* parent = nullptr);
    QToolButton* menuButton() const { return menu_; }
    QLabel* description() const { return desc_; }
    void refresh() override;
    // What choosing a codec sends.
    void choose(const qtr::VideoCodecType& codec);

private:
    bool withDesc_;
    std::function<bool(const std::string&)> encodable_;
    QToolButton* menu_;
    QLabel* desc_;
};

class DOVOVO6_EXPORT RecordingQualityView : public RecordingOptionView {
    Q_OBJECT
public:
    RecordingQualityView(RecordingControls controls, QWidget* parent = nullptr);
    UndoableDovovoSliderWithHeading* slider() const { return slider_; }
    // The label of the row the view stands in: shown and hidden with the view.
    void setRowLabel(QWidget* label);
    void refresh() override;

private:
    UndoableDovovoSliderWithHeading* slider_ = nullptr;
    QPointer<QWidget> rowLabel_;
};

class DOVOVO6_EXPORT RecordingScaleView : public RecordingOptionView {
    Q_OBJECT
public:
    RecordingScaleView(RecordingControls controls, std::vector<qtr::VideoRenderSettings> sizes,
                       QWidget* parent = nullptr);
    QToolButton* menuButton() const { return menu_; }
    UndoableDovovoSliderWithHeading* slider() const { return slider_; }
    void refresh() override;
    void chooseScaling(double factor);
    // False (nothing sent) when the size cannot be reached by scaling.
    bool chooseSize(const qtr::VideoRenderSettings& entry);

private:
    std::vector<qtr::VideoRenderSettings> sizes_;
    QToolButton* menu_;
    UndoableDovovoSliderWithHeading* slider_ = nullptr;
    int shownForm_ = -1;
};

// The options popover's content for the selected preset.
class DOVOVO6_EXPORT RecordingOptionsContent : public QWidget {
    Q_OBJECT
public:
    RecordingOptionsContent(RecordingControls controls, QWidget* parent = nullptr);
    ~RecordingOptionsContent() override;
    QLabel* capturingLine() const { return capturing_; }
    QLabel* outputLine() const { return output_; }
    void refreshSummary();

private:
    RecordingControls controls_;
    QLabel* capturing_;
    QLabel* output_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
