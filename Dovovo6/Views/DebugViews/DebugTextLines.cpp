#include "Dovovo6/Views/DebugViews/DebugTextLines.h"

#include <algorithm>

#include <QLayout>
#include <QPointer>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo::debugtext {

QLabel* line(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    qtr::kit::name(label, text);
    return label;
}

QVBoxLayout* column(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return layout;
}

void set(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setText(text);
    qtr::kit::name(label, text);
}

void setLines(QWidget* block, const QStringList& texts) {
    auto labels = block->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < texts.size(); ++i) {
        if (i < labels.size()) {
            set(labels[i], texts[i]);
            labels[i]->show();
        } else {
            block->layout()->addWidget(line(texts[i], block));
        }
    }
    for (int i = static_cast<int>(texts.size()); i < labels.size(); ++i) {
        labels[i]->hide();
        labels[i]->deleteLater();
    }
}

void setRed(QLabel* label, bool red) {
    label->setStyleSheet(red ? QStringLiteral("color: #d02020;") : QString());
}

QStringList visibleLines(const QWidget* root) {
    auto labels = root->findChildren<QLabel*>();
    std::vector<std::pair<QPoint, QString>> shown;
    for (auto* label : labels)
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            shown.emplace_back(label->mapTo(root->window(), QPoint(0, 0)), label->text());
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList lines;
    for (const auto& [at, text] : shown) lines << text;
    return lines;
}

qtr::rx::Cancellable whenStarted(const std::shared_ptr<RenderingStore>& rendering,
                                 const std::shared_ptr<Dovovo6Store>& store,
                                 const qtr::rx::CurrentValueSubject<bool>& startUpComplete, QObject* owner,
                                 std::function<void()> ready) {
    auto started = [&rendering, &store] { return rendering && store; };
    if (started()) {
        ready();
        return {};
    }
    QPointer<QObject> guard(owner);
    auto done = std::make_shared<bool>(false);
    return startUpComplete.sink([guard, done, started, ready](const bool& complete) {
        if (!complete) return;
        qtr::mainQueue().post([guard, done, started, ready] {
            if (!guard || *done || !started()) return;
            *done = true;
            ready();
        });
    });
}

QLabel* hoverPicture(QWidget* host, const QString& objectName, const QString& accessibleName) {
    auto* picture = new QLabel(host);
    picture->setObjectName(objectName);
    picture->setAccessibleName(accessibleName);
    picture->setAlignment(Qt::AlignCenter);
    picture->setAutoFillBackground(true);
    QPalette black = picture->palette();
    black.setColor(QPalette::Window, Qt::black);
    picture->setPalette(black);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    return picture;
}

QRect hoverPictureFrame(const QWidget* host, QPoint centre, int side) {
    QRect frame(centre.x() - side / 2, centre.y() - side / 2, side, side);
    if (!host) return frame;
    const QRect room = host->rect();
    if (room.width() >= side) frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() + 1 - side));
    if (room.height() >= side) frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() + 1 - side));
    return frame;
}

}  // namespace dovovo::debugtext
