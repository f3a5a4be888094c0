// A null sink on the test sound server, private to one test (tests run in parallel on one
// server): loaded on construction, unloaded on destruction. Its monitor hears what plays
// into it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace qtr::testing {

class PrivateNullSink {
public:
    PrivateNullSink(const std::string& prefix, int channels) : name_(prefix + "_" + std::to_string(::getpid())) {
        const std::string command = "pactl load-module module-null-sink sink_name=" + name_ +
                                    " rate=48000 channels=" + std::to_string(channels);
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, p)) module_ = std::string(line, std::strcspn(line, "\n"));
            ::pclose(p);
        }
    }
    ~PrivateNullSink() {
        if (!module_.empty()) std::system(("pactl unload-module " + module_ + " >/dev/null 2>&1").c_str());
    }
    PrivateNullSink(const PrivateNullSink&) = delete;
    PrivateNullSink& operator=(const PrivateNullSink&) = delete;

    bool ok() const { return !module_.empty(); }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }

private:
    std::string name_, module_;
};

}  // namespace qtr::testing
