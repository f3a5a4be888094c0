// The canvas-size menu of the selected preset: an optional "Canvas:" label, the "Cropped"
// badge while the canvas is the crop's (read-only), and the "Canvas Size" menu showing
// "W x H" whose items are the offered sizes (separators between groups), all disabled while
// the canvas is read-only. A choice changes the canvas as one step "Change Canvas Size".
//
//   auto* size = new OutputSizeSettingsView(store, {.showLabel = true}, parent);
//
// Follows the store. Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/DeviceSizesIncludingActivePhones.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class CroppedIndicator;

class DOVOVO6_EXPORT OutputSizeSettingsView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showLabel = false;
        bool showCroppedIndicator = true;
        // Where the phones come from and which screens are offered (tests).
        DeviceSizesIncludingActivePhones::Phones phones;
        DeviceSizesIncludingActivePhones::Screens screens;
    };
    OutputSizeSettingsView(Dovovo6Store& store, Options options, QWidget* parent = nullptr);
    ~OutputSizeSettingsView() override;

    void refresh();
    QToolButton* menuButton() const { return button_; }
    QMenu* menu() const { return menu_; }
    CroppedIndicator* croppedIndicator() const { return cropped_; }
    QLabel* label() const { return label_; }
    DeviceSizesIncludingActivePhones& sizes() { return *sizes_; }
    // "W x H" of a size, the fractions dropped.
    static QString sizeText(qtr::Size size);
    // Applies an offered size as the menu's item does.
    void choose(const qtr::VideoRenderSettings& entry);

private:
    void rebuildMenu();

    Dovovo6Store& store_;
    Options options_;
    std::unique_ptr<DeviceSizesIncludingActivePhones> sizes_;
    QLabel* label_ = nullptr;
    CroppedIndicator* cropped_ = nullptr;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    bool readOnly_ = false;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
