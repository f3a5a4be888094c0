// The window row of a single-window capture layer: the chosen window (its application's icon
// and name, and the window's title) or the yellow "No window chosen yet" notice, and
// "Choose...", which opens the window picker; a pick becomes one undo step "Set Window".
// The stored choice is read from the layer's "singleWindowInfo"; text that is not Base64 of
// a picker result reads as no choice. A picked window that has closed since keeps its title.
// An application without a desktop entry is named by its window's class while that window
// is open.
//
// SizingToolsRow: "Sizing Tools" and the one-to-one button (OneToOneButton), whose prompt sets
// the canvas to the window's size (one step "Set Canvas 1:1").
//
// Both follow the store, reading the selected preset's layer with this identifier on every
// change. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QPushButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

class QHBoxLayout;

namespace dovovo {

class OneToOnePrompt;

// Calls `refresh` at most once per 10 ms while the store changes; ends with the owner. The
// 10 ms are waited on `scheduler` when one is given (a test's clock), else on Qt's timers.
void followStore(Dovovo6Store& store, QObject* owner, qtr::rx::CancellableSet& subscriptions,
                 const std::shared_ptr<bool>& alive, std::function<void()> refresh,
                 std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);

class DOVOVO6_EXPORT WindowSourceRow : public QWidget {
    Q_OBJECT
public:
    // `choose` opens the picker for the layer (the standard window picker when not given).
    using Chooser = std::function<void(Dovovo6Store&, const QUuid& presetID, const QUuid& layerID)>;
    // `content` is where the chosen window is looked up for the name of an application that
    // has no desktop entry (its window class); the X server's when not given.
    WindowSourceRow(Dovovo6Store& store, const QUuid& layerID, Chooser choose = {}, QWidget* parent = nullptr,
                    ShareableContentSource content = {});
    ~WindowSourceRow() override;

    void refresh();
    QPushButton* chooseButton() const { return choose_; }
    // The description shown: the window view, or the notice.
    QWidget* description() const { return description_; }
    bool showsNotice() const { return showsNotice_; }

private:
    Dovovo6Store& store_;
    QUuid layerID_;
    Chooser chooser_;
    ShareableContentSource content_;
    QHBoxLayout* row_ = nullptr;
    QWidget* description_ = nullptr;
    QPushButton* choose_ = nullptr;
    std::optional<std::string> shownInfo_;
    bool built_ = false;
    bool showsNotice_ = false;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class OneToOneButton;

class DOVOVO6_EXPORT SizingToolsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHeading = "Set the canvas to the window size, to produce crisp 1:1 output";
    SizingToolsRow(Dovovo6Store& store, const QUuid& layerID, QWidget* parent = nullptr);
    OneToOneButton* button() const { return button_; }
    OneToOnePrompt* prompt() const;

private:
    OneToOneButton* button_ = nullptr;
};

}  // namespace dovovo
