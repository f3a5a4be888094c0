#include "platform/audiodaemon/PulseControl.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qtr::platform {

struct PulseControl::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    int timeoutMs = 3000;
    bool ready = false;

    // Waits for the operation (the main loop locked by the caller); false on timeout.
    bool wait(pa_operation* op) {
        if (!op) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (std::chrono::steady_clock::now() > deadline) {
                pa_operation_cancel(op);
                pa_operation_unref(op);
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
        pa_operation_unref(op);
        return true;
    }
};

namespace {

struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

std::string prop(pa_proplist* list, const char* key) {
    const char* v = list ? pa_proplist_gets(list, key) : nullptr;
    return v ? v : "";
}

void signalSuccess(pa_context*, int success, void* userdata) {
    auto* pair = static_cast<std::pair<pa_threaded_mainloop*, bool>*>(userdata);
    pair->second = success != 0;
    pa_threaded_mainloop_signal(pair->first, 0);
}

}  // namespace

PulseControl::PulseControl(const std::string& clientName, int timeoutMs) : impl_(std::make_unique<Impl>()) {
    impl_->timeoutMs = timeoutMs;
    impl_->loop = pa_threaded_mainloop_new();
    if (!impl_->loop) {
        error_ = "cannot make a main loop";
        return;
    }
    impl_->context = pa_context_new(pa_threaded_mainloop_get_api(impl_->loop), clientName.c_str());
    pa_context_set_state_callback(
        impl_->context, [](pa_context*, void* userdata) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0); },
        impl_->loop);
    if (pa_threaded_mainloop_start(impl_->loop) < 0) {
        error_ = "cannot start the main loop";
        return;
    }
    Lock lock(impl_->loop);
    if (pa_context_connect(impl_->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        error_ = pa_strerror(pa_context_errno(impl_->context));
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto state = pa_context_get_state(impl_->context);
        if (state == PA_CONTEXT_READY) {
            impl_->ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) {
            error_ = pa_strerror(pa_context_errno(impl_->context));
            break;
        }
        pa_threaded_mainloop_wait(impl_->loop);
    }
}

PulseControl::~PulseControl() {
    if (impl_->loop) pa_threaded_mainloop_stop(impl_->loop);
    if (impl_->context) {
        pa_context_disconnect(impl_->context);
        pa_context_unref(impl_->context);
    }
    if (impl_->loop) pa_threaded_mainloop_free(impl_->loop);
}

bool PulseControl::connected() const {
    if (!impl_->ready) return false;
    Lock lock(impl_->loop);
    return pa_context_get_state(impl_->context) == PA_CONTEXT_READY;
}

std::optional<std::uint32_t> PulseControl::loadModule(const std::string& name, const std::string& arguments) {
    if (!impl_->ready) return std::nullopt;
    Lock lock(impl_->loop);
    struct R {
        pa_threaded_mainloop* loop;
        std::uint32_t index = PA_INVALID_INDEX;
    } r{impl_->loop};
    auto* op = pa_context_load_module(
        impl_->context, name.c_str(), arguments.c_str(),
        [](pa_context*, std::uint32_t idx, void* userdata) {
            auto* r = static_cast<R*>(userdata);
            r->index = idx;
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &r);
    if (!impl_->wait(op) || r.index == PA_INVALID_INDEX) return std::nullopt;
    return r.index;
}

bool PulseControl::unloadModule(std::uint32_t index) {
    if (!impl_->ready) return false;
    Lock lock(impl_->loop);
    std::pair<pa_threaded_mainloop*, bool> r{impl_->loop, false};
    return impl_->wait(pa_context_unload_module(impl_->context, index, &signalSuccess, &r)) && r.second;
}

std::optional<std::string> PulseControl::defaultSink() {
    if (!impl_->ready) return std::nullopt;
    Lock lock(impl_->loop);
    struct R {
        pa_threaded_mainloop* loop;
        std::optional<std::string> name;
    } r{impl_->loop, std::nullopt};
    auto* op = pa_context_get_server_info(
        impl_->context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* r = static_cast<R*>(userdata);
            if (info && info->default_sink_name) r->name = info->default_sink_name;
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &r);
    if (!impl_->wait(op)) return std::nullopt;
    return r.name;
}

bool PulseControl::setDefaultSink(const std::string& name) {
    if (!impl_->ready) return false;
    Lock lock(impl_->loop);
    std::pair<pa_threaded_mainloop*, bool> r{impl_->loop, false};
    return impl_->wait(pa_context_set_default_sink(impl_->context, name.c_str(), &signalSuccess, &r)) && r.second;
}

std::vector<SinkInfo> PulseControl::sinks() {
    if (!impl_->ready) return {};
    Lock lock(impl_->loop);
    struct R {
        pa_threaded_mainloop* loop;
        std::vector<SinkInfo> list;
    } r{impl_->loop, {}};
    auto* op = pa_context_get_sink_info_list(
        impl_->context,
        [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            auto* r = static_cast<R*>(userdata);
            if (eol) {
                pa_threaded_mainloop_signal(r->loop, 0);
                return;
            }
            SinkInfo s;
            s.index = info->index;
            s.name = info->name ? info->name : "";
            s.description = info->description ? info->description : "";
            s.uidProperty = prop(info->proplist, "qtr.uid");
            s.ownerModule = info->owner_module;
            r->list.push_back(std::move(s));
        },
        &r);
    if (!impl_->wait(op)) return {};
    return r.list;
}

std::vector<SinkInputInfo> PulseControl::sinkInputs() {
    if (!impl_->ready) return {};
    auto known = sinks();
    Lock lock(impl_->loop);
    struct R {
        pa_threaded_mainloop* loop;
        std::vector<SinkInputInfo> list;
    } r{impl_->loop, {}};
    auto* op = pa_context_get_sink_input_info_list(
        impl_->context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
            auto* r = static_cast<R*>(userdata);
            if (eol) {
                pa_threaded_mainloop_signal(r->loop, 0);
                return;
            }
            SinkInputInfo s;
            s.index = info->index;
            s.sinkIndex = info->sink;
            s.pid = static_cast<std::int32_t>(std::atoi(prop(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).c_str()));
            s.applicationName = prop(info->proplist, PA_PROP_APPLICATION_NAME);
            s.ownerModule = info->owner_module;
            r->list.push_back(std::move(s));
        },
        &r);
    if (!impl_->wait(op)) return {};
    for (auto& in : r.list)
        for (auto& s : known)
            if (s.index == in.sinkIndex) in.sinkName = s.name;
    return r.list;
}

bool PulseControl::moveSinkInput(std::uint32_t index, const std::string& sinkName) {
    if (!impl_->ready) return false;
    Lock lock(impl_->loop);
    std::pair<pa_threaded_mainloop*, bool> r{impl_->loop, false};
    return impl_->wait(pa_context_move_sink_input_by_name(impl_->context, index, sinkName.c_str(), &signalSuccess, &r)) &&
           r.second;
}

bool PulseControl::setSinkInputVolumePercent(std::uint32_t index, std::uint32_t percent) {
    if (!impl_->ready) return false;
    Lock lock(impl_->loop);
    const auto value = static_cast<pa_volume_t>(PA_VOLUME_NORM * std::min<std::uint32_t>(percent, 100) / 100);
    // The stream's channel count is not known here: stereo first, then mono.
    for (unsigned channels : {2u, 1u}) {
        pa_cvolume volume;
        pa_cvolume_set(&volume, channels, value);
        std::pair<pa_threaded_mainloop*, bool> r{impl_->loop, false};
        if (impl_->wait(pa_context_set_sink_input_volume(impl_->context, index, &volume, &signalSuccess, &r)) && r.second)
            return true;
    }
    return false;
}

std::optional<SinkInfo> findSinkByUID(SoundServerControl& server, const std::string& uid) {
    for (auto& s : server.sinks())
        if (s.uidProperty == uid || s.name == uid) return s;
    return std::nullopt;
}

}  // namespace qtr::platform
