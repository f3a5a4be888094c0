// The interface of an analytics back end.
#pragma once

#include <map>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT AnalyticsProtocol {
public:
    virtual ~AnalyticsProtocol() = default;
    virtual void setUserID(const std::string& userID) = 0;
    virtual void logApplicationStart(const std::map<std::string, std::string>& launchParams) = 0;
    virtual void logScreenUsage(const std::string& screenName) = 0;
    virtual void logFeatureUsage(const std::string& featureType, const std::string& featureName) = 0;
    virtual void logEvent(const std::string& name, const std::map<std::string, std::string>& params) = 0;
};

}  // namespace qtr
