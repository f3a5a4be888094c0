#include "platform/coreaudio/AudioComponentRegistry.h"

#include <functional>

#include "platform/coreaudio/ConverterUnit.h"
#include "platform/coreaudio/HALUnit.h"
#include "platform/coreaudio/MatrixMixerUnit.h"
#include "platform/coreaudio/SplitterUnit.h"

namespace qtr::platform::au {
namespace {

struct Entry {
    AudioComponentInfo info;
    std::function<std::unique_ptr<AudioUnitBase>()> make;
};

const std::vector<Entry>& registry() {
    static const std::vector<Entry> entries = {
        {{{kTypeFormatConverter, kSubTypeConverter, kManufacturer}, "Dovovo: AUConverter"},
         [] { return std::make_unique<ConverterUnit>("AUConverter"); }},
        {{{kTypeFormatConverter, kSubTypeVarispeed, kManufacturer}, "Dovovo: AUVarispeed"},
         [] { return std::make_unique<VarispeedUnit>("AUVarispeed"); }},
        {{{kTypeMixer, kSubTypeSplitter, kManufacturer}, "Dovovo: AUMultiSplitter"},
         [] { return std::make_unique<SplitterUnit>("AUMultiSplitter"); }},
        {{{kTypeMixer, kSubTypeMatrixMixer, kManufacturer}, "Dovovo: AUMatrixMixer"},
         [] { return std::make_unique<MatrixMixerUnit>("AUMatrixMixer"); }},
        {{{kTypeOutput, kSubTypeGenericOutput, kManufacturer}, "Dovovo: AUGenericOutput"},
         [] { return std::make_unique<GenericOutputUnit>("AUGenericOutput"); }},
        {{{kTypeOutput, kSubTypeHALOutput, kManufacturer}, "Dovovo: AUHAL"},
         [] { return std::make_unique<HALUnit>("AUHAL"); }},
    };
    return entries;
}

bool matches(const ComponentDescription& want, const ComponentDescription& have) {
    return (want.type == 0 || want.type == have.type) && (want.subType == 0 || want.subType == have.subType) &&
           (want.manufacturer == 0 || want.manufacturer == have.manufacturer);
}

}  // namespace

std::vector<AudioComponentInfo> findComponents(const ComponentDescription& description) {
    std::vector<AudioComponentInfo> found;
    for (const auto& e : registry()) {
        if (matches(description, e.info.description)) found.push_back(e.info);
    }
    return found;
}

std::unique_ptr<AudioUnitBase> instantiate(const ComponentDescription& description) {
    for (const auto& e : registry()) {
        if (matches(description, e.info.description)) return e.make();
    }
    return nullptr;
}

}  // namespace qtr::platform::au
