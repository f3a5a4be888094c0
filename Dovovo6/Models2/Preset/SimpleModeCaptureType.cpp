#include "Dovovo6/Models2/Preset/SimpleModeCaptureType.h"

namespace dovovo {

std::string rawValue(SimpleModeCaptureType type) {
    switch (type) {
        case SimpleModeCaptureType::screenOrArea: return "screenOrArea";
        case SimpleModeCaptureType::application: return "application";
        case SimpleModeCaptureType::audioOnly: return "audioOnly";
    }
    return "screenOrArea";
}

std::optional<SimpleModeCaptureType> simpleModeCaptureTypeFromRawValue(const std::string& text) {
    for (auto type : {SimpleModeCaptureType::screenOrArea, SimpleModeCaptureType::application,
                      SimpleModeCaptureType::audioOnly})
        if (rawValue(type) == text) return type;
    return std::nullopt;
}

}  // namespace dovovo
