#include "QTRShared2/Timing/HostTime.h"

#include "QTRShared2/Runtime/Executor.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace qtr {

std::atomic<double> QTR_USECONDS_TIMESCALE{0.0};

namespace dates {

bool hasTimedOut(const QDateTime& date, double seconds) {
    const double between = std::fabs(static_cast<double>(QDateTime::currentDateTimeUtc().msecsTo(date)) / 1000.0);
    return between > seconds;
}

namespace {

// Qt's long formats carry parts that the platform's long date and medium time styles leave
// out (the weekday, the time zone); remove those tokens and the separators they leave.
QString withoutToken(QString pattern, const QString& tokenRegex) {
    pattern.remove(QRegularExpression(QStringLiteral("(?<![A-Za-z'])") + tokenRegex +
                                      QStringLiteral("(?![A-Za-z'])[,\\s]*")));
    pattern.remove(QRegularExpression(QStringLiteral("[,\\s]*(?<![A-Za-z'])") + tokenRegex +
                                      QStringLiteral("(?![A-Za-z'])")));
    return pattern.trimmed();
}

QString longDatePattern() {
    return withoutToken(QLocale().dateFormat(QLocale::LongFormat), QStringLiteral("dddd"));
}

QString mediumTimePattern() {
    return withoutToken(QLocale().timeFormat(QLocale::LongFormat), QStringLiteral("t+"));
}

}  // namespace

std::string longDateOnly(const QDateTime& date) {
    return QLocale().toString(date.toLocalTime().date(), longDatePattern()).toStdString();
}

std::string longDateAndTime(const QDateTime& date) {
    QString pattern = QLocale().dateTimeFormat(QLocale::LongFormat);
    pattern = withoutToken(withoutToken(pattern, QStringLiteral("dddd")), QStringLiteral("t+"));
    return QLocale().toString(date.toLocalTime(), pattern).toStdString();
}

std::string longTimeOnly(const QDateTime& date) {
    return QLocale().toString(date.toLocalTime().time(), mediumTimePattern()).toStdString();
}

DateComponents componentsAssumingDateIsInUTC(const QDateTime& date) {
    const QDateTime utc = date.toUTC();
    DateComponents c;
    c.year = utc.date().year();
    c.month = utc.date().month();
    c.day = utc.date().day();
    c.hour = utc.time().hour();
    c.minute = utc.time().minute();
    c.second = utc.time().second();
    c.timeZone = "UTC";
    return c;
}

}  // namespace dates
}  // namespace qtr

extern "C" {

// The C-style clock calls of HostTime.h are exported where they are defined.
QTR_SHARED2_EXPORT std::uint64_t qtr_useconds() {
    if (qtr::QTR_USECONDS_TIMESCALE.load(std::memory_order_relaxed) == 0)
        qtr::QTR_USECONDS_TIMESCALE.store(qtr::kHostClockFrequency, std::memory_order_relaxed);
    return static_cast<std::uint64_t>(qtr::monotonicNanoseconds());
}

QTR_SHARED2_EXPORT double qtr_seconds() {
    const auto now = qtr_useconds();
    return static_cast<double>(now) / qtr::QTR_USECONDS_TIMESCALE.load(std::memory_order_relaxed);
}

QTR_SHARED2_EXPORT std::uint64_t qtr_time_difference_in_ms(std::uint64_t later, std::uint64_t earlier) {
    double scale = qtr::QTR_USECONDS_TIMESCALE.load(std::memory_order_relaxed);
    if (scale == 0) scale = qtr::kHostClockFrequency;  // arguments not from qtr_useconds(): still defined
    return static_cast<std::uint64_t>(static_cast<double>(later - earlier) / (scale / 1000.0));
}

QTR_SHARED2_EXPORT double calculateFramesPerSecondWithWeighting(std::uint64_t* lastTime, double previousRate, double weighting) {
    if (lastTime == nullptr) return 0;
    const std::uint64_t now = qtr_useconds();
    const std::uint64_t elapsed = *lastTime == 0 ? 0 : now - *lastTime;
    const double seconds = static_cast<double>(elapsed) / qtr::QTR_USECONDS_TIMESCALE.load(std::memory_order_relaxed);
    *lastTime = now;
    if (seconds > 0) return previousRate * weighting + (1 - weighting) * (1 / seconds);
    return 0;
}

QTR_SHARED2_EXPORT double calculateFramesPerSecond(std::uint64_t* lastTime, double previousRate) {
    return calculateFramesPerSecondWithWeighting(lastTime, previousRate, static_cast<double>(0.9f));
}

}
