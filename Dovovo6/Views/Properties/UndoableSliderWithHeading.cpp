#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"

#include <QPointer>
#include <QVBoxLayout>

namespace dovovo {

UndoableDovovoSliderWithHeading::UndoableDovovoSliderWithHeading(Options options, std::shared_ptr<Binding> binding,
                                                                 Preferences& preferences, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), binding_(std::move(binding)), preferences_(preferences) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build(preferences_.useCompactSliders());
    QPointer<UndoableDovovoSliderWithHeading> guard(this);
    valueSubscription_ = binding_->valuePublisher().sink([guard](const double& v) {
        if (guard && guard->row_) guard->row_->setValue(v);
    });
    preferenceSubscription_ = preferences_.preferencesChanged().sink([guard](const Setting& setting) {
        if (setting != Setting::useCompactSliders) return;
        // Preferences may be written from any thread; the widget changes on its own.
        QMetaObject::invokeMethod(
            guard.data(), [guard] { if (guard) guard->followPreference(); }, Qt::QueuedConnection);
    });
}

UndoableDovovoSliderWithHeading::~UndoableDovovoSliderWithHeading() {
    valueSubscription_.cancel();
    preferenceSubscription_.cancel();
}

void UndoableDovovoSliderWithHeading::build(bool compact) {
    auto* row = new SliderWithHeading({.heading = options_.heading,
                                       .units = options_.units,
                                       .minimum = options_.minimum,
                                       .maximum = options_.maximum,
                                       .step = options_.step,
                                       .pageStep = options_.pageStep,
                                       .displayFactor = options_.displayFactor,
                                       .compact = compact,
                                       .decimals = options_.decimals,
                                       .headingShown = options_.headingShown},
                                      this);
    row->setValue(binding_->value());
    Binding* binding = binding_.get();
    connect(row, &SliderWithHeading::dragBegan, this, [binding] { binding->editingChanged(true); });
    connect(row, &SliderWithHeading::dragEnded, this, [binding] { binding->editingChanged(false); });
    connect(row, &SliderWithHeading::valueEdited, this, [binding, row](double v) {
        if (row->slider()->isSliderDown() || binding->isEditing()) {
            binding->valueChanged(v);
            return;
        }
        // A key press or a click beside the handle: a step of its own.
        binding->editingChanged(true);
        binding->valueChanged(v);
        binding->editingChanged(false);
    });
    if (row_) {
        delete layout()->replaceWidget(row_, row);  // the old row's layout item is ours to delete
        row_->deleteLater();
        row_->hide();
    } else {
        layout()->addWidget(row);
    }
    row_ = row;
}

void UndoableDovovoSliderWithHeading::followPreference() {
    const bool compact = preferences_.useCompactSliders();
    if (compact == isCompact()) return;
    // The old form takes its drag with it: close the step of what it sent.
    if (binding_->isEditing()) binding_->editingChanged(false);
    build(compact);
}

}  // namespace dovovo
