// Shared by the utility tests: a temporary HOME with its own XDG folders, and a capture
// of what a category logger writes (the one LogCapture of the tests).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QtrTestPaths.h"

namespace qtr::testing {

class ScopedEnv {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_DIRS inside a fresh
// temporary folder, restored and removed at the end.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qtr-home-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(home() / ".local/share");
        std::filesystem::create_directories(home() / ".config");
        std::filesystem::create_directories(systemShare());
        // The MIME database stays the system's.
        std::error_code ignored;
        std::filesystem::create_directory_symlink("/usr/share/mime", systemShare() / "mime", ignored);
        env_.set("HOME", home().string());
        env_.set("XDG_DATA_HOME", (home() / ".local/share").string());
        env_.set("XDG_CONFIG_HOME", (home() / ".config").string());
        env_.set("XDG_CACHE_HOME", (home() / ".cache").string());
        env_.set("XDG_DATA_DIRS", systemShare().string());
        env_.set("LC_ALL", std::nullopt);
        env_.set("LC_MESSAGES", std::nullopt);
        env_.set("LANG", "C");
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path dataHome() const { return home() / ".local/share"; }
    std::filesystem::path systemShare() const { return root_ / "usr/share"; }
    ScopedEnv& env() { return env_; }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Copies the fixture folder tests/data/<name> to `to`.
    static void copyFixture(const std::string& name, const std::filesystem::path& to) {
        std::filesystem::create_directories(to);
        std::filesystem::copy(std::filesystem::path(QTR_SOURCE_DIR) / "QTRShared2/Extensions/tests/data" / name, to,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::filesystem::path root_;
    ScopedEnv env_;
};

}  // namespace qtr::testing

#include <QApplication>
#include <QUrl>

namespace qtr::testing {
inline QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// One QApplication for the test binary, on the offscreen platform.
inline QApplication& ensureApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qtr-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
}  // namespace qtr::testing
