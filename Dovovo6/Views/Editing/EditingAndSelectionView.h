// The editing canvas of the advanced mode: a transparent widget laid over exactly the preview
// picture, holding one ViewForPresetLayer for every layer of the selected preset that yields
// video, stacked by the layers' order (a higher order in front), and reporting its size to the
// store as the view canvas size (a size of 0 x 0 is never reported). Clicks and context-menu
// requests that no layer view takes go on to the widget below. With the debug-layer setting
// on it outlines itself in red (3 points) and labels its size: "Size of canvas covering
// composition: WxH".
//
// It follows the store (at most one refresh every 10 ms, on the environment's clock);
// refreshNow() follows it at once. The layer views shown for the first time in one turn of
// the event loop have their view frames worked out together, in one store action on the
// next turn (a preset of many layers opens with one reduction, not one per layer). Main
// thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QLabel>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Editing/CanvasEnvironment.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class ViewForPresetLayer;

// A developer aid laid over a view: its size in points (and a few lines above it) in the
// bottom-leading corner, white on red.
class DOVOVO6_EXPORT ShowSizeOfMe final : public QLabel {
public:
    ShowSizeOfMe(QString viewName, QStringList info, QWidget* over);
    // "Size of <name>: <width>x<height>" (whole points), the info lines above it.
    static QString text(const QString& viewName, const QStringList& info, QSizeF size);
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString viewName_;
    QStringList info_;
};

class DOVOVO6_EXPORT EditingAndSelectionView final : public QWidget {
    Q_OBJECT
public:
    EditingAndSelectionView(CanvasEnvironment environment, QWidget* parent = nullptr);
    ~EditingAndSelectionView() override;

    void refreshNow();
    // The layer views, back to front.
    std::vector<ViewForPresetLayer*> layerViews() const;
    ViewForPresetLayer* layerView(const QUuid& layerID) const;
    ShowSizeOfMe* sizeReadout() const { return readout_; }
    const CanvasEnvironment& environment() const { return env_; }
    // Makes this canvas's size the one the store lays the layers out for. Another window
    // may show a canvas of the same preset at another size: the one being worked in (its
    // window activated, a layer pressed) claims it, and every canvas scales the store's
    // layout to its own size.
    void claimViewSize() { reportSize(""); }
    // A layer view was shown for the first time: its view frame is asked for with the others
    // of this turn.
    void layerViewAppeared(const QUuid& layerID);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reportSize(const char* when);
    void scheduleRefresh();
    void reportAppearances();

    CanvasEnvironment env_;
    std::map<QUuid, ViewForPresetLayer*> views_;
    std::vector<QUuid> order_;
    ShowSizeOfMe* readout_ = nullptr;
    const void* lastRenderer_ = nullptr;
    bool debug_ = false;
    std::shared_ptr<void> pending_;
    std::vector<QUuid> appeared_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
