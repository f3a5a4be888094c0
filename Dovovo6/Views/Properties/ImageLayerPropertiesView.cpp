#include "Dovovo6/Views/Properties/ImageLayerPropertiesView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Views/Extensions/OpenPanels.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

ImageLayerPropertiesView::ImageLayerPropertiesView(Dovovo6Store& store, QUuid layerID, Chooser chooser, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), chooser_(std::move(chooser)) {
    setObjectName("imageLayerProperties");
    if (!chooser_) chooser_ = [](QWidget* p) { return selectImageFile(p); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::sectionPadding());
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Image Name:"), row_));
    name_ = new QLabel(row_);
    name_->setAccessibleName(QStringLiteral("Image Name"));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(name_, 1);
    choose_ = new QPushButton(tr("Choose..."), row_);
    choose_->setAccessibleName(QStringLiteral("Change Image"));
    row->addWidget(choose_);
    column->addWidget(row_);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    problem_->hide();
    column->addWidget(problem_);
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (auto url = chooser_(this)) chooseImage(*url);
    });
    refresh();
    subscriptions_.insert(StoreSubscriptionBuilder<Dovovo6State>(store_)
                              .map([id = layerID_](const Dovovo6State& state) -> std::optional<std::string> {
                                  auto found = panels::findLayer(state, id);
                                  if (!found) return std::nullopt;
                                  return found->layer.state().parameter("bookmark").value_or("");
                              })
                              .removeDuplicates()
                              .publisher()
                              .sink([guard = QPointer<ImageLayerPropertiesView>(this)](const auto&) {
                                  qtr::mainQueue().post([guard] {
                                      if (guard) guard->refresh();
                                  });
                              }));
}

ImageLayerPropertiesView::~ImageLayerPropertiesView() { subscriptions_.cancelAll(); }

void ImageLayerPropertiesView::refresh() {
    auto found = panels::findLayer(store_.getState(), layerID_);
    row_->setVisible(found.has_value());
    if (!found) {
        problem_->hide();
        return;
    }
    auto url = image::url(found->layer.state());
    name_->setText(url ? QFileInfo(url->toLocalFile()).fileName() : tr("None"));
}

bool ImageLayerPropertiesView::chooseImage(const QUrl& url) {
    const bool sent = panels::dispatchCodeOnSpec(
        store_, layerID_, "dispatchCodeOnLayer, action: Change Image",
        [url](InputSpecificationState& s) { image::setURL(s, url); }, "Change Image");
    if (!sent) return false;
    // Stored as chosen; the user hears why the layer shows no picture.
    try {
        image::loadImageSize(url);
        problem_->hide();
    } catch (const std::exception&) {
        problem_->setText(tr("\"%1\" is not an image that can be read; the layer shows no picture until another "
                             "image is chosen.")
                              .arg(QFileInfo(url.toLocalFile()).fileName()));
        problem_->show();
    }
    refresh();
    return true;
}

}  // namespace dovovo
