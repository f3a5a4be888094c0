#include "Dovovo6/Views/Properties/OneToOneButton.h"

#include "Dovovo6/Interface/Kit/Popover.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>

#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/OneToOnePrompt.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "QTRShared2/Extensions/ImageOps.h"

namespace dovovo {

OneToOneButton::OneToOneButton(Dovovo6Store& store, const QUuid& layerID, QString heading, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), heading_(std::move(heading)) {
    setObjectName("oneToOneButtonHost");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    followStore(store_, this, subscriptions_, alive_, [this] { refresh(); });
    refresh();
}

OneToOneButton::~OneToOneButton() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void OneToOneButton::refresh() {
    const auto found = panels::findLayer(store_.getState(), layerID_);
    const bool wasShown = isShown();
    if (!found) {
        delete prompt_;
        prompt_ = nullptr;
        shownHash_ = 0;
        setVisible(false);
        if (wasShown) emit shownChanged(false);
        return;
    }
    setVisible(true);
    // The prompt works on copies: a new one when the preset or layer it was made from changed,
    // unless its popover is open (it keeps what the user is looking at).
    const std::size_t hash = std::hash<std::string>{}(found->preset.toJSON().dump());
    if (prompt_ && hash == shownHash_) return;
    if (prompt_ && prompt_->popover() && prompt_->popover()->isVisible()) return;
    shownHash_ = hash;
    delete prompt_;
    prompt_ = new OneToOnePrompt(store_, found->preset, found->layer, heading_, this);
    prompt_->setToolTip(heading_);
    prompt_->button()->setToolTip(heading_);
    prompt_->button()->setAccessibleName(QStringLiteral("viewfinder"));
    if (auto image = qtr::ImageOps::sfSymbol("viewfinder", 16, std::nullopt)) {
        prompt_->button()->setIcon(QIcon(QPixmap::fromImage(*image)));
    } else {
        prompt_->button()->setText(QStringLiteral("1:1"));
    }
    row_->addWidget(prompt_);
    if (!wasShown) emit shownChanged(true);
}

}  // namespace dovovo
