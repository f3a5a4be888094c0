// A modal question and its answer, as the application's alert shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

// A modal question; answers the index of the button chosen (-1 when closed otherwise).
struct DOVOVO6_EXPORT AlertSpec {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::optional<std::string> suppressionTitle;  // a checkbox under the text
};
struct DOVOVO6_EXPORT AlertAnswer {
    int button = -1;
    bool suppressed = false;
};

}  // namespace dovovo
