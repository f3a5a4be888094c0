// The consent question as a modal informational alert.
#pragma once

#include "QTRShared2/Analytics/ApplicationAnalyticsWrapper.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT MessageBoxConsentPrompt final : public ConsentPrompt {
public:
    // The icon is looked up by name in `resources` (the application's own by default).
    explicit MessageBoxConsentPrompt(const Bundle& resources = Bundle::main()) : resources_(resources) {}
    // Main thread; blocks until the user answers. True for the first button.
    bool askForConsent(const ConsentQuestion& question) override;

private:
    const Bundle& resources_;
};

}  // namespace qtr
