#include "platform/screencapture/ApplicationAudio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/media/MediaTime.h"
#include "platform/screencapture/SoundServerLoop.h"

namespace qtr::platform {

std::string ApplicationAudioSelection::description() const {
    std::ostringstream out;
    if (allProcesses) {
        out << "all processes";
    } else {
        out << "processes [";
        bool first = true;
        for (auto pid : processIDs) out << (std::exchange(first, false) ? "" : ", ") << pid;
        out << "]";
    }
    if (!excludedProcessIDs.empty()) {
        out << " except [";
        bool first = true;
        for (auto pid : excludedProcessIDs) out << (std::exchange(first, false) ? "" : ", ") << pid;
        out << "]";
    }
    return out.str();
}

std::int32_t parentProcessID(std::int32_t pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses; the last ')' ends it.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    std::int32_t parent = 0;
    rest >> state >> parent;
    return rest ? parent : 0;
}

bool selectionIncludes(const ApplicationAudioSelection& selection, std::int32_t pid,
                       const std::function<std::int32_t(std::int32_t)>& parentOf) {
    if (pid <= 0) return selection.allProcesses;
    // Walk up the ancestry: the nearest excluded or selected process decides.
    std::int32_t current = pid;
    for (int depth = 0; depth < 64 && current > 0; ++depth) {
        if (selection.excludedProcessIDs.count(current)) return false;
        if (selection.processIDs.count(current)) return true;
        if (current == 1) break;
        current = parentOf(current);
    }
    return selection.allProcesses;
}

void MonitorMixer::push(std::uint32_t key, const float* samples, std::size_t frames) {
    auto it = queues_.find(key);
    if (it == queues_.end()) return;
    const std::size_t count = frames * static_cast<std::size_t>(channels_);
    if (samples)
        it->second.insert(it->second.end(), samples, samples + count);
    else
        it->second.insert(it->second.end(), count, 0.0f);
}

std::size_t MonitorMixer::queuedFrames(std::uint32_t key) const {
    auto it = queues_.find(key);
    return it == queues_.end() ? 0 : it->second.size() / static_cast<std::size_t>(channels_);
}

std::vector<float> MonitorMixer::pull() {
    if (queues_.empty()) return {};
    const auto ch = static_cast<std::size_t>(channels_);
    std::size_t least = SIZE_MAX, most = 0;
    for (const auto& [key, q] : queues_) {
        least = std::min(least, q.size() / ch);
        most = std::max(most, q.size() / ch);
    }
    const std::size_t frames = most > maxLag_ ? std::max(least, most - maxLag_) : least;
    if (frames == 0) return {};
    std::vector<float> out(frames * ch, 0.0f);
    for (auto& [key, q] : queues_) {
        const std::size_t available = std::min(q.size(), frames * ch);
        for (std::size_t i = 0; i < available; ++i) out[i] += q[i];
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(available));
    }
    for (auto& v : out) v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

// All members are touched with the main loop's lock held (or on its thread).
struct ApplicationAudioCapture::Impl {
    ApplicationAudioCapture* owner = nullptr;
    std::string server;
    SampleHandler handler;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    ApplicationAudioSelection selection;
    struct Monitor {
        pa_stream* stream = nullptr;
        std::uint32_t sink = PA_INVALID_INDEX;
        // When the frame after the last one read is heard, on the host clock (ns), from the
        // stream's latency at that read; 0 until the server has sent its timing.
        std::int64_t nextHeardNs = 0;
    };
    std::map<std::uint32_t, Monitor> monitors;  // by sink-input index
    std::vector<pa_stream*> finished;           // disconnected, freed outside their callbacks
    MonitorMixer mixer{kChannels, kSampleRate / 10};
    bool ready = false;
    bool failed = false;
    // Once connected, a lost server is asked for again every kReconnectInterval.
    bool everReady = false;
    pa_time_event* reconnectTimer = nullptr;
    static constexpr pa_usec_t kReconnectInterval = 250 * PA_USEC_PER_MSEC;

    struct SinkQuery {
        Impl* impl;
        std::uint32_t input;
        std::string application;  // the name the input's application gives the server
    };

    static void contextState(pa_context* c, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                self->ready = self->everReady = true;
                pa_context_set_subscribe_callback(c, &Impl::subscribed, self);
                if (auto* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                    pa_operation_unref(op);
                self->rescan();
                pa_threaded_mainloop_signal(self->loop, 0);
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                if (self->everReady) {
                    // The server went away (a restart): its streams are gone with it; the
                    // capture keeps running and connects again, taking the selection's
                    // streams as they come back.
                    self->ready = false;
                    self->dropAllMonitors();
                    self->scheduleReconnect();
                    break;
                }
                self->failed = true;
                self->owner->running_.store(false);
                pa_threaded_mainloop_signal(self->loop, 0);
                break;
            default: break;
        }
    }

    void dropAllMonitors() {
        for (auto& [input, monitor] : monitors) retire(monitor.stream);
        monitors.clear();
        mixer = MonitorMixer(kChannels, kSampleRate / 10);
    }

    void scheduleReconnect() {
        if (reconnectTimer) return;
        auto* api = pa_threaded_mainloop_get_api(loop);
        timeval tv{};
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, kReconnectInterval);
        reconnectTimer = api->time_new(api, &tv, &Impl::onReconnectTimer, this);
    }

    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        api->time_free(e);
        self->reconnectTimer = nullptr;
        self->freeFinished();
        if (!self->connectContext()) self->scheduleReconnect();
    }

    // Replaces the context with a new one that starts connecting (on the loop's thread or
    // with its lock held); false when it could not even start.
    bool connectContext() {
        releaseContext();
        // A volume control lists our streams under our name, each by the application it hears.
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Dovovo6");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Dovovo6", props);
        pa_proplist_free(props);
        if (!context) return false;
        pa_context_set_state_callback(context, &Impl::contextState, this);
        return pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    void releaseContext() { soundserver::releaseContext(context); }

    void rescan() {
        pa_operation* op = pa_context_get_sink_input_info_list(context, &Impl::inputInfo, this);
        if (op) pa_operation_unref(op);
    }

    static void subscribed(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->dropMonitor(index);
            return;
        }
        pa_operation* op = pa_context_get_sink_input_info(c, index, &Impl::inputInfo, self);
        if (op) pa_operation_unref(op);
    }

    static void inputInfo(pa_context* c, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol != 0 || !info) return;
        std::int32_t pid = 0;
        if (const char* text = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
            char* end = nullptr;
            long value = std::strtol(text, &end, 10);
            if (end != text && value > 0 && value < INT32_MAX) pid = static_cast<std::int32_t>(value);
        }
        const bool wanted = selectionIncludes(self->selection, pid);
        auto it = self->monitors.find(info->index);
        if (!wanted) {
            if (it != self->monitors.end()) self->dropMonitor(info->index);
            return;
        }
        if (it != self->monitors.end() && it->second.sink == info->sink) return;
        if (it != self->monitors.end()) self->dropMonitor(info->index);  // moved to another sink
        // The monitor source of the input's sink is where its sound can be read alone.
        const char* application = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
        auto* query = new SinkQuery{self, info->index, application ? application : ""};
        pa_operation* op = pa_context_get_sink_info_by_index(c, info->sink, &Impl::sinkInfo, query);
        if (op)
            pa_operation_unref(op);
        else
            delete query;
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* query = static_cast<SinkQuery*>(userdata);
        if (eol != 0) {
            delete query;  // the list ends after the one entry (or with none)
            return;
        }
        if (info) query->impl->addMonitor(query->input, info->index, info->monitor_source_name, query->application);
    }

    void addMonitor(std::uint32_t input, std::uint32_t sink, const char* monitorSource, const std::string& application) {
        if (monitors.count(input)) return;
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
        const std::string name = application.empty() ? std::string("Application sound") : "Sound of " + application;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, name.c_str());
        pa_stream* stream = pa_stream_new_with_proplist(context, name.c_str(), &spec, nullptr, props);
        pa_proplist_free(props);
        if (!stream) return;
        pa_stream_set_monitor_stream(stream, input);
        pa_stream_set_read_callback(stream, &Impl::readable, this);
        pa_stream_set_state_callback(stream, &Impl::streamState, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(kSampleRate / 100 * kChannels * sizeof(float));  // 10 ms
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                          PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(stream, monitorSource, &attr, flags) < 0) {
            pa_stream_unref(stream);
            return;
        }
        monitors[input] = Monitor{stream, sink};
        mixer.addStream(input);
    }

    void dropMonitor(std::uint32_t input) {
        auto it = monitors.find(input);
        if (it == monitors.end()) return;
        retire(it->second.stream);
        monitors.erase(it);
        mixer.removeStream(input);
        deliver(PA_INVALID_INDEX);  // the others need not wait for it any more
    }

    void retire(pa_stream* stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) == PA_STREAM_READY || pa_stream_get_state(stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream);
        finished.push_back(stream);
    }

    static void streamState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const auto state = pa_stream_get_state(stream);
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
        for (auto& [input, monitor] : self->monitors) {
            if (monitor.stream != stream) continue;
            self->dropMonitor(input);
            break;
        }
    }

    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        std::uint32_t input = PA_INVALID_INDEX;
        Monitor* from = nullptr;
        for (auto& [index, monitor] : self->monitors)
            if (monitor.stream == stream) input = index, from = &monitor;
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0) break;
            if (bytes == 0) break;
            const std::size_t frames = bytes / (kChannels * sizeof(float));
            // A hole (no data, a length) counts as silence.
            if (input != PA_INVALID_INDEX) self->mixer.push(input, static_cast<const float*>(data), frames);
            pa_stream_drop(stream);
        }
        // A monitor's frames reach it when the sink mixes them, ahead of their playing by
        // the sink's latency: the stream's latency is then negative, and the frames are
        // timed when they are heard, as a microphone's are when they were captured.
        pa_usec_t usec = 0;
        int negative = 0;
        if (from && pa_stream_get_latency(stream, &usec, &negative) == 0) {
            const auto latencyNs = static_cast<std::int64_t>(usec) * 1000;
            from->nextHeardNs = static_cast<std::int64_t>(hostTimeNanoseconds()) + (negative ? latencyNs : -latencyNs);
        }
        self->deliver(input);
    }

    // Hands out what the monitors have in common, timed from the monitor that delivered
    // last (`input`, PA_INVALID_INDEX for none): the first frame handed out is the first of
    // its queue.
    void deliver(std::uint32_t input) {
        const auto it = monitors.find(input);
        const std::int64_t nextHeard = it != monitors.end() ? it->second.nextHeardNs : 0;
        const auto queued = static_cast<std::int64_t>(nextHeard != 0 ? mixer.queuedFrames(input) : 0);
        auto mixed = mixer.pull();
        if (mixed.empty()) return;
        const auto frames = static_cast<std::int64_t>(mixed.size() / kChannels);
        const std::int64_t heardAt = nextHeard != 0 ? nextHeard - queued * 1'000'000'000 / kSampleRate
                                                    : hostTimeNanoseconds() - frames * 1'000'000'000 / kSampleRate;
        const auto buffer = AudioSampleBuffer::fromInterleaved(mixed.data(), frames, kChannels, kSampleRate,
                                                               MediaTime::fromHostNanoseconds(heardAt));
        owner->framesDelivered_.fetch_add(static_cast<std::uint64_t>(frames));
        if (handler) handler(buffer);
    }

    void freeFinished() {
        for (auto* stream : finished) pa_stream_unref(stream);
        finished.clear();
    }

    void teardown() {
        if (!loop) return;
        pa_threaded_mainloop_stop(loop);
        if (reconnectTimer) {
            pa_threaded_mainloop_get_api(loop)->time_free(reconnectTimer);
            reconnectTimer = nullptr;
        }
        dropAllMonitors();
        freeFinished();
        releaseContext();
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        ready = failed = everReady = false;
    }
};

ApplicationAudioCapture::ApplicationAudioCapture(std::string server) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->server = std::move(server);
}

ApplicationAudioCapture::~ApplicationAudioCapture() { stop(); }

void ApplicationAudioCapture::setSampleHandler(SampleHandler handler) { impl_->handler = std::move(handler); }

void ApplicationAudioCapture::start(const ApplicationAudioSelection& selection) {
    if (running_.load()) {
        setSelection(selection);
        return;
    }
    Impl& d = *impl_;
    d.teardown();
    d.selection = selection;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) throw std::runtime_error("Cannot create the sound server main loop");
    pa_threaded_mainloop_set_name(d.loop, "app-sound");
    if (!d.connectContext()) {
        const std::string why = d.context ? pa_strerror(pa_context_errno(d.context)) : "cannot create a context";
        d.teardown();
        throw std::runtime_error("No sound server: " + why);
    }
    soundserver::startAndWaitForContext(
        d.loop, d.ready, d.failed, [&d] { d.teardown(); }, "No sound server: the connection failed",
        [this] { running_.store(true); });
}

void ApplicationAudioCapture::setSelection(const ApplicationAudioSelection& selection) {
    Impl& d = *impl_;
    if (!d.loop) {
        d.selection = selection;
        return;
    }
    pa_threaded_mainloop_lock(d.loop);
    d.freeFinished();
    if (!(d.selection == selection)) {
        d.selection = selection;
        if (d.ready && !d.failed) d.rescan();
    }
    pa_threaded_mainloop_unlock(d.loop);
}

void ApplicationAudioCapture::stop() {
    running_.store(false);
    impl_->teardown();
}

std::vector<std::uint32_t> ApplicationAudioCapture::monitoredStreams() const {
    Impl& d = *impl_;
    std::vector<std::uint32_t> out;
    if (!d.loop) return out;
    pa_threaded_mainloop_lock(d.loop);
    for (const auto& [input, monitor] : d.monitors) out.push_back(input);
    pa_threaded_mainloop_unlock(d.loop);
    return out;
}

}  // namespace qtr::platform
