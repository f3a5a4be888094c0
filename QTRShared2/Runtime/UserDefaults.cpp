#include "QTRShared2/Runtime/UserDefaults.h"

#include <cstdlib>
#include <ctime>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/DataFiles.h"
#include "platform/desktop/XdgDirs.h"

namespace qtr {
namespace fs = std::filesystem;

fs::path UserDefaults::standardFilePath() {
    // The same home as every other file of the recorder's (never a shared temporary folder).
    const fs::path base = platform::XdgDirs::configHome();
    const bool testing = std::getenv("QTR_TESTING") != nullptr;
    return base / "Dovovo6" / (testing ? "defaults-testing.json" : "defaults.json");
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = [] {
        auto* d = new UserDefaults(standardFilePath());
        // Never destroyed, so flush what is still queued when the process ends normally.
        std::atexit([] { standard().synchronize(); });
        return d;
    }();
    return *defaults;
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)), queue_("com.qtr.userdefaults") { load(); }

UserDefaults::~UserDefaults() { synchronize(); }

namespace {

// The settings a file holds, or why it holds none (a problem following "the file ").
struct StoredSettings {
    bool missing = false;
    std::optional<nlohmann::json> values;
    std::string problem;
};

StoredSettings readSettings(const fs::path& file) {
    StoredSettings stored;
    auto read = readDataFile(file);
    if (read.status == DataFileRead::Status::missing) {
        stored.missing = true;
        return stored;
    }
    if (read.status == DataFileRead::Status::refused) {
        stored.problem = read.problem;
        return stored;
    }
    try {
        auto parsed = parseDataJSON(read.bytes);
        if (parsed.is_object())
            stored.values = std::move(parsed);
        else
            stored.problem = "is not a JSON object";
    } catch (const DataFileDepthError& e) {
        stored.problem = e.what();
    } catch (const nlohmann::json::exception& e) {
        stored.problem = e.what();
    }
    return stored;
}

// Moves an unreadable file out of the way, for the user to look at; empty when it could not.
fs::path keepAside(const fs::path& file, std::error_code& ec) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path aside = file;
    aside += std::string(".corrupt-") + stamp;
    std::error_code probe;
    for (int n = 1; fs::exists(fs::symlink_status(aside, probe)); ++n) {
        aside = file;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    fs::rename(file, aside, ec);
    return ec ? fs::path() : aside;
}

// The settings as stored: one member a line, each value in its compact form, so the file
// grows with what it holds and not with how deeply a value nests.
std::string settingsText(const nlohmann::json& values) {
    if (values.empty()) return "{}";
    std::string text = "{";
    bool first = true;
    for (auto it = values.begin(); it != values.end(); ++it) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += nlohmann::json(it.key()).dump();
        text += ": ";
        text += it.value().dump();
    }
    text += "\n}";
    return text;
}

}  // namespace

void UserDefaults::load() {
    auto stored = readSettings(file_);
    if (stored.missing) return;
    if (stored.values) {
        values_ = std::move(*stored.values);
        return;
    }
    // Keep the unreadable file for the user; the next save starts a fresh one.
    std::error_code ec;
    const auto aside = keepAside(file_, ec);
    recovered_ = true;
    if (ec) {
        writable_ = false;
        QTR_LOG_ERROR(Logging::defaultLogger(),
                      "User defaults file {} {}; using defaults. It could not be moved aside ({}), so "
                      "changes will not be saved",
                      file_.string(), stored.problem, ec.message());
    } else {
        QTR_LOG_ERROR(Logging::defaultLogger(), "User defaults file {} {}; using defaults. Kept as {}",
                      file_.string(), stored.problem, aside.string());
    }
}

void UserDefaults::registerDefaults(const nlohmann::json& defaults) {
    if (!defaults.is_object()) return;
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return *it;
    return std::nullopt;
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
        dirty_ = true;
    }
    scheduleSave();
    announce(key);
}

void UserDefaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0) return;
        dirty_ = true;
    }
    scheduleSave();
    announce(key);
}

void UserDefaults::announce(const std::string& key) {
    std::shared_ptr<rx::PassthroughSubject<nlohmann::json>> subject;
    {
        std::lock_guard lock(mutex_);
        auto it = subjects_.find(key);
        if (it == subjects_.end()) return;
        subject = it->second;
    }
    subject->send(object(key).value_or(nlohmann::json()));
}

rx::Publisher<nlohmann::json> UserDefaults::publisher(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto& subject = subjects_[key];
    if (!subject) subject = std::make_shared<rx::PassthroughSubject<nlohmann::json>>();
    return subject->publisher();
}

void UserDefaults::scheduleSave() {
    {
        std::lock_guard lock(mutex_);
        if (savePending_) return;
        savePending_ = true;
    }
    queue_.async([this] { save(false); });
}

bool UserDefaults::save(bool evenIfUnchanged) {
    std::string text;
    bool changed = false;
    bool holdsValues = false;
    {
        std::lock_guard lock(mutex_);
        savePending_ = false;
        if (!dirty_ && !evenIfUnchanged) return true;
        if (!writable_) return !dirty_;
        text = settingsText(values_);
        changed = dirty_;
        holdsValues = !values_.empty();
        dirty_ = false;
    }
    // What is there now: another program may have spoiled or removed the file since.
    auto stored = readSettings(file_);
    if (!changed) {
        if (stored.values) return true;  // readable settings: the next start reads them
        std::error_code ec;
        // Nothing to bring back, or the whole folder was removed on purpose.
        if (stored.missing && (!holdsValues || !fs::is_directory(file_.parent_path(), ec))) return true;
    }
    if (!stored.values && !stored.missing) {
        // Kept aside as a start would keep it, never written over.
        std::error_code ec;
        const auto aside = keepAside(file_, ec);
        if (ec) {
            QTR_LOG_ERROR(Logging::defaultLogger(),
                          "User defaults file {} {}. It could not be moved aside ({}), so changes will not be saved",
                          file_.string(), stored.problem, ec.message());
            std::lock_guard lock(mutex_);
            writable_ = false;
            dirty_ = dirty_ || changed;
            return false;
        }
        QTR_LOG_ERROR(Logging::defaultLogger(), "User defaults file {} {}. Kept as {}; the settings in use are written in its place",
                      file_.string(), stored.problem, aside.string());
    }
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // Whole or not at all: a full disk leaves the file as it was.
    const auto problem = writeDataFile(file_, text);
    SaveFailureHandler tell;
    {
        std::lock_guard lock(mutex_);
        if (problem) dirty_ = true;  // keep the change for the next attempt
        // Said once until a save succeeds again.
        if (problem && !failureReported_) tell = saveFailure_;
        failureReported_ = problem.has_value();
    }
    if (problem) {
        QTR_LOG_ERROR(Logging::defaultLogger(), "Could not write user defaults to {}: {}", file_.string(), *problem);
        if (tell) tell("Could not save the settings: Cannot write " + file_.string() + ": " + *problem + " (saving will be retried)");
    }
    return !problem;
}

void UserDefaults::setSaveFailureHandler(SaveFailureHandler handler) {
    std::lock_guard lock(mutex_);
    saveFailure_ = std::move(handler);
}

bool UserDefaults::synchronize() {
    return queue_.sync([this] { return save(true); });
}

}  // namespace qtr
