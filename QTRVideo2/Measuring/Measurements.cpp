#include "QTRVideo2/Measuring/Measurements.h"

#include <QUuid>

namespace qtr {

MeasurementSpecification& MeasurementSpecification::defaultSpec() {
    static MeasurementSpecification spec;
    return spec;
}

MeasurementLabel::MeasurementLabel(std::string n)
    : name(std::move(n)), id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {}

Measurement::Measurement(Measurements* owner, MeasurementSpecification spec, double value)
    : owner_(owner), spec_(spec) {
    setValue(value);
}

void Measurement::setSpec(const MeasurementSpecification& spec) {
    sendObjectWillChange();
    spec_.send(spec);
}

void Measurement::setValue(double value) {
    sendObjectWillChange();
    value_.send(value);
    if (owner_) owner_->sendObjectWillChange();
}

Measurements::~Measurements() {
    // Readings may outlive the registry: they stop telling it.
    for (auto& [label, m] : measurements_) {
        if (m->owner() == this) m->setOwner(nullptr);
    }
    for (auto& weak : displaced_) {
        if (auto m = weak.lock(); m && m->owner() == this) m->setOwner(nullptr);
    }
}

std::shared_ptr<Measurement> Measurements::addMeasurement(const MeasurementLabel& label,
                                                          const MeasurementSpecification& spec, double initialValue) {
    auto m = std::make_shared<Measurement>(this, spec, initialValue);
    sendObjectWillChange();
    auto& slot = measurements_[label];
    if (slot) displaced_.push_back(slot);
    slot = m;
    return m;
}

void Measurements::removeMeasurement(const MeasurementLabel& label) {
    sendObjectWillChange();
    auto it = measurements_.find(label);
    if (it == measurements_.end()) return;
    it->second->setOwner(nullptr);
    measurements_.erase(it);
}

void Measurements::setMeasurements(std::map<MeasurementLabel, std::shared_ptr<Measurement>> m) {
    sendObjectWillChange();
    measurements_ = std::move(m);
}

}  // namespace qtr
