// An observable registry of labelled readings, each with a range and two alert levels.
// One thread per registry; observers are told synchronously, before each change.
//
//   qtr::Measurements registry;
//   auto cpu = registry.addMeasurement({"CPU"}, qtr::MeasurementSpecification::defaultSpec(), 12);
//   cpu->setValue(40);  // tells cpu's observers, then the registry's
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT MeasurementSpecification {
    double min = 0, max = 100, warningLevel = 80, criticalLevel = 95;
    friend bool operator==(const MeasurementSpecification&, const MeasurementSpecification&) = default;
    // Settable: min 0, max 100, warning 80, critical 95 at first.
    static MeasurementSpecification& defaultSpec();
};

struct QTR_VIDEO2_EXPORT MeasurementLabel {
    std::string name;
    std::string id;  // a new UUID unless given
    explicit MeasurementLabel(std::string name);
    MeasurementLabel(std::string name, std::string id) : name(std::move(name)), id(std::move(id)) {}
    friend bool operator==(const MeasurementLabel&, const MeasurementLabel&) = default;
    friend auto operator<=>(const MeasurementLabel&, const MeasurementLabel&) = default;
};

class Measurements;

class QTR_VIDEO2_EXPORT Measurement : public ObservableObject {
public:
    Measurement(Measurements* owner, MeasurementSpecification spec, double value);
    MeasurementSpecification spec() const { return spec_.value(); }
    void setSpec(const MeasurementSpecification& spec);
    double value() const { return value_.value(); }
    // Tells this reading's observers, then the owner's.
    void setValue(double value);
    rx::Publisher<double> valuePublisher() const { return value_.publisher(); }
    Measurements* owner() const { return owner_; }
    void setOwner(Measurements* owner) { owner_ = owner; }

private:
    Measurements* owner_;
    rx::CurrentValueSubject<MeasurementSpecification> spec_;
    rx::CurrentValueSubject<double> value_{0.0};
};

class QTR_VIDEO2_EXPORT Measurements : public ObservableObject {
public:
    Measurements() = default;
    ~Measurements();
    Measurements(const Measurements&) = delete;
    Measurements& operator=(const Measurements&) = delete;

    std::shared_ptr<Measurement> addMeasurement(const MeasurementLabel& label, const MeasurementSpecification& spec,
                                                double initialValue);
    void removeMeasurement(const MeasurementLabel& label);
    const std::map<MeasurementLabel, std::shared_ptr<Measurement>>& measurements() const { return measurements_; }
    void setMeasurements(std::map<MeasurementLabel, std::shared_ptr<Measurement>> m);

private:
    std::map<MeasurementLabel, std::shared_ptr<Measurement>> measurements_;
    std::vector<std::weak_ptr<Measurement>> displaced_;  // replaced readings still tell us
};

}  // namespace qtr
