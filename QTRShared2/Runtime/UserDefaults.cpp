#include "QTRShared2/Runtime/UserDefaults.h"

#include <QSaveFile>
#include <QString>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace fs = std::filesystem;

fs::path UserDefaults::standardFilePath() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".config";
    } else {
        base = fs::temp_directory_path();
    }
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

void UserDefaults::load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string problem;
    if (!in.good() && !in.eof()) {
        problem = "cannot be read";
    } else {
        try {
            auto parsed = nlohmann::json::parse(buffer.str());
            if (parsed.is_object()) {
                values_ = std::move(parsed);
                return;
            }
            problem = "is not a JSON object";
        } catch (const nlohmann::json::exception& e) {
            problem = e.what();
        }
    }
    // Keep the unreadable file for the user; the next save starts a fresh one.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path aside = file_;
    aside += std::string(".corrupt-") + stamp;
    for (int n = 1; fs::exists(aside, ec); ++n) {
        aside = file_;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    fs::rename(file_, aside, ec);
    recovered_ = true;
    if (ec) {
        writable_ = false;
        QTR_LOG_ERROR(Logging::defaultLogger(),
                      "User defaults file {} {}; using defaults. It could not be moved aside ({}), so "
                      "changes will not be saved",
                      file_.string(), problem, ec.message());
    } else {
        QTR_LOG_ERROR(Logging::defaultLogger(), "User defaults file {} {}; using defaults. Kept as {}",
                      file_.string(), problem, aside.string());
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
    queue_.async([this] { save(); });
}

bool UserDefaults::save() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        savePending_ = false;
        if (!dirty_) return true;
        if (!writable_) return false;
        text = values_.dump(2);
        dirty_ = false;
    }
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    QSaveFile out(QString::fromStdString(file_.string()));
    bool ok = out.open(QIODevice::WriteOnly);
    ok = ok && out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    ok = ok && out.commit();
    if (!ok) {
        QTR_LOG_ERROR(Logging::defaultLogger(), "Could not write user defaults to {}: {}", file_.string(),
                      out.errorString().toStdString());
        std::lock_guard lock(mutex_);
        dirty_ = true;  // keep the change for the next attempt
    }
    return ok;
}

bool UserDefaults::synchronize() {
    return queue_.sync([this] { return save(); });
}

}  // namespace qtr
