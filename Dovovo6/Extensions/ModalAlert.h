// A modal question and its answer, as the application's alert shows it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

// Lets the one who asks close a question still open (the question then answers -1): the
// window that shows it sets `close` while it shows, and clears it when it closes.
struct DOVOVO6_EXPORT AlertHandle {
    std::function<void()> close;
};

// A modal question; answers the index of the button chosen (-1 when closed otherwise).
struct DOVOVO6_EXPORT AlertSpec {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::optional<std::string> suppressionTitle;  // a checkbox under the text
    std::shared_ptr<AlertHandle> handle;          // none: only its buttons close it
};
struct DOVOVO6_EXPORT AlertAnswer {
    int button = -1;
    bool suppressed = false;
};

}  // namespace dovovo
