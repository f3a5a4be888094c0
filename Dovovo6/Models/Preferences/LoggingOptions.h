// The user's choice per named logger: whether it writes and at which level. Each logger's
// choice is kept on its own in the user defaults (key = the logger name, value = the JSON
// text {"loggerName", "enabled", "level"}), applied to the logging registry at launch and
// changed from the Logging settings pane, where a change takes effect at once.
//
//   LoggingOptionGroup group(uiLoggers());          // reads the saved choices
//   group.applyToLoggers();                          // registry flags and logger levels
//   group.options()[0]->setEnabled(true);            // applied, announced, saved
//
// The loggers the user controls come in four fixed lists (application, sync, rendering,
// interface). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <nlohmann/json.hpp>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

// Stored by number: error 0, warning 1, info 2, debug 3, verbose 4.
enum class LoggingOptionLevel : int { error = 0, warning = 1, info = 2, debug = 3, verbose = 4 };

DOVOVO6_EXPORT const std::vector<LoggingOptionLevel>& allLoggingOptionLevels();
std::optional<LoggingOptionLevel> loggingOptionLevelFromRaw(std::int64_t raw);
// "Error", "Warning", "Info", "Debug", "Verbose".
DOVOVO6_EXPORT std::string displayName(LoggingOptionLevel level);
qtr::log::Level loggerLevel(LoggingOptionLevel level);

struct DOVOVO6_EXPORT LoggingOption {
    std::string loggerName;
    bool enabled = false;
    LoggingOptionLevel level = LoggingOptionLevel::info;

    // Off at info.
    static LoggingOption defaultFor(const std::string& loggerName);
    nlohmann::json toJSON() const;
    // All three keys required, the level one of the five; else none.
    static std::optional<LoggingOption> fromJSON(const nlohmann::json& value);

    // An option is its logger: two options of one logger are equal whatever they hold.
    friend bool operator==(const LoggingOption& a, const LoggingOption& b) { return a.loggerName == b.loggerName; }
};

// The saved option of a logger; the default one when nothing (or nothing readable) is saved.
DOVOVO6_EXPORT LoggingOption loadLoggingOption(const std::string& loggerName,
                                qtr::UserDefaults& store = qtr::UserDefaults::standard());
// Writes the option's JSON text under its logger name.
DOVOVO6_EXPORT void saveLoggingOption(const LoggingOption& option, qtr::UserDefaults& store = qtr::UserDefaults::standard());

// "pendingLayerActions" → "Pending Layer Actions", "ui" → "Ui".
DOVOVO6_EXPORT std::string loggerDisplayName(const std::string& loggerName);

// One logger's option as the pane shows it. Every change is applied to the registry or the
// logger, announced (changed()) and saved at once.
class DOVOVO6_EXPORT LoggingOptionObservable : public QObject {
    Q_OBJECT
public:
    LoggingOptionObservable(LoggingOption state, qtr::UserDefaults& store, QObject* parent = nullptr);

    const LoggingOption& state() const { return state_; }
    // What the registry says now: false for every logger while the master switch is off,
    // whatever the saved flag.
    bool isEnabled() const;
    void setEnabled(bool enabled);
    void setLevel(LoggingOptionLevel level);
    void applyEnabled() const;
    void applyLevel() const;
    std::string displayName() const { return loggerDisplayName(state_.loggerName); }

    // For changes made around the two setters (the pane's level buttons): sets the saved
    // level without applying it.
    void setStateLevel(LoggingOptionLevel level) { state_.level = level; }
    void announce() { emit changed(); }
    void save() const { saveLoggingOption(state_, store_); }

signals:
    void changed();

private:
    LoggingOption state_;
    qtr::UserDefaults& store_;
};

// The options of one list of loggers, in list order, read from the saved choices when made.
// Announces changed() whenever one of its options does.
class DOVOVO6_EXPORT LoggingOptionGroup : public QObject {
    Q_OBJECT
public:
    explicit LoggingOptionGroup(const std::vector<qtr::LoggerPtr>& loggers,
                                qtr::UserDefaults& store = qtr::UserDefaults::standard(), QObject* parent = nullptr);

    const std::vector<LoggingOptionObservable*>& options() const { return options_; }
    // Each option in order: its registry flag, then its level (also for a disabled one).
    void applyToLoggers() const;

signals:
    void changed();

private:
    std::vector<LoggingOptionObservable*> options_;
};

// The four lists of loggers the user controls, each made once.
DOVOVO6_EXPORT const std::vector<qtr::LoggerPtr>& applicationLoggers();
DOVOVO6_EXPORT const std::vector<qtr::LoggerPtr>& syncLoggers();
DOVOVO6_EXPORT const std::vector<qtr::LoggerPtr>& renderingLoggers();
DOVOVO6_EXPORT const std::vector<qtr::LoggerPtr>& uiLoggers();

// The launch routine: the known loggers at info, the registry's master switch from
// `loggingEnabled`, then the saved option of every listed logger applied.
DOVOVO6_EXPORT void setupLoggingAtLaunch(bool loggingEnabled, qtr::UserDefaults& store = qtr::UserDefaults::standard());

}  // namespace dovovo
