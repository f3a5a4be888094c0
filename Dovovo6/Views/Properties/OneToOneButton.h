// The viewfinder button of a window-capture layer's "Sizing Tools" row: the one-to-one
// prompt (canvas at the window's size, the layer at 1:1 and centred) for the selected
// preset's layer with this identifier, made on the store's newest copies of both. Nothing
// shows while that layer is not in the store. The heading is the prompt's and the button's
// help text.
//
// Follows the store. Main thread.
#pragma once

#include <memory>

#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

class QHBoxLayout;

namespace dovovo {

class OneToOnePrompt;

class DOVOVO6_EXPORT OneToOneButton : public QWidget {
    Q_OBJECT
public:
    OneToOneButton(Dovovo6Store& store, const QUuid& layerID, QString heading, QWidget* parent = nullptr);
    ~OneToOneButton() override;

    void refresh();
    // The prompt shown now; null while the layer is not in the store.
    OneToOnePrompt* prompt() const { return prompt_; }
    const QString& heading() const { return heading_; }
    bool isShown() const { return prompt_ != nullptr; }

signals:
    // The layer came into the store or left it.
    void shownChanged(bool shown);

private:
    Dovovo6Store& store_;
    QUuid layerID_;
    QString heading_;
    QHBoxLayout* row_ = nullptr;
    OneToOnePrompt* prompt_ = nullptr;
    std::size_t shownHash_ = 0;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
