#include "platform/pulse/PulseAudioHal.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/pulse/HalListenerRegistry.h"
#include "platform/pulse/PulseMirror.h"
#include "platform/clock/HostClock.h"

namespace qtr::platform {

namespace {

uint32_t scopeOf(bool isInput) { return isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput; }

std::string prop(pa_proplist* p, const char* key) {
    const char* v = p ? pa_proplist_gets(p, key) : nullptr;
    return v ? v : "";
}

uint32_t transportOf(pa_proplist* p, const char* driver) {
    std::string api = prop(p, PA_PROP_DEVICE_API), bus = prop(p, PA_PROP_DEVICE_BUS);
    std::string form = prop(p, PA_PROP_DEVICE_FORM_FACTOR), drv = driver ? driver : "";
    if (api == "raop" || drv.find("raop") != std::string::npos || drv.find("tunnel") != std::string::npos)
        return kAudioDeviceTransportTypeAirPlay;
    if (bus == "usb") return kAudioDeviceTransportTypeUSB;
    if (bus == "bluetooth" || api == "bluez") return kAudioDeviceTransportTypeBluetooth;
    if (form == "internal") return kAudioDeviceTransportTypeBuiltIn;
    if (bus == "pci") return kAudioDeviceTransportTypePCI;
    if (drv.find("null") != std::string::npos || drv.find("sine") != std::string::npos ||
        drv.find("virtual") != std::string::npos)
        return kAudioDeviceTransportTypeVirtual;
    return kAudioDeviceTransportTypeUnknown;
}

AudioStreamBasicDescription formatOf(const pa_sample_spec& spec) {
    AudioStreamBasicDescription f;
    f.sampleRate = spec.rate;
    f.formatID = kAudioFormatLinearPCM;
    f.channelsPerFrame = spec.channels;
    f.framesPerPacket = 1;
    switch (spec.format) {
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE:
            f.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
            f.bitsPerChannel = 32;
            break;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
            f.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
            f.bitsPerChannel = 32;
            break;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
            f.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
            f.bitsPerChannel = 24;
            break;
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
            f.formatFlags = kAudioFormatFlagIsSignedInteger;
            f.bitsPerChannel = 24;
            break;
        case PA_SAMPLE_U8:
            f.formatFlags = kAudioFormatFlagIsPacked;
            f.bitsPerChannel = 8;
            break;
        default:
            f.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
            f.bitsPerChannel = 16;
            break;
    }
    if (pa_sample_format_is_be(spec.format) == 1) f.formatFlags |= kAudioFormatFlagIsBigEndian;
    f.bytesPerFrame = uint32_t(pa_frame_size(&spec));
    f.bytesPerPacket = f.bytesPerFrame;
    return f;
}

AudioChannelLabel labelOf(pa_channel_position_t p, unsigned channels) {
    switch (p) {
        case PA_CHANNEL_POSITION_MONO: return channels == 1 ? kAudioChannelLabel_Mono : kAudioChannelLabel_Center;
        case PA_CHANNEL_POSITION_FRONT_LEFT: return kAudioChannelLabel_Left;
        case PA_CHANNEL_POSITION_FRONT_RIGHT: return kAudioChannelLabel_Right;
        case PA_CHANNEL_POSITION_FRONT_CENTER: return kAudioChannelLabel_Center;
        case PA_CHANNEL_POSITION_LFE: return kAudioChannelLabel_LFEScreen;
        case PA_CHANNEL_POSITION_REAR_LEFT: return kAudioChannelLabel_LeftSurround;
        case PA_CHANNEL_POSITION_REAR_RIGHT: return kAudioChannelLabel_RightSurround;
        case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return 7;
        case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return 8;
        case PA_CHANNEL_POSITION_REAR_CENTER: return 9;
        case PA_CHANNEL_POSITION_SIDE_LEFT: return 10;
        case PA_CHANNEL_POSITION_SIDE_RIGHT: return 11;
        case PA_CHANNEL_POSITION_TOP_CENTER: return 12;
        default:
            if (p >= PA_CHANNEL_POSITION_AUX0 && p <= PA_CHANNEL_POSITION_AUX31)
                return kAudioChannelLabel_Discrete_0 + uint32_t(p - PA_CHANNEL_POSITION_AUX0);
            return kAudioChannelLabel_Unknown;
    }
}

float scalarOf(pa_volume_t v) { return std::clamp(float(double(v) / double(PA_VOLUME_NORM)), 0.0f, 1.0f); }
pa_volume_t volumeOf(float scalar) {
    return pa_volume_t(double(std::clamp(scalar, 0.0f, 1.0f)) * double(PA_VOLUME_NORM) + 0.5);
}

uint64_t nowNanoseconds() { return uint64_t(qtr::monotonicNanoseconds()); }

constexpr uint32_t kDefaultIOBufferFrames = 512;
constexpr uint32_t kSourceDeliveryMilliseconds = 50;
constexpr uint32_t kLongestSourceDeliveryMilliseconds = 4000;

}  // namespace

struct PulseAudioHal::Impl {
    Options options;

    // PulseAudio thread side (touched only with the main loop's lock held).
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* reconnectTimer = nullptr;
    int pendingInitial = 0;
    bool everLoaded = false;
    bool stopping = false;
    struct PendingOp {
        bool done = false;
        bool success = false;
        bool abandoned = false;
    };
    struct OpCookie {
        Impl* impl;
        uint64_t id;
    };
    std::map<uint64_t, std::pair<std::shared_ptr<PendingOp>, std::unique_ptr<OpCookie>>> pending;
    uint64_t nextOp = 1;
    std::condition_variable opsChanged;  // used with opsMutex
    std::mutex opsMutex;

    // Mirror.
    mutable std::mutex mirrorMutex;
    std::condition_variable firstAttempt;
    bool attempted = false;
    // While create() waits for the first load; a load that ends after it gave up is news to
    // whoever asked meanwhile (and got no devices).
    bool creatorWaiting = false;
    bool connected = false;
    std::string lastError;
    std::string serverDescription;
    AudioObjectID nextID = 100;
    std::vector<AudioObjectID> order;
    std::map<AudioObjectID, MirroredDevice> devices;
    std::map<AudioObjectID, AudioObjectID> streamOwner;
    std::map<std::pair<bool, uint32_t>, AudioObjectID> byIndex;
    std::string defaultSink, defaultSource;

    // Notification thread.
    std::mutex eventsMutex;
    std::condition_variable eventsReady;
    std::deque<std::pair<AudioObjectID, std::vector<AudioObjectPropertyAddress>>> events;
    bool eventsStop = false;
    std::thread notifier;
    HalListenerRegistry listeners;

    // ---- events ----
    void queue(AudioObjectID object, std::vector<AudioObjectPropertyAddress> changed) {
        {
            std::lock_guard lock(eventsMutex);
            events.emplace_back(object, std::move(changed));
        }
        eventsReady.notify_one();
    }

    void runNotifier() {
        for (;;) {
            std::pair<AudioObjectID, std::vector<AudioObjectPropertyAddress>> next;
            {
                std::unique_lock lock(eventsMutex);
                eventsReady.wait(lock, [&] { return eventsStop || !events.empty(); });
                if (events.empty()) return;
                next = std::move(events.front());
                events.pop_front();
            }
            listeners.deliver(next.first, next.second);
        }
    }

    // ---- mirror updates (PulseAudio thread) ----
    MirroredDevice* findByIndex(bool isInput, uint32_t index) {
        auto it = byIndex.find({isInput, index});
        if (it == byIndex.end()) return nullptr;
        auto d = devices.find(it->second);
        return d == devices.end() ? nullptr : &d->second;
    }

    template <class Info>
    void fill(MirroredDevice& d, const Info* info) {
        d.paIndex = info->index;
        d.name = info->name ? info->name : "";
        d.description = info->description ? info->description : d.name;
        // Our capture sink carries its UID in a property: a sink name cannot hold ':'.
        d.uid = d.isInput ? std::string() : prop(info->proplist, "qtr.uid");
        std::string vendor = prop(info->proplist, PA_PROP_DEVICE_VENDOR_NAME);
        d.manufacturer = !vendor.empty() ? vendor : (info->driver ? info->driver : "PulseAudio");
        d.transport = transportOf(info->proplist, info->driver);
        d.spec = info->sample_spec;
        d.map = info->channel_map;
        d.volume = info->volume;
        d.mute = info->mute != 0;
        d.ports.clear();
        for (uint32_t i = 0; i < info->n_ports; ++i) {
            auto* p = info->ports[i];
            d.ports.push_back({p->name ? p->name : "", p->description ? p->description : (p->name ? p->name : "")});
        }
        d.activePort = info->active_port && info->active_port->name ? info->active_port->name : "";
        d.fixedLatencyUs = 0;
        if constexpr (std::is_same_v<Info, pa_source_info>) {
            if (!(info->flags & PA_SOURCE_DYNAMIC_LATENCY)) d.fixedLatencyUs = info->configured_latency;
        }
    }

    // Applies a sink or source report; queues the changes it makes.
    template <class Info>
    void apply(bool isInput, const Info* info, bool running, bool hidden) {
        std::vector<AudioObjectPropertyAddress> changes;
        bool added = false;
        AudioObjectID id = 0;
        {
            std::lock_guard lock(mirrorMutex);
            MirroredDevice* existing = findByIndex(isInput, info->index);
            if (!existing) {
                MirroredDevice d;
                d.id = nextID++;
                d.streamID = nextID++;
                d.isInput = isInput;
                d.hidden = hidden;
                d.running = running;
                fill(d, info);
                id = d.id;
                streamOwner[d.streamID] = d.id;
                byIndex[{isInput, info->index}] = d.id;
                order.push_back(d.id);
                devices.emplace(d.id, std::move(d));
                added = true;
            } else {
                MirroredDevice before = *existing;
                fill(*existing, info);
                existing->running = running;
                id = existing->id;
                changes = mirrorChanges(before, *existing);
            }
        }
        if (added) {
            if (everLoaded && pendingInitial == 0) queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDevices}});
        } else if (!changes.empty()) {
            queue(id, std::move(changes));
        }
    }

    void removeDevice(bool isInput, uint32_t index) {
        AudioObjectID id = 0;
        {
            std::lock_guard lock(mirrorMutex);
            auto it = byIndex.find({isInput, index});
            if (it == byIndex.end()) return;
            id = it->second;
            byIndex.erase(it);
            streamOwner.erase(devices[id].streamID);
            devices.erase(id);
            std::erase(order, id);
        }
        queue(id, {{kAudioDevicePropertyDeviceIsAlive}});
        queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDevices}});
    }

    void applyServer(const pa_server_info* info) {
        std::string sink = info->default_sink_name ? info->default_sink_name : "";
        std::string source = info->default_source_name ? info->default_source_name : "";
        bool sinkChanged, sourceChanged;
        {
            std::lock_guard lock(mirrorMutex);
            sinkChanged = sink != defaultSink;
            sourceChanged = source != defaultSource;
            defaultSink = sink;
            defaultSource = source;
            serverDescription = std::string(info->server_name ? info->server_name : "server") + " " +
                                (info->server_version ? info->server_version : "") + " on " +
                                (info->host_name ? info->host_name : "");
        }
        if (pendingInitial > 0) return;  // the load's end announces what it must
        if (sinkChanged) {
            queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDefaultOutputDevice},
                                             {kAudioHardwarePropertyDefaultSystemOutputDevice}});
        }
        if (sourceChanged) queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDefaultInputDevice}});
    }

    void initialStepDone() {
        if (pendingInitial <= 0 || --pendingInitial > 0) return;
        bool restarted = everLoaded;
        everLoaded = true;
        bool late = false;
        {
            std::lock_guard lock(mirrorMutex);
            connected = true;
            attempted = true;
            lastError.clear();
            late = !creatorWaiting;
        }
        firstAttempt.notify_all();
        // The first load is the starting state, not a change, while create() still waits for
        // it. One that ends later (a slow or late server) brings the device list and defaults
        // that every caller so far went without. After a lost connection the reload is
        // announced as a restart with a new device list and defaults.
        if (!restarted) {
            if (!late) return;
            QTR_LOG_INFO(Shared2::audio(), "PulseAudio connection made after the start-up wait");
            queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDevices}});
            queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDefaultOutputDevice},
                                             {kAudioHardwarePropertyDefaultSystemOutputDevice},
                                             {kAudioHardwarePropertyDefaultInputDevice}});
            return;
        }
        QTR_LOG_INFO(Shared2::audio(), "PulseAudio connection is back");
        queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyServiceRestarted}});
        queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDevices}});
        queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDefaultOutputDevice},
                                         {kAudioHardwarePropertyDefaultSystemOutputDevice},
                                         {kAudioHardwarePropertyDefaultInputDevice}});
    }

    // ---- PulseAudio callbacks ----
    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol != 0) {
            if (eol > 0 || !info) self->initialStepDone();
            return;
        }
        self->apply(false, info, info->state == PA_SINK_RUNNING, false);
    }
    static void onSinkUpdate(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        if (eol == 0 && info) static_cast<Impl*>(userdata)->apply(false, info, info->state == PA_SINK_RUNNING, false);
    }
    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol != 0) {
            if (eol > 0 || !info) self->initialStepDone();
            return;
        }
        self->apply(true, info, info->state == PA_SOURCE_RUNNING, info->monitor_of_sink != PA_INVALID_INDEX);
    }
    static void onSourceUpdate(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol == 0 && info)
            static_cast<Impl*>(userdata)->apply(true, info, info->state == PA_SOURCE_RUNNING,
                                                info->monitor_of_sink != PA_INVALID_INDEX);
    }
    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (info) self->applyServer(info);
        self->initialStepDone();
    }
    static void onServerUpdate(pa_context*, const pa_server_info* info, void* userdata) {
        if (info) static_cast<Impl*>(userdata)->applyServer(info);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_operation* op = nullptr;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) self->removeDevice(false, index);
            else op = pa_context_get_sink_info_by_index(c, index, onSinkUpdate, self);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) self->removeDevice(true, index);
            else op = pa_context_get_source_info_by_index(c, index, onSourceUpdate, self);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            op = pa_context_get_server_info(c, onServerUpdate, self);
        }
        if (op) pa_operation_unref(op);
    }

    static void onState(pa_context* c, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: {
                self->pendingInitial = 3;
                pa_context_set_subscribe_callback(c, onEvent, self);
                auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                   PA_SUBSCRIPTION_MASK_SERVER);
                if (auto* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
                if (auto* op = pa_context_get_server_info(c, onServerInfo, self)) pa_operation_unref(op);
                if (auto* op = pa_context_get_sink_info_list(c, onSinkInfo, self)) pa_operation_unref(op);
                if (auto* op = pa_context_get_source_info_list(c, onSourceInfo, self)) pa_operation_unref(op);
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                self->connectionLost(pa_strerror(pa_context_errno(c)));
                break;
            default:
                break;
        }
    }

    void connectionLost(const std::string& reason) {
        failPending();
        std::vector<AudioObjectID> gone;
        bool wasConnected;
        {
            std::lock_guard lock(mirrorMutex);
            wasConnected = connected;
            connected = false;
            attempted = true;
            lastError = reason;
            gone = order;
            devices.clear();
            order.clear();
            byIndex.clear();
            streamOwner.clear();
        }
        firstAttempt.notify_all();
        pendingInitial = 0;
        if (wasConnected) QTR_LOG_WARNING(Shared2::audio(), "Lost the PulseAudio connection: {}", reason);
        for (auto id : gone) queue(id, {{kAudioDevicePropertyDeviceIsAlive}});
        if (!gone.empty()) queue(kAudioObjectSystemObject, {{kAudioHardwarePropertyDevices}});
        if (!stopping) scheduleReconnect();
    }

    void scheduleReconnect() {
        if (reconnectTimer) return;
        auto* api = pa_threaded_mainloop_get_api(loop);
        timeval tv{};
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, pa_usec_t(options.reconnectInterval.count()) * PA_USEC_PER_MSEC);
        reconnectTimer = api->time_new(api, &tv, onReconnectTimer, this);
    }

    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        api->time_free(e);
        self->reconnectTimer = nullptr;
        if (!self->stopping) self->connect();
    }

    // Replaces the context with a new one and starts connecting (main loop lock held).
    void connect() {
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        auto* api = pa_threaded_mainloop_get_api(loop);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options.clientName.c_str());
        context = pa_context_new_with_proplist(api, options.clientName.c_str(), props);
        pa_proplist_free(props);
        if (!context) {
            connectionLost("cannot make a PulseAudio context");
            return;
        }
        pa_context_set_state_callback(context, onState, this);
        const char* server = options.server.empty() ? nullptr : options.server.c_str();
        if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            connectionLost(pa_strerror(pa_context_errno(context)));
        }
    }

    // ---- awaited operations ----
    static void onSuccess(pa_context*, int success, void* userdata) {
        auto* cookie = static_cast<OpCookie*>(userdata);
        Impl* self = cookie->impl;
        auto it = self->pending.find(cookie->id);
        if (it == self->pending.end()) return;
        {
            std::lock_guard lock(self->opsMutex);
            it->second.first->done = true;
            it->second.first->success = success != 0;
        }
        self->pending.erase(it);  // frees the cookie; nothing below uses it
        self->opsChanged.notify_all();
    }

    void failPending() {
        {
            std::lock_guard lock(opsMutex);
            for (auto& [id, entry] : pending) {
                entry.first->done = true;
                entry.first->success = false;
            }
        }
        pending.clear();
        opsChanged.notify_all();
    }

    // Sends one request and waits for its answer (not on the PulseAudio thread).
    template <class Send>
    OSStatus await(Send send) {
        if (pa_threaded_mainloop_in_thread(loop)) return kAudioHardwareIllegalOperationError;
        auto op = std::make_shared<PendingOp>();
        pa_threaded_mainloop_lock(loop);
        {
            std::lock_guard lock(mirrorMutex);
            if (!connected) {
                pa_threaded_mainloop_unlock(loop);
                return kAudioHardwareNotRunningError;
            }
        }
        uint64_t id = nextOp++;
        auto cookie = std::make_unique<OpCookie>(OpCookie{this, id});
        OpCookie* raw = cookie.get();
        pending.emplace(id, std::make_pair(op, std::move(cookie)));
        pa_operation* o = send(context, raw);
        if (!o) {
            pending.erase(id);
            pa_threaded_mainloop_unlock(loop);
            return kAudioHardwareUnspecifiedError;
        }
        pa_operation_unref(o);
        pa_threaded_mainloop_unlock(loop);

        std::unique_lock lock(opsMutex);
        if (!opsChanged.wait_for(lock, options.callTimeout, [&] { return op->done; })) {
            op->abandoned = true;
            return kAudioHardwareTimeoutError;
        }
        return op->success ? kAudioHardwareNoError : kAudioHardwareUnspecifiedError;
    }

    // ---- mirror reads ----
    const MirroredDevice* device(AudioObjectID id) const {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : &it->second;
    }
};

#define QTR_PULSE_READ(idExpr)                                   \
    std::lock_guard lock(impl_->mirrorMutex);                    \
    if (!impl_->connected) return kAudioHardwareNotRunningError; \
    const MirroredDevice* d = impl_->device(idExpr);             \
    if (!d) return kAudioHardwareBadObjectError;

PulseAudioHal::PulseAudioHal(const Options& options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

std::shared_ptr<PulseAudioHal> PulseAudioHal::create(const Options& options) {
    std::shared_ptr<PulseAudioHal> hal(new PulseAudioHal(options));
    Impl& impl = *hal->impl_;
    impl.notifier = std::thread([&impl] { impl.runNotifier(); });
    impl.loop = pa_threaded_mainloop_new();
    if (!impl.loop) {
        std::lock_guard lock(impl.mirrorMutex);
        impl.lastError = "cannot make a PulseAudio main loop";
        impl.attempted = true;
        return hal;
    }
    pa_threaded_mainloop_set_name(impl.loop, "qtr-pulse");
    {
        std::lock_guard lock(impl.mirrorMutex);
        impl.creatorWaiting = true;
    }
    pa_threaded_mainloop_lock(impl.loop);
    impl.connect();
    pa_threaded_mainloop_unlock(impl.loop);
    if (pa_threaded_mainloop_start(impl.loop) < 0) {
        std::lock_guard lock(impl.mirrorMutex);
        impl.lastError = "cannot start the PulseAudio main loop";
        impl.attempted = true;
        impl.creatorWaiting = false;
        return hal;
    }
    std::unique_lock lock(impl.mirrorMutex);
    impl.firstAttempt.wait_for(lock, options.connectTimeout, [&] { return impl.attempted; });
    if (!impl.attempted) impl.lastError = "timed out connecting to the PulseAudio server";
    impl.creatorWaiting = false;
    return hal;
}

PulseAudioHal::~PulseAudioHal() {
    if (impl_->loop) {
        pa_threaded_mainloop_lock(impl_->loop);
        impl_->stopping = true;
        if (impl_->reconnectTimer) {
            pa_threaded_mainloop_get_api(impl_->loop)->time_free(impl_->reconnectTimer);
            impl_->reconnectTimer = nullptr;
        }
        if (impl_->context) {
            pa_context_set_state_callback(impl_->context, nullptr, nullptr);
            pa_context_set_subscribe_callback(impl_->context, nullptr, nullptr);
            pa_context_disconnect(impl_->context);
            pa_context_unref(impl_->context);
            impl_->context = nullptr;
        }
        impl_->failPending();
        pa_threaded_mainloop_unlock(impl_->loop);
        pa_threaded_mainloop_stop(impl_->loop);
        pa_threaded_mainloop_free(impl_->loop);
    }
    {
        std::lock_guard lock(impl_->eventsMutex);
        impl_->eventsStop = true;
        impl_->events.clear();
    }
    impl_->eventsReady.notify_all();
    if (impl_->notifier.joinable()) impl_->notifier.join();
}

bool PulseAudioHal::isConnected() const {
    std::lock_guard lock(impl_->mirrorMutex);
    return impl_->connected;
}

std::string PulseAudioHal::lastError() const {
    std::lock_guard lock(impl_->mirrorMutex);
    return impl_->lastError;
}

std::string PulseAudioHal::serverDescription() const {
    std::lock_guard lock(impl_->mirrorMutex);
    return impl_->connected ? impl_->serverDescription : "";
}

OSStatus PulseAudioHal::getDevices(std::vector<AudioObjectID>& out) {
    std::lock_guard lock(impl_->mirrorMutex);
    if (!impl_->connected) return kAudioHardwareNotRunningError;
    out.clear();
    for (auto id : impl_->order) {
        if (!impl_->devices.at(id).hidden) out.push_back(id);
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHal::getDeviceForUID(const std::string& uid, AudioObjectID& out) {
    std::lock_guard lock(impl_->mirrorMutex);
    if (!impl_->connected) return kAudioHardwareNotRunningError;
    out = 0;
    // A sink and a source may share a name in principle; the sink (output) wins.
    for (auto id : impl_->order) {
        const auto& d = impl_->devices.at(id);
        const bool matches = (d.uid.empty() ? d.name : d.uid) == uid || d.name == uid;
        if (matches && (out == 0 || !d.isInput)) out = id;
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHal::getDefaultDevice(bool isInput, bool, AudioObjectID& out) {
    std::lock_guard lock(impl_->mirrorMutex);
    if (!impl_->connected) return kAudioHardwareNotRunningError;
    out = 0;
    const std::string& name = isInput ? impl_->defaultSource : impl_->defaultSink;
    for (auto id : impl_->order) {
        const auto& d = impl_->devices.at(id);
        if (d.isInput == isInput && d.name == name) out = id;
    }
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHal::setDefaultDevice(bool isInput, bool, AudioObjectID device) {
    std::string name;
    bool deviceIsInput;
    {
        QTR_PULSE_READ(device);
        name = d->name;
        deviceIsInput = d->isInput;
    }
    if (deviceIsInput != isInput) return kAudioHardwareIllegalOperationError;
    return impl_->await([&](pa_context* c, void* cookie) {
        return isInput ? pa_context_set_default_source(c, name.c_str(), Impl::onSuccess, cookie)
                       : pa_context_set_default_sink(c, name.c_str(), Impl::onSuccess, cookie);
    });
}

OSStatus PulseAudioHal::getName(AudioObjectID object, std::string& out) {
    QTR_PULSE_READ(object);
    out = d->description;
    return 0;
}

OSStatus PulseAudioHal::getManufacturer(AudioObjectID object, std::string& out) {
    QTR_PULSE_READ(object);
    out = d->manufacturer;
    return 0;
}

OSStatus PulseAudioHal::getDeviceUID(AudioObjectID device, std::string& out) {
    QTR_PULSE_READ(device);
    out = d->uid.empty() ? d->name : d->uid;
    return 0;
}

OSStatus PulseAudioHal::getIsAlive(AudioObjectID device, bool& out) {
    std::lock_guard lock(impl_->mirrorMutex);
    if (!impl_->connected) return kAudioHardwareNotRunningError;
    out = impl_->device(device) != nullptr;
    return 0;
}

OSStatus PulseAudioHal::getIsRunning(AudioObjectID device, bool& out) {
    QTR_PULSE_READ(device);
    out = d->running;
    return 0;
}

OSStatus PulseAudioHal::getTransportType(AudioObjectID device, uint32_t& out) {
    QTR_PULSE_READ(device);
    out = d->transport;
    return 0;
}

OSStatus PulseAudioHal::getNominalSampleRate(AudioObjectID device, double& out) {
    QTR_PULSE_READ(device);
    out = d->spec.rate;
    return 0;
}

OSStatus PulseAudioHal::setNominalSampleRate(AudioObjectID device, double rate) {
    // Clients cannot set a PulseAudio device's rate; the current rate is accepted.
    QTR_PULSE_READ(device);
    return rate == double(d->spec.rate) ? kAudioHardwareNoError : kAudioHardwareUnsupportedOperationError;
}

OSStatus PulseAudioHal::getIOBufferSize(AudioObjectID device, uint32_t& frames) {
    // PulseAudio clients choose their own buffer; ours ask for slices of this size.
    QTR_PULSE_READ(device);
    (void)d;
    frames = kDefaultIOBufferFrames;
    return 0;
}

OSStatus PulseAudioHal::getMaximumVariableIOBufferSize(AudioObjectID device, uint32_t&) {
    QTR_PULSE_READ(device);
    (void)d;
    return kAudioHardwareUnknownPropertyError;  // no variable buffer sizes
}

OSStatus PulseAudioHal::getSafetyOffset(AudioObjectID device, bool, uint32_t& frames) {
    QTR_PULSE_READ(device);
    // A source hands its recorders blocks of the server's choosing, not our slices: a
    // sink's monitor, for one, delivers a whole processing block (about 46 ms) at once.
    // Readers of captured audio stay that much further behind; outputs need nothing extra.
    frames = d->isInput ? d->spec.rate * kSourceDeliveryMilliseconds / 1000 : 0;
    return 0;
}

OSStatus PulseAudioHal::getInputDeliveryFrames(AudioObjectID device, uint32_t& frames) {
    QTR_PULSE_READ(device);
    // A source of fixed latency delivers blocks of that latency (up to a bound).
    const uint64_t us = d->isInput ? std::min<uint64_t>(d->fixedLatencyUs, kLongestSourceDeliveryMilliseconds * 1000) : 0;
    frames = uint32_t(uint64_t(d->spec.rate) * us / 1'000'000);
    return 0;
}

OSStatus PulseAudioHal::getStreams(AudioObjectID device, bool isInput, std::vector<AudioObjectID>& out) {
    QTR_PULSE_READ(device);
    out.clear();
    if (d->isInput == isInput) out.push_back(d->streamID);
    return 0;
}

OSStatus PulseAudioHal::getCurrentTime(AudioObjectID device, AudioTimeStamp& out) {
    QTR_PULSE_READ(device);
    if (!d->running) return kAudioHardwareNotRunningError;
    // The device clock is taken as the host clock; the sample time counts at the nominal rate.
    out.hostTime = nowNanoseconds();
    out.sampleTime = double(out.hostTime) * double(d->spec.rate) / 1e9;
    out.rateScalar = 1.0;
    out.flags |= kAudioTimeStampHostTimeValid;
    return 0;
}

OSStatus PulseAudioHal::getPreferredChannelLayout(AudioObjectID device, bool isInput, uint32_t& layoutTag,
                                                  std::vector<AudioChannelDescription>& out) {
    QTR_PULSE_READ(device);
    if (d->isInput != isInput) return kAudioHardwareUnknownPropertyError;
    layoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    out.clear();
    for (unsigned i = 0; i < d->map.channels; ++i) {
        AudioChannelDescription desc;
        desc.mChannelLabel = labelOf(d->map.map[i], d->map.channels);
        out.push_back(desc);
    }
    return 0;
}

OSStatus PulseAudioHal::getStreamVirtualFormat(AudioObjectID stream, AudioStreamBasicDescription& out) {
    std::lock_guard lock(impl_->mirrorMutex);
    if (!impl_->connected) return kAudioHardwareNotRunningError;
    auto it = impl_->streamOwner.find(stream);
    if (it == impl_->streamOwner.end()) return kAudioHardwareBadStreamError;
    out = formatOf(impl_->devices.at(it->second).spec);
    return 0;
}

OSStatus PulseAudioHal::getStreamAvailableVirtualFormats(AudioObjectID stream,
                                                         std::vector<AudioStreamRangedDescription>& out) {
    AudioStreamBasicDescription current;
    if (auto s = getStreamVirtualFormat(stream, current)) return s;
    out = {{current, {current.sampleRate, current.sampleRate}}};
    return 0;
}

OSStatus PulseAudioHal::getControlInfo(AudioObjectID device, HalControl control, uint32_t scope, uint32_t element,
                                       bool& exists, bool& settable) {
    QTR_PULSE_READ(device);
    exists = settable = false;
    if (scope != scopeOf(d->isInput)) return 0;
    switch (control) {
        case HalControl::volume: exists = element <= d->volume.channels; break;
        case HalControl::mute: exists = element == 0; break;
        case HalControl::dataSource: exists = element == 0 && !d->ports.empty(); break;
    }
    settable = exists;
    return 0;
}

OSStatus PulseAudioHal::getVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float& out) {
    QTR_PULSE_READ(device);
    if (scope != scopeOf(d->isInput) || element > d->volume.channels) return kAudioHardwareUnknownPropertyError;
    out = element == 0 ? scalarOf(pa_cvolume_max(&d->volume)) : scalarOf(d->volume.values[element - 1]);
    return 0;
}

OSStatus PulseAudioHal::setVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float value) {
    pa_cvolume cv;
    bool isInput;
    uint32_t index;
    {
        QTR_PULSE_READ(device);
        if (scope != scopeOf(d->isInput) || element > d->volume.channels) return kAudioHardwareUnknownPropertyError;
        cv = d->volume;
        isInput = d->isInput;
        index = d->paIndex;
    }
    if (element == 0) {
        // Keeps the balance between channels unless every channel is silent.
        if (pa_cvolume_max(&cv) == PA_VOLUME_MUTED) pa_cvolume_set(&cv, cv.channels, volumeOf(value));
        else pa_cvolume_scale(&cv, volumeOf(value));
    } else {
        cv.values[element - 1] = volumeOf(value);
    }
    return impl_->await([&](pa_context* c, void* cookie) {
        return isInput ? pa_context_set_source_volume_by_index(c, index, &cv, Impl::onSuccess, cookie)
                       : pa_context_set_sink_volume_by_index(c, index, &cv, Impl::onSuccess, cookie);
    });
}

OSStatus PulseAudioHal::getMute(AudioObjectID device, uint32_t scope, uint32_t element, bool& out) {
    QTR_PULSE_READ(device);
    if (scope != scopeOf(d->isInput) || element != 0) return kAudioHardwareUnknownPropertyError;
    out = d->mute;
    return 0;
}

OSStatus PulseAudioHal::setMute(AudioObjectID device, uint32_t scope, uint32_t element, bool value) {
    bool isInput;
    uint32_t index;
    {
        QTR_PULSE_READ(device);
        if (scope != scopeOf(d->isInput) || element != 0) return kAudioHardwareUnknownPropertyError;
        isInput = d->isInput;
        index = d->paIndex;
    }
    return impl_->await([&](pa_context* c, void* cookie) {
        return isInput ? pa_context_set_source_mute_by_index(c, index, value, Impl::onSuccess, cookie)
                       : pa_context_set_sink_mute_by_index(c, index, value, Impl::onSuccess, cookie);
    });
}

// Data sources are the device's ports; a port's ID is its position + 1.
OSStatus PulseAudioHal::getCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t& sourceID) {
    QTR_PULSE_READ(device);
    if (scope != scopeOf(d->isInput) || d->ports.empty()) return kAudioHardwareUnknownPropertyError;
    sourceID = 0;
    for (size_t i = 0; i < d->ports.size(); ++i) {
        if (d->ports[i].name == d->activePort) sourceID = uint32_t(i + 1);
    }
    return 0;
}

OSStatus PulseAudioHal::getAvailableDataSources(AudioObjectID device, uint32_t scope, std::vector<uint32_t>& out) {
    QTR_PULSE_READ(device);
    out.clear();
    if (scope != scopeOf(d->isInput)) return 0;
    for (size_t i = 0; i < d->ports.size(); ++i) out.push_back(uint32_t(i + 1));
    return 0;
}

OSStatus PulseAudioHal::getDataSourceName(AudioObjectID device, uint32_t scope, uint32_t sourceID, std::string& out) {
    QTR_PULSE_READ(device);
    if (scope != scopeOf(d->isInput) || sourceID == 0 || sourceID > d->ports.size())
        return kAudioHardwareUnknownPropertyError;
    out = d->ports[sourceID - 1].description;
    return 0;
}

OSStatus PulseAudioHal::setCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t sourceID) {
    bool isInput;
    uint32_t index;
    std::string port;
    {
        QTR_PULSE_READ(device);
        if (scope != scopeOf(d->isInput) || sourceID == 0 || sourceID > d->ports.size())
            return kAudioHardwareIllegalOperationError;
        isInput = d->isInput;
        index = d->paIndex;
        port = d->ports[sourceID - 1].name;
    }
    return impl_->await([&](pa_context* c, void* cookie) {
        return isInput ? pa_context_set_source_port_by_index(c, index, port.c_str(), Impl::onSuccess, cookie)
                       : pa_context_set_sink_port_by_index(c, index, port.c_str(), Impl::onSuccess, cookie);
    });
}

OSStatus PulseAudioHal::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            ListenerFn fn, ListenerToken& token) {
    // Listeners may be added for devices that are gone: they simply never hear anything.
    token = impl_->listeners.add(object, address, std::move(fn));
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHal::removePropertyListener(ListenerToken token) {
    return impl_->listeners.remove(token) ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

#undef QTR_PULSE_READ

}  // namespace qtr::platform
