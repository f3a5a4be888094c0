// A null sink on the test sound server, private to one test (tests run in parallel on one
// server): loaded on construction, unloaded on destruction. Its monitor hears what plays
// into it. Beside it, any other module loaded for one test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace qtr::testing {

// A module of the test sound server loaded for one test (`pactl load-module` with
// `arguments`) on construction, unloaded on destruction.
class PrivateModule {
public:
    explicit PrivateModule(const std::string& arguments) {
        if (FILE* p = ::popen(("pactl load-module " + arguments).c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, p)) module_ = std::string(line, std::strcspn(line, "\n"));
            ::pclose(p);
        }
    }
    ~PrivateModule() {
        if (!module_.empty()) std::system(("pactl unload-module " + module_ + " >/dev/null 2>&1").c_str());
    }
    PrivateModule(const PrivateModule&) = delete;
    PrivateModule& operator=(const PrivateModule&) = delete;

    bool ok() const { return !module_.empty(); }

private:
    std::string module_;
};

class PrivateNullSink {
public:
    PrivateNullSink(const std::string& prefix, int channels)
        : name_(prefix + "_" + std::to_string(::getpid())),
          module_("module-null-sink sink_name=" + name_ + " rate=48000 channels=" + std::to_string(channels)) {}

    bool ok() const { return module_.ok(); }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }

private:
    std::string name_;
    PrivateModule module_;
};

}  // namespace qtr::testing
