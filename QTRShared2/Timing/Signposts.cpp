#include "QTRShared2/Timing/Signposts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {
namespace {

class NoSignposts final : public SignpostSink {
public:
    bool enabled() const override { return false; }
    void event(const char*) override {}
    void begin(const char*, std::uint64_t) override {}
    void end(const char*, std::uint64_t) override {}
};

class TraceEventSink final : public SignpostSink {
public:
    explicit TraceEventSink(std::FILE* file) : file_(file) { std::fputs("[\n", file_); }
    ~TraceEventSink() override { std::fclose(file_); }
    bool enabled() const override { return true; }
    void event(const char* name) override { write(name, "i", 0); }
    void begin(const char* name, std::uint64_t id) override { write(name, "b", id); }
    void end(const char* name, std::uint64_t id) override { write(name, "e", id); }

private:
    void write(const char* name, const char* phase, std::uint64_t id) {
        // Names are literals chosen by our own code; quotes and backslashes are escaped
        // all the same so the file stays valid JSON.
        std::string escaped;
        for (const char* p = name; *p; ++p) {
            if (*p == '"' || *p == '\\') escaped += '\\';
            escaped += *p;
        }
        const std::string line = fmt::format(
            "{{\"name\":\"{}\",\"cat\":\"{}\",\"ph\":\"{}\",\"id\":\"0x{:x}\",\"ts\":{:.3f},\"pid\":{},\"tid\":{}{}}},\n",
            escaped, kSignpostSubsystem, phase, id, static_cast<double>(monotonicNanoseconds()) / 1000.0,
            static_cast<long>(::getpid()), static_cast<long>(::syscall(SYS_gettid)),
            phase[0] == 'i' ? ",\"s\":\"p\"" : "");
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    std::mutex mutex_;
    std::FILE* file_;
};

std::atomic<SignpostSink*> gSink{nullptr};
std::mutex gSinkMutex;
std::vector<std::shared_ptr<SignpostSink>>& keptSinks() {
    static auto* kept = new std::vector<std::shared_ptr<SignpostSink>>;
    return *kept;
}

SignpostSink* initialSink() {
    static NoSignposts* none = new NoSignposts;
    if (const char* path = std::getenv("QTR_SIGNPOST_TRACE"); path && *path) {
        if (auto sink = makeTraceEventSignpostSink(path)) {
            keptSinks().push_back(sink);
            return sink.get();
        }
    }
    return none;
}

std::atomic<std::uint64_t> gNextId{1};

}  // namespace

SignpostSink& signpostSink() {
    SignpostSink* sink = gSink.load(std::memory_order_acquire);
    if (sink) return *sink;
    std::lock_guard lock(gSinkMutex);
    sink = gSink.load(std::memory_order_relaxed);
    if (!sink) {
        sink = initialSink();
        gSink.store(sink, std::memory_order_release);
    }
    return *sink;
}

void setSignpostSink(std::shared_ptr<SignpostSink> sink) {
    std::lock_guard lock(gSinkMutex);
    static NoSignposts* none = new NoSignposts;
    if (sink) keptSinks().push_back(sink);  // in-flight users may still hold the old one
    gSink.store(sink ? sink.get() : none, std::memory_order_release);
}

std::shared_ptr<SignpostSink> makeTraceEventSignpostSink(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        QTR_LOG_ERROR(Logging::defaultLogger(), "Cannot open the signpost trace file {}", path);
        return nullptr;
    }
    return std::make_shared<TraceEventSink>(file);
}

QTR_SignpostID QTR_OSSignposting::makeIdentifier() { return QTR_SignpostID{gNextId.fetch_add(1)}; }

void QTR_OSSignposting::emitEvent(SignpostName name) {
    auto& sink = signpostSink();
    if (sink.enabled()) sink.event(name.text);
}

QTR_SignpostInterval_Actual QTR_SignpostID::beginInterval(SignpostName name) const {
    auto& sink = signpostSink();
    if (sink.enabled()) sink.begin(name.text, id);
    return QTR_SignpostInterval_Actual(id, name.text);
}

void QTR_SignpostInterval_Actual::endInterval() {
    if (!open) return;
    open = false;
    auto& sink = signpostSink();
    if (sink.enabled()) sink.end(name, id_);
}

}  // namespace qtr
