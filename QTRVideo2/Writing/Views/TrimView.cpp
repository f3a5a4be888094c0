#include "QTRVideo2/Writing/Views/TrimView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Views/Kit/Look.h"

namespace qtr {

TrimView::TrimView(QString path, std::function<void(const QString&)> onSuccess, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), onSuccess_(std::move(onSuccess)) {
    auto* layout = new QVBoxLayout(this);
    player_ = new PlayerView;
    layout->addWidget(player_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    trimButton_ = new QPushButton(kit::escapedAmpersands("Set Trim Start & End"));
    kit::name(trimButton_, "Set Trim Start & End");
    exportButton_ = new QPushButton;
    kit::name(exportButton_, "Export Trimmed Video");
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    kit::name(progress_, "Progress");
    row->addWidget(trimButton_);
    row->addWidget(exportButton_);
    row->addWidget(progress_);
    row->addStretch();
    layout->addLayout(row);
    error_ = new QLabel;
    kit::name(error_, "Trim Error");
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignHCenter);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setStyleSheet("QLabel { color: red; font-weight: bold; }");
    error_->hide();
    layout->addWidget(error_);
    QObject::connect(trimButton_, &QPushButton::clicked, this, [this] { setTrim(); });
    QObject::connect(exportButton_, &QPushButton::clicked, this, [this] { exportTrim(); });
    model_.changed = [this] { refresh(); };
    player_->changed = [this] { refresh(); };
    refresh();
}

void TrimView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    player_->reload(path_);  // each time the view comes on screen
}

void TrimView::refresh() {
    trimButton_->setEnabled(player_->canBeginTrimming());
    exportButton_->setText(QString::fromStdString(model_.exportButtonLabel()));
    exportButton_->setEnabled(model_.exportEnabled());
    progress_->setVisible(model_.performingTrim());
    progress_->setValue(int(model_.trimProgress0to1() * 1000));
}

void TrimView::setTrim() {
    if (!player_->canBeginTrimming()) return;
    model_.setSettingTrim(true);
    player_->beginTrimming([this](bool ok) {
        model_.setSettingTrim(false);
        if (ok && player_->hasMovie()) {
            model_.setInPoint(platform::MediaTime::fromSeconds(player_->reversePlaybackEndTime()));
            model_.setOutPoint(platform::MediaTime::fromSeconds(player_->forwardPlaybackEndTime()));
        }
    });
}

void TrimView::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

void TrimView::exportTrim() {
    // A new export: the last one's failure no longer stands (a refused press changes nothing).
    if (!model_.performingTrim()) showError({});
    const std::string source = path_.toStdString();
    const std::string saveTo = TrimModel::newURL(source, model_.inPoint(), model_.outPoint());
    // The export may end after this view is gone (its window closed): the written file
    // still reaches the owner's handler, which outlives the view.
    QPointer<TrimView> self(this);
    auto onSuccess = onSuccess_;
    model_.trimVideo(player_->hasMovie() ? source : std::string(), saveTo, [self, onSuccess](TrimModel::Result result) {
        if (result.outcome == TrimModel::Outcome::succeeded) {
            if (self) self->lastError_.reset();
            if (onSuccess) onSuccess(QString::fromStdString(result.destination));
        } else if (self) {
            self->lastError_ = result;
            // A refusal while an export runs says nothing: that export answers for itself.
            if (result.outcome == TrimModel::Outcome::failed)
                self->showError(QString::fromStdString(result.failure));
            else if (result.outcome == TrimModel::Outcome::noAsset)
                self->showError(QStringLiteral("The movie could not be trimmed: it has not been loaded."));
        }
    });
}

}  // namespace qtr
