// Number-to-text forms used by the geometry descriptions, log lines and debug views.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// A decimal number formatter in the default locale (its decimal point and, when grouping is
// on, its group separator). Rounds half to even, as the platform formatters do. Not a number
// reads "NaN", infinities "+∞" and "-∞".
class QTR_SHARED2_EXPORT NumberFormatter {
public:
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 0;
    int minimumIntegerDigits = 1;
    bool usesGrouping = false;

    std::string format(double value) const;

    // The process-wide formatter behind the size and rectangle descriptions: no grouping,
    // maximum fraction digits 0 at creation. Its users set the digits just before they format
    // and never restore them, so its settings are those of the latest user. Every use goes
    // through withSharedFormatter, which holds one lock around "set digits and format".
    static void withSharedFormatter(const std::function<void(NumberFormatter&)>& use);
    // A copy of the shared formatter's current settings.
    static NumberFormatter decimalFormatter();
};

// The value with exactly `digits` fraction digits, decimal style (grouping on).
QTR_SHARED2_EXPORT std::string descriptionWithAccuracy(double value, int digits);
// The value with exactly `digits` fraction digits, no grouping; the single-precision form
// formats the float value itself.
QTR_SHARED2_EXPORT std::string stringWithFractionDigits(double value, int digits);
QTR_SHARED2_EXPORT std::string stringWithFractionDigits(float value, int digits);
// The value when finite, else the default.
QTR_SHARED2_EXPORT double safeDefault(double value, double defaultValue);
QTR_SHARED2_EXPORT float safeDefault(float value, float defaultValue);
// Shortest round-trip decimal text that always shows a fractional part ("1920.0").
QTR_SHARED2_EXPORT std::string plainNumberText(double value);

}  // namespace qtr
