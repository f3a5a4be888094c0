#include "Dovovo6/Recording/V6Filenaming.h"

#include "QTRShared2/Extensions/StringExtensions.h"

namespace dovovo {

std::string V6Filenaming::uniqueRecordingPath(const std::string& folder, const std::string& baseName,
                                              const std::string& fileExtension) {
    try {
        return qtr::uniquelyNumbered(folder, baseName + "." + fileExtension);
    } catch (...) {
    }
    try {
        return qtr::uniquelyNumbered(folder, "Recording." + fileExtension);
    } catch (...) {
    }
    return folder + "/Recording." + fileExtension;
}

}  // namespace dovovo
