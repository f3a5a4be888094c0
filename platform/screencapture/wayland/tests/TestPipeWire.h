// A PipeWire daemon of a test's own (in a private runtime folder) and a video producer on
// it that sends, every graph cycle, a frame the test describes, with or without damage and cursor metadata, in
// the format and memory the test chooses: what a compositor's screen-cast stream would send.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtr::testing {

class PrivatePipeWire {
public:
    PrivatePipeWire() {
        char tmpl[] = "/tmp/qtr-pipewire-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        const int watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch, dir_.c_str(), IN_CREATE);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies without its destructors (a checker's report ends the process at
            // once) takes its daemon with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("pipewire", "pipewire", nullptr);
            _exit(127);
        }
        // Waits for the socket to appear (bounded: a daemon that never starts fails the test).
        const std::string wanted = "pipewire-0";
        for (int round = 0; round < 100 && !ready_; ++round) {
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                ready_ = access((dir_ + "/" + wanted).c_str(), F_OK) == 0;
                continue;
            }
            char buf[4096];
            const ssize_t n = read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + at);
                if (e->len && wanted == e->name) ready_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        close(watch);
    }
    ~PrivatePipeWire() {
        kill();
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    bool ready() const { return ready_; }
    const std::string& runtimeDir() const { return dir_; }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // A fresh connection to the daemon, as the portal's OpenPipeWireRemote would give one.
    int connect() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/pipewire-0", dir_.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

struct ProducedFrame {
    std::uint8_t bytes[4] = {0, 0, 0, 255};  // one pixel as it lies in memory in the stream's format
    std::optional<std::vector<spa_rectangle>> damageSizes;  // with damageOrigins, when sent
    std::vector<spa_point> damageOrigins;
    bool cursor = false;  // a 4x4 opaque red pointer (BGRA bitmap) at cursorAt
    bool cyclingDamage = false;  // frame n names only the 8x8 square at ((n % 8) * 8, 0)
    spa_point cursorAt{0, 0};
    // With the crop metadata: the part of the frame it names, painted in cropBytes.
    std::optional<spa_region> crop;
    std::uint8_t cropBytes[4] = {0, 0, 0, 255};
};

struct ProducerOptions {
    std::uint32_t format = SPA_VIDEO_FORMAT_BGRx;
    int width = 64, height = 48;
    bool sharedMemory = true;  // false: offers DMA-BUF only
    bool damageMeta = true;
    bool cursorMeta = true;
    bool cropMeta = false;
};

class TestProducer {
public:
    TestProducer(const PrivatePipeWire& daemon, ProducerOptions options) : options_(options) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-producer", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, daemon.connect(), nullptr, 0);
        if (core_) {
            events_.version = PW_VERSION_STREAM_EVENTS;
            events_.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                auto* self = static_cast<TestProducer*>(data);
                self->state_ = state;
                pw_thread_loop_signal(self->loop_, false);
            };
            events_.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
                if (id == SPA_PARAM_Format && param) static_cast<TestProducer*>(data)->agreed();
            };
            events_.process = [](void* data) { static_cast<TestProducer*>(data)->fill(); };
            registryEvents_.version = PW_VERSION_REGISTRY_EVENTS;
            registryEvents_.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                        const spa_dict* props) {
                auto* self = static_cast<TestProducer*>(data);
                const char* node = props ? spa_dict_lookup(props, PW_KEY_NODE_ID) : nullptr;
                if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0 || !node) return;
                self->ports_.push_back({static_cast<std::uint32_t>(std::strtoul(node, nullptr, 10)), id});
                pw_thread_loop_signal(self->loop_, false);
            };
            // Ids come back into use: a node that went away is forgotten with its ports.
            registryEvents_.global_remove = [](void* data, std::uint32_t id) {
                auto* self = static_cast<TestProducer*>(data);
                std::erase_if(self->ports_, [&](const auto& p) { return p.first == id || p.second == id; });
                self->linked_.erase(id);
            };
            registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
            pw_registry_add_listener(registry_, &registryListener_, &registryEvents_, this);
            stream_ = pw_stream_new(core_, "test-producer",
                                    pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
            pw_stream_add_listener(stream_, &listener_, &events_, this);
            std::uint8_t storage[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
            const spa_pod* params[1] = {enumFormat(b, options_.width, options_.height)};
            pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              PW_STREAM_FLAG_MAP_BUFFERS,
                              params, 1);
            waitLocked([&] { return state_ == PW_STREAM_STATE_PAUSED || state_ == PW_STREAM_STATE_ERROR; });
            node_ = pw_stream_get_node_id(stream_);
        }
        pw_thread_loop_unlock(loop_);
    }
    ~TestProducer() {
        pw_thread_loop_stop(loop_);
        for (auto* link : links_) pw_proxy_destroy(link);
        if (stream_) pw_stream_destroy(stream_);
        if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
    TestProducer(const TestProducer&) = delete;
    TestProducer& operator=(const TestProducer&) = delete;

    std::uint32_t node() const { return node_; }

    // Links this producer to a consumer node (no session manager runs on the test's daemon),
    // once both nodes show their ports.
    void linkTo(std::uint32_t consumer) {
        pw_thread_loop_lock(loop_);
        auto portOf = [&](std::uint32_t node) -> std::optional<std::uint32_t> {
            for (const auto& [n, port] : ports_)
                if (n == node) return port;
            return std::nullopt;
        };
        waitLocked([&] { return portOf(consumer) && portOf(node_); });
        linked_.insert(consumer);
        pw_properties* props = pw_properties_new(nullptr, nullptr);
        pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", node_);
        pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", consumer);
        if (auto p = portOf(node_)) pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", *p);
        if (auto p = portOf(consumer)) pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", *p);
        pw_properties_set(props, PW_KEY_OBJECT_LINGER, "true");
        if (void* link = pw_core_create_object(core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0))
            links_.push_back(static_cast<pw_proxy*>(link));
        pw_properties_free(props);
        pw_thread_loop_unlock(loop_);
    }
    // A node of another client that showed a port and was not linked to yet (bounded wait).
    std::uint32_t newConsumer() {
        pw_thread_loop_lock(loop_);
        std::uint32_t found = SPA_ID_INVALID;
        waitLocked([&] {
            for (const auto& [n, port] : ports_)
                if (n != node_ && !linked_.count(n)) found = n;
            return found != SPA_ID_INVALID;
        });
        pw_thread_loop_unlock(loop_);
        return found;
    }
    // Whether the stream reached streaming within the bound (links made, buffers agreed).
    bool waitStreaming() {
        pw_thread_loop_lock(loop_);
        const bool ok = waitLocked([&] { return state_ == PW_STREAM_STATE_STREAMING; });
        pw_thread_loop_unlock(loop_);
        return ok;
    }
    // What every frame from the next graph cycle on shows (the daemon's own clock drives the
    // graph: a frame each cycle).
    void show(const ProducedFrame& frame) {
        std::lock_guard lock(frameMutex_);
        next_ = frame;
    }
    // A new size: the stream's format is agreed again.
    void resize(int width, int height) {
        pw_thread_loop_lock(loop_);
        {
            std::lock_guard lock(frameMutex_);
            options_.width = width;
            options_.height = height;
        }
        std::uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[1] = {enumFormat(b, width, height)};
        pw_stream_update_params(stream_, params, 1);
        pw_thread_loop_unlock(loop_);
    }

private:
    template <typename Pred>
    bool waitLocked(Pred done) {
        for (int i = 0; i < 10 && !done(); ++i) pw_thread_loop_timed_wait(loop_, 1);
        return done();
    }
    const spa_pod* enumFormat(spa_pod_builder& b, int width, int height) {
        spa_rectangle size = SPA_RECTANGLE(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        spa_fraction rate = SPA_FRACTION(0, 1);
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(options_.format),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    }
    void agreed() {
        std::uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const int stride = options_.width * 4;
        std::vector<const spa_pod*> params;
        params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_Int(4),
            SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * options_.height),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(options_.sharedMemory ? (1 << SPA_DATA_MemFd) : (1 << SPA_DATA_DmaBuf)))));
        params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header)))));
        if (options_.damageMeta)
            params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
                SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region) * 4))));
        if (options_.cursorMeta)
            params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                SPA_PARAM_META_size,
                SPA_POD_Int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 64 * 64 * 4))));
        if (options_.cropMeta)
            params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
                SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region)))));
        pw_stream_update_params(stream_, params.data(), static_cast<std::uint32_t>(params.size()));
    }
    // Called on the loop's thread or straight from PipeWire's data thread, as the stream's
    // consumer is: what it reads is held under a lock of its own.
    void fill() {
        std::lock_guard lock(frameMutex_);
        pw_buffer* b = pw_stream_dequeue_buffer(stream_);
        if (!b) return;
        spa_buffer* buf = b->buffer;
        spa_data& d = buf->datas[0];
        const int stride = options_.width * 4;
        if (!d.data || d.maxsize < static_cast<std::uint32_t>(stride * options_.height)) {
            pw_stream_queue_buffer(stream_, b);
            return;
        }
        {
            auto* p = static_cast<std::uint8_t*>(d.data);
            for (int i = 0; i < options_.width * options_.height; ++i) std::memcpy(p + i * 4, next_.bytes, 4);
            if (next_.crop)
                for (std::uint32_t y = 0; y < next_.crop->size.height; ++y)
                    for (std::uint32_t x = 0; x < next_.crop->size.width; ++x)
                        std::memcpy(p + ((next_.crop->position.y + y) * options_.width + next_.crop->position.x + x) * 4,
                                    next_.cropBytes, 4);
        }
        if (auto* c = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region))))
            c->region = next_.crop ? *next_.crop : SPA_REGION(0, 0, 0, 0);
        d.chunk->offset = 0;
        d.chunk->stride = stride;
        d.chunk->size = static_cast<std::uint32_t>(stride * options_.height);
        if (spa_meta* m = spa_buffer_find_meta(buf, SPA_META_VideoDamage)) {
            auto* regions = static_cast<spa_meta_region*>(m->data);
            const std::size_t room = m->size / sizeof(spa_meta_region);
            std::size_t n = 0;
            if (next_.cyclingDamage && room > 0) {
                regions[n++].region = SPA_REGION(static_cast<int>((produced_ % 8) * 8), 0, 8, 8);
            } else if (next_.damageSizes) {
                for (; n < next_.damageSizes->size() && n < room; ++n)
                    regions[n].region = SPA_REGION(next_.damageOrigins[n].x, next_.damageOrigins[n].y,
                                                   (*next_.damageSizes)[n].width, (*next_.damageSizes)[n].height);
            } else if (room > 0) {
                // No bound sent: the whole frame.
                regions[n++].region = SPA_REGION(0, 0, static_cast<std::uint32_t>(options_.width),
                                                 static_cast<std::uint32_t>(options_.height));
            }
            if (n < room) regions[n].region = SPA_REGION(0, 0, 0, 0);
        }
        if (auto* c = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
            if (!next_.cursor) {
                c->id = 0;
            } else {
                c->id = 1;
                c->flags = 0;
                c->position = next_.cursorAt;
                c->hotspot = SPA_POINT(0, 0);
                c->bitmap_offset = sizeof(spa_meta_cursor);
                auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
                bitmap->format = SPA_VIDEO_FORMAT_BGRA;
                bitmap->size = SPA_RECTANGLE(4, 4);
                bitmap->stride = 16;
                bitmap->offset = sizeof(spa_meta_bitmap);
                auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, std::uint32_t);
                for (int i = 0; i < 16; ++i) pixels[i] = 0xffff0000u;  // opaque red, 0xAARRGGBB
            }
        }
        pw_stream_queue_buffer(stream_, b);
        ++produced_;
    }

public:
    // Frames sent so far.
    std::uint64_t produced() const { return produced_.load(); }

private:
    std::mutex frameMutex_;  // what the frames are made from: next_, the size in options_
    ProducerOptions options_;
    std::atomic<std::uint64_t> produced_{0};
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    pw_registry_events registryEvents_{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ports_;  // node, port
    std::set<std::uint32_t> linked_;
    std::vector<pw_proxy*> links_;  // the links made (they linger in the daemon)
    pw_stream_events events_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    std::uint32_t node_ = SPA_ID_INVALID;
    ProducedFrame next_;
};

}  // namespace qtr::testing
