#include "Dovovo6/Views/DebugViews/CountedInstancesView.h"

#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/ViewTextsProbe.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>

namespace dovovo {

CountedInstancesView::CountedInstancesView(qtr::InstanceCounter& counter, QWidget* parent)
    : QWidget(parent), counter_(counter) {
    setObjectName("countedInstances");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(new NamedDivider(QApplication::translate("CountedInstancesView", "Counted Instances"), nullptr, this));
    // Many objects may be alive at once: the rows scroll under the heading.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    setMinimumSize(320, 240);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &CountedInstancesView::refresh);
    timer_.start();
}

QString CountedInstancesView::ageText(double age) { return QString::asprintf("%.2f", age); }

void CountedInstancesView::refresh() {
    const auto instances = counter_.sortedInstances();
    auto* list = rows_->parentWidget();
    while (labels_.size() < instances.size()) {
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* age = new QLabel(row);
        auto* name = new QLabel(row);
        for (auto* l : {age, name}) {
            l->setTextFormat(Qt::PlainText);
            line->addWidget(l);
        }
        line->addStretch(1);
        rows_->insertWidget(static_cast<int>(labels_.size()), row);
        labels_.emplace_back(age, name);
    }
    while (labels_.size() > instances.size()) {
        labels_.back().first->parentWidget()->deleteLater();
        rows_->removeWidget(labels_.back().first->parentWidget());
        labels_.pop_back();
    }
    for (std::size_t k = 0; k < instances.size(); ++k) {
        labels_[k].first->setText(ageText(instances[k].age));
        labels_[k].second->setText(QString::fromStdString(instances[k].name));
    }
    QStringList lines{"Counted Instances"};
    for (const auto& [age, name] : rowTexts()) lines << age + " " + name;
    publishViewTexts("instances", lines);
}

std::vector<std::pair<QString, QString>> CountedInstancesView::rowTexts() const {
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [age, name] : labels_) rows.emplace_back(age->text(), name->text());
    return rows;
}

}  // namespace dovovo
