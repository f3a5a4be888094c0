// Cuts a recorded movie: plays it, lets the user set start and end on the player's trim
// bar ("Set Trim Start & End"), and exports the part between them beside the source
// ("Export Trimmed Video - 00:05 to 01:30"), showing the export's progress.
//
//   auto* trim = new qtr::TrimView("/videos/Recording.mov",
//                                  [](const QString& saved) { history.add(saved); });
//
// `onSuccess` is called once per export that wrote its file; a failed or refused export
// (busy, no movie) leaves its result in lastError(), and one that failed or found no movie
// says why under the buttons ("Trim Error") until the next export begins. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/TrimModel.h"
#include "QTRVideo2/Writing/Views/PlayerView.h"

namespace qtr {

class QTR_VIDEO2_EXPORT TrimView : public QWidget {
public:
    TrimView(QString path, std::function<void(const QString&)> onSuccess, QWidget* parent = nullptr);

    PlayerView* player() const { return player_; }
    TrimModel& model() { return model_; }
    const std::optional<TrimModel::Result>& lastError() const { return lastError_; }
    // What the view says about the last export; empty after a success or while one runs.
    QString errorText() const { return error_->text(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void setTrim();
    void exportTrim();
    void showError(const QString& text);

    QString path_;
    std::function<void(const QString&)> onSuccess_;
    TrimModel model_;
    PlayerView* player_ = nullptr;
    QPushButton* trimButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    std::optional<TrimModel::Result> lastError_;
};

}  // namespace qtr
