#include "QTRShared2/Geometry/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <QLocale>
#include <fmt/format.h>

namespace qtr {

namespace {
constexpr int kMaxDigits = 30;
}

std::string NumberFormatter::format(double value) const {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+∞" : "-∞";
    const int maxDigits = std::clamp(maximumFractionDigits, 0, kMaxDigits);
    const int minIntegerDigits = std::clamp(minimumIntegerDigits, 0, kMaxDigits);
    const int minDigits = std::clamp(minimumFractionDigits, 0, maxDigits);

    // printf rounds the exact binary value, ties to even, as the platform formatter does.
    std::vector<char> buffer(400);
    std::snprintf(buffer.data(), buffer.size(), "%.*f", maxDigits, value);
    std::string digits(buffer.data());
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.erase(0, 1);
    }
    std::string integerPart = digits, fractionPart;
    if (auto dot = digits.find('.'); dot != std::string::npos) {
        integerPart = digits.substr(0, dot);
        fractionPart = digits.substr(dot + 1);
    }
    while (static_cast<int>(fractionPart.size()) > minDigits && fractionPart.back() == '0') fractionPart.pop_back();
    if (integerPart == "0" && minIntegerDigits == 0 && !fractionPart.empty()) integerPart.clear();
    if (static_cast<int>(integerPart.size()) < minIntegerDigits)
        integerPart = std::string(static_cast<std::size_t>(minIntegerDigits) - integerPart.size(), '0') + integerPart;

    const QLocale locale;
    if (usesGrouping && integerPart.size() > 3) {
        const std::string separator = QString(locale.groupSeparator()).toStdString();
        std::string grouped;
        const auto n = integerPart.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) grouped += separator;
            grouped += integerPart[i];
        }
        integerPart = grouped;
    }
    std::string text = (negative ? std::string("-") : std::string()) + integerPart;
    if (!fractionPart.empty()) text += QString(locale.decimalPoint()).toStdString() + fractionPart;
    return text;
}

namespace {
std::recursive_mutex& sharedMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
NumberFormatter& sharedFormatter() {
    // No number style: no grouping, no minimum integer digit (0.5 reads ".5"), maximum
    // fraction digits 0.
    static NumberFormatter formatter = [] {
        NumberFormatter f;
        f.minimumIntegerDigits = 0;
        return f;
    }();
    return formatter;
}
}  // namespace

void NumberFormatter::withSharedFormatter(const std::function<void(NumberFormatter&)>& use) {
    std::lock_guard lock(sharedMutex());
    use(sharedFormatter());
}

NumberFormatter NumberFormatter::decimalFormatter() {
    std::lock_guard lock(sharedMutex());
    return sharedFormatter();
}

std::string descriptionWithAccuracy(double value, int digits) {
    NumberFormatter formatter;
    formatter.minimumFractionDigits = digits;
    formatter.maximumFractionDigits = digits;
    formatter.minimumIntegerDigits = 1;
    formatter.usesGrouping = true;
    return formatter.format(value);
}

std::string stringWithFractionDigits(double value, int digits) {
    NumberFormatter formatter;
    formatter.minimumFractionDigits = digits;
    formatter.maximumFractionDigits = digits;
    formatter.minimumIntegerDigits = 0;
    const std::string text = formatter.format(value);
    return text.empty() ? plainNumberText(value) : text;
}

std::string stringWithFractionDigits(float value, int digits) {
    return stringWithFractionDigits(static_cast<double>(value), digits);
}

double safeDefault(double value, double defaultValue) { return std::isfinite(value) ? value : defaultValue; }
float safeDefault(float value, float defaultValue) { return std::isfinite(value) ? value : defaultValue; }

std::string plainNumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace qtr
