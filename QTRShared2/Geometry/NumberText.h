// Number-to-text forms used by the geometry descriptions, log lines and debug views.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace qtr {

// A decimal number formatter in the default locale (its decimal point and, when grouping is
// on, its group separator). Rounds half to even, as the platform formatters do. Not a number
// reads "NaN", infinities "+∞" and "-∞".
class NumberFormatter {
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
std::string descriptionWithAccuracy(double value, int digits);
// The value with exactly `digits` fraction digits, no grouping; the single-precision form
// formats the float value itself.
std::string stringWithFractionDigits(double value, int digits);
std::string stringWithFractionDigits(float value, int digits);
// The value when finite, else the default.
double safeDefault(double value, double defaultValue);
float safeDefault(float value, float defaultValue);
// Shortest round-trip decimal text that always shows a fractional part ("1920.0").
std::string plainNumberText(double value);

}  // namespace qtr
