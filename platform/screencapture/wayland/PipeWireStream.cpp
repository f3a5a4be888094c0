#include "platform/screencapture/wayland/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <fcntl.h>
#include <unistd.h>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/screencapture/PixelComposing.h"

namespace qtr::platform {

using Kind = ScreenCaptureError::Kind;

namespace {

constexpr int kMaxDamageRects = 16;
constexpr int kMaxCursorSide = 256;
constexpr std::size_t cursorMetaSize(int w, int h) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + static_cast<std::size_t>(w) * h * 4;
}

// The most frames a second a minimum interval lets through, rounded up (1/31 s: 31), at
// least 1; an interval of 0 keeps every frame: as many as a producer makes (1000).
spa_fraction maximumFramerate(const MediaTime& interval) {
    const double seconds = interval.seconds();
    if (!(seconds > 0)) return SPA_FRACTION(1000, 1);
    const double rate = std::ceil(1.0 / seconds - 1e-9);
    return SPA_FRACTION(static_cast<std::uint32_t>(std::clamp(rate, 1.0, 1000.0)), 1);
}

bool swapsRedBlue(std::uint32_t format) {
    return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}
bool hasAlpha(std::uint32_t format) {
    return format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_RGBA;
}

// One row into BGRA: red and blue swapped for RGB orders, alpha set where the format has none.
void copyRow(const std::uint32_t* in, std::uint32_t* out, int count, bool swap, bool alpha) {
    if (!swap) {
        if (alpha)
            std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
        else
            pixels::copyOpaque(in, out, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = in[i];  // R G B A in memory: 0xAABBGGRR read little-endian
        const std::uint32_t a = alpha ? (p & 0xff000000u) : 0xff000000u;
        out[i] = a | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
    }
}

// The pointer image of a cursor bitmap, as premultiplied 0xAARRGGBB.
bool readCursorBitmap(const spa_meta_bitmap* bitmap, pixels::CursorImage& image) {
    const int w = static_cast<int>(bitmap->size.width), h = static_cast<int>(bitmap->size.height);
    if (w <= 0 || h <= 0 || w > kMaxCursorSide || h > kMaxCursorSide || bitmap->stride < w * 4) return false;
    const std::uint32_t f = bitmap->format;
    if (f != SPA_VIDEO_FORMAT_BGRA && f != SPA_VIDEO_FORMAT_RGBA && f != SPA_VIDEO_FORMAT_BGRx &&
        f != SPA_VIDEO_FORMAT_RGBx)
        return false;
    image.width = w;
    image.height = h;
    image.argb.assign(static_cast<std::size_t>(w) * h, 0);
    const auto* base = reinterpret_cast<const std::uint8_t*>(bitmap) + bitmap->offset;
    for (int y = 0; y < h; ++y)
        copyRow(reinterpret_cast<const std::uint32_t*>(base + static_cast<std::size_t>(y) * bitmap->stride),
                image.argb.data() + static_cast<std::size_t>(y) * w, w, swapsRedBlue(f), hasAlpha(f));
    return true;
}

// The changed area in pixels of the buffer, summed until a frame is delivered.
struct Damage {
    bool whole = true;
    std::vector<pixels::PixelRect> rects;
    void addWhole() {
        whole = true;
        rects.clear();
    }
    void add(const pixels::PixelRect& r) {
        if (whole || r.isEmpty()) return;
        rects.push_back(r);
        if (rects.size() > 64) addWhole();
    }
    void clear() {
        whole = false;
        rects.clear();
    }
};

}  // namespace

struct PipeWireStream::Loop {
    PipeWireStream& owner;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    bool connectAnswered = false;
    bool streamReady = false;  // PipeWire made our node
    bool active = true;        // our node asks the producer for frames (not resting)
    int syncSeq = 0;

    // The frames' state. PipeWire calls the process callback on the loop's thread or, when that
    // thread is busy, straight from its data thread; so the frame state is held under its own
    // lock, never under the loop's.
    std::mutex frameMutex;
    std::uint32_t format = 0;
    int width = 0, height = 0;
    std::atomic<bool> formatAgreed{false};
    std::atomic<bool> ended{false};
    std::shared_ptr<PixelBufferPool> pool;
    int poolWidth = 0, poolHeight = 0;  // the frames' size for the whole stream picture
    pixels::PixelRect lastCrop;         // the part of the stream the previous frame showed
    Damage damage;
    std::int64_t lastFrame = 0;
    pixels::CursorImage cursor;
    bool cursorVisible = false;
    int cursorX = 0, cursorY = 0;
    pixels::PixelRect lastCursorRect;
    std::atomic<int> agreedWidth{0}, agreedHeight{0};

    explicit Loop(PipeWireStream& o) : owner(o) {}

    // Stops the loop thread first: nothing of the stream runs while it is taken apart.
    void teardown() {
        if (loop) pw_thread_loop_stop(loop);
        for (auto& w : links)
            if (w->proxy) pw_proxy_destroy(w->proxy);
        links.clear();
        if (stream) pw_stream_destroy(stream);
        if (registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        if (core) pw_core_disconnect(core);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
        stream = nullptr;
        registry = nullptr;
        core = nullptr;
        context = nullptr;
        loop = nullptr;
    }

    void end(ScreenCaptureError error) {
        if (ended.exchange(true)) return;
        owner.fail(std::move(error));
    }

    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Loop*>(data);
        if (id == PW_ID_CORE && seq == self->syncSeq) {
            self->connectAnswered = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }
    static void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Loop*>(data);
        if (id != PW_ID_CORE) return;
        self->connectAnswered = true;
        pw_thread_loop_signal(self->loop, false);
        // PipeWire gone is no source gone: nothing on the session can cast until it is back.
        if (res == -EPIPE)
            self->end(ScreenCaptureError(Kind::serviceUnavailable, "PipeWire went away"));
        else
            self->end(ScreenCaptureError(Kind::captureFailed, std::string("PipeWire: ") + (message ? message : "")));
    }
    // Before a format is agreed no format fits; after it, the memory the frames come in.
    void negotiationFailed(const char* error) {
        const std::string detail = error ? error : "unknown error";
        end(ScreenCaptureError(Kind::unsupportedFormat,
                               formatAgreed ? "the screen-cast stream offers its frames only in memory this recorder "
                                              "does not read (DMA-BUF), not in shared memory: " + detail
                                            : "the screen-cast stream offers no format this recorder reads (BGRx, "
                                              "BGRA, RGBx or RGBA in shared memory): " + detail));
    }

    // A link into our node that fails (formats or memory not agreed) reaches no stream state:
    // it is watched here.
    struct LinkWatch {
        Loop* owner = nullptr;
        std::uint32_t id = 0;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };
    std::vector<std::unique_ptr<LinkWatch>> links;

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<Loop*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0 || !props || !self->stream) return;
        const char* input = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
        if (!input || std::strtoul(input, nullptr, 10) != pw_stream_get_node_id(self->stream)) return;
        auto watch = std::make_unique<LinkWatch>();
        watch->owner = self;
        watch->id = id;
        watch->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
        if (!watch->proxy) {
            self->links.push_back(std::move(watch));  // its removal still counts
            return;
        }
        static const pw_link_events events = [] {
            pw_link_events e{};
            e.version = PW_VERSION_LINK_EVENTS;
            e.info = [](void* data, const pw_link_info* info) {
                auto* w = static_cast<LinkWatch*>(data);
                if (info->state != PW_LINK_STATE_ERROR) return;
                w->owner->negotiationFailed(info->error);
            };
            return e;
        }();
        pw_proxy_add_object_listener(watch->proxy, &watch->listener, &events, watch.get());
        self->links.push_back(std::move(watch));
    }
    static void onGlobalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<Loop*>(data);
        // A link that failed may be gone before its error state could be read.
        for (const auto& w : self->links)
            if (w->id == id && !self->formatAgreed) self->negotiationFailed("the link was removed before a format was agreed");
        if (id == self->owner.options_.nodeID)
            self->end(ScreenCaptureError(Kind::connectionLost, "the screen-cast stream went away"));
    }
    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<Loop*>(data);
        if (state == PW_STREAM_STATE_ERROR) {
            self->negotiationFailed(error);
        } else if (state == PW_STREAM_STATE_UNCONNECTED && !self->owner.stopRequested_.load()) {
            self->end(ScreenCaptureError(Kind::connectionLost, "the screen-cast stream was disconnected"));
        }
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            self->streamReady = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Loop*>(data);
        if (!param || id != SPA_PARAM_Format) return;
        std::uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        self->agree(info);
    }
    static void onProcess(void* data) { static_cast<Loop*>(data)->process(); }

    void agree(const spa_video_info_raw& info) {
        const int agreedW = static_cast<int>(info.size.width), agreedH = static_cast<int>(info.size.height);
        {
            std::lock_guard lock(frameMutex);
            format = info.format;
            width = agreedW;
            height = agreedH;
            const int outW = owner.options_.width > 0 ? owner.options_.width : width;
            const int outH = owner.options_.height > 0 ? owner.options_.height : height;
            poolWidth = outW;
            poolHeight = outH;
            pool = PixelBufferPool::create(outW, outH, PixelFormat::bgra8,
                                           static_cast<std::size_t>(std::clamp(owner.options_.queueDepth, 1, 8)));
            lastCrop = {0, 0, width, height};
            damage.addWhole();
            lastCursorRect = {};
            formatAgreed = true;
        }
        agreedWidth = agreedW;
        agreedHeight = agreedH;

        // Asked outside the frame lock: PipeWire may wait here for its data thread, which may be
        // waiting for that lock in the process callback.
        std::uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const int stride = agreedW * 4;
        const spa_pod* params[5];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * agreedH), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(static_cast<int>(sizeof(spa_meta_region) * kMaxDamageRects),
                                     static_cast<int>(sizeof(spa_meta_region)),
                                     static_cast<int>(sizeof(spa_meta_region) * kMaxDamageRects))));
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(static_cast<int>(cursorMetaSize(64, 64)), static_cast<int>(cursorMetaSize(1, 1)),
                                     static_cast<int>(cursorMetaSize(kMaxCursorSide, kMaxCursorSide)))));
        params[4] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(stream, params, 5);
    }

    // The pointer the producer sends, kept between frames (a frame may carry none).
    void readCursor(spa_buffer* buffer) {
        auto* meta = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!meta) return;
        if (!spa_meta_cursor_is_valid(meta)) {
            cursorVisible = false;
            return;
        }
        cursorVisible = true;
        cursorX = meta->position.x;
        cursorY = meta->position.y;
        if (meta->bitmap_offset >= sizeof(spa_meta_cursor)) {
            const auto* bitmap = SPA_PTROFF(meta, meta->bitmap_offset, spa_meta_bitmap);
            pixels::CursorImage image;
            if (bitmap->size.width > 0 && readCursorBitmap(bitmap, image)) {
                image.xhot = meta->hotspot.x;
                image.yhot = meta->hotspot.y;
                cursor = std::move(image);
            }
        }
    }

    // The part of the stream's picture a buffer shows: a compositor that keeps one size for a
    // window's stream marks where the window lies in each buffer. The whole picture when the
    // buffer says nothing, or names no part of it.
    pixels::PixelRect readCrop(spa_buffer* buffer) const {
        const pixels::PixelRect whole{0, 0, width, height};
        const auto* meta = static_cast<const spa_meta_region*>(spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (!meta || !spa_meta_region_is_valid(meta)) return whole;
        const pixels::PixelRect crop = pixels::PixelRect{meta->region.position.x, meta->region.position.y,
                                                         static_cast<int>(std::min<std::uint32_t>(meta->region.size.width, 1u << 15)),
                                                         static_cast<int>(std::min<std::uint32_t>(meta->region.size.height, 1u << 15))}
                                           .intersected(whole);
        return crop.isEmpty() ? whole : crop;
    }

    void readDamage(spa_buffer* buffer) {
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
        if (!meta) {
            damage.addWhole();
            return;
        }
        bool any = false;
        spa_meta_region* region;
        spa_meta_for_each(region, meta) {
            if (!spa_meta_region_is_valid(region)) break;
            any = true;
            damage.add({region->region.position.x, region->region.position.y,
                        static_cast<int>(region->region.size.width), static_cast<int>(region->region.size.height)});
        }
        // A producer that sends the metadata but no region (or more than fit) gives no bound.
        if (!any) damage.addWhole();
    }

    void process() {
        std::lock_guard lock(frameMutex);
        pw_buffer* held = pw_stream_dequeue_buffer(stream);
        if (!held) return;
        std::uint64_t produced = 1;
        // Only the newest queued frame matters: older ones go back to the producer at once.
        while (pw_buffer* newer = pw_stream_dequeue_buffer(stream)) {
            readDamage(held->buffer);
            readCursor(held->buffer);
            pw_stream_queue_buffer(stream, held);
            held = newer;
            ++produced;
        }
        {
            std::lock_guard lock(owner.mutex_);
            owner.statistics_.framesProduced += produced;
        }
        take(held->buffer);
        pw_stream_queue_buffer(stream, held);
    }

    void take(spa_buffer* buffer) {
        if (ended || !formatAgreed || buffer->n_datas < 1) return;
        spa_data& d = buffer->datas[0];
        if (d.type == SPA_DATA_DmaBuf) {
            end(ScreenCaptureError(Kind::unsupportedFormat,
                                   "the screen-cast stream sends its frames in GPU memory (DMA-BUF), not in shared memory"));
            return;
        }
        readCursor(buffer);
        auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if ((header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) || !d.data || !d.chunk ||
            (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) || d.chunk->size == 0) {
            // A frame with no picture (a cursor move only, say): its damage still counts.
            if (d.chunk && d.chunk->size == 0) readDamage(buffer);
            return;
        }
        readDamage(buffer);
        const std::int64_t now = hostTimeNanoseconds();
        const std::int64_t interval = owner.options_.minimumFrameInterval.nanoseconds();
        if (owner.paused_.load() || (lastFrame != 0 && now - lastFrame < interval)) return;
        const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
        if (stride < width * 4 ||
            static_cast<std::uint64_t>(d.chunk->offset) + static_cast<std::uint64_t>(stride) * height > d.maxsize) {
            std::lock_guard lock(owner.mutex_);
            owner.statistics_.grabFailures++;
            return;
        }
        // The frames take the crop's share of the size asked for the whole picture; a new
        // crop (the window resized or moved in its stream) changes everything.
        const pixels::PixelRect crop = readCrop(buffer);
        if (crop.x != lastCrop.x || crop.y != lastCrop.y || crop.width != lastCrop.width || crop.height != lastCrop.height) {
            damage.addWhole();
            lastCrop = crop;
        }
        const int wantW = std::max(1, static_cast<int>(std::lround(static_cast<double>(crop.width) * poolWidth / width)));
        const int wantH = std::max(1, static_cast<int>(std::lround(static_cast<double>(crop.height) * poolHeight / height)));
        if (!pool || pool->width() != wantW || pool->height() != wantH)
            pool = PixelBufferPool::create(wantW, wantH, PixelFormat::bgra8,
                                           static_cast<std::size_t>(std::clamp(owner.options_.queueDepth, 1, 8)));
        PixelBufferRef out = pool ? pool->acquire() : nullptr;
        if (!out) {
            std::lock_guard lock(owner.mutex_);
            owner.statistics_.framesDroppedNoBuffer++;
            return;
        }
        const auto* src = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset +
                          static_cast<std::size_t>(crop.y) * stride + static_cast<std::size_t>(crop.x) * 4;
        const bool swap = swapsRedBlue(format), alpha = hasAlpha(format);
        const bool scaled = out->width() != crop.width || out->height() != crop.height;
        if (!scaled) {
            for (int y = 0; y < crop.height; ++y)
                copyRow(reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * stride),
                        reinterpret_cast<std::uint32_t*>(out->data() + static_cast<std::size_t>(y) * out->stride()), crop.width,
                        swap, alpha);
        } else {
            libyuv::ARGBScale(src, stride, crop.width, crop.height, out->data(), static_cast<int>(out->stride()), out->width(),
                              out->height(), libyuv::kFilterBilinear);
            for (int y = 0; y < out->height(); ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(out->data() + static_cast<std::size_t>(y) * out->stride());
                copyRow(row, row, out->width(), swap, alpha);
            }
        }
        const double sx = static_cast<double>(out->width()) / crop.width, sy = static_cast<double>(out->height()) / crop.height;
        pixels::PixelRect cursorRect;
        if (owner.options_.drawsCursor && cursorVisible && !cursor.argb.empty()) {
            const int left = static_cast<int>((cursorX - crop.x - cursor.xhot) * sx),
                      top = static_cast<int>((cursorY - crop.y - cursor.yhot) * sy);
            pixels::drawCursor(*out, cursor, left, top);
            cursorRect = pixels::PixelRect{left, top, cursor.width, cursor.height}.intersected({0, 0, out->width(), out->height()});
        }
        out->setColorSpace(ColorSpace::srgb);
        out->markModified();

        auto sample = std::make_shared<CaptureSample>();
        if (!damage.whole && !scaled) {
            std::vector<pixels::PixelRect> rects = damage.rects;
            for (auto& r : rects) {
                r.x -= crop.x;
                r.y -= crop.y;
            }
            rects.push_back(lastCursorRect);
            rects.push_back(cursorRect);
            for (auto& r : rects) r = r.intersected({0, 0, out->width(), out->height()});
            std::vector<SampleRect> changed;
            for (const auto& r : pixels::disjointUnion(rects))
                if (!r.isEmpty())
                    changed.push_back({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                                       static_cast<double>(r.height)});
            sample->changedRects = std::move(changed);
        }
        damage.clear();
        lastCursorRect = cursorRect;
        lastFrame = now;
        sample->pixels = std::move(out);
        sample->presentationTime = MediaTime::fromHostNanoseconds(now);
        const auto& o = owner.options_;
        const double outW = sample->pixels->width(), outH = sample->pixels->height();
        CaptureRect screen = o.screenRect;
        if (screen.isEmpty()) {
            screen.width = width / o.scale;
            screen.height = height / o.scale;
        }
        if (crop.width != width || crop.height != height) {
            const double kx = screen.width / width, ky = screen.height / height;
            screen = {screen.x + crop.x * kx, screen.y + crop.y * ky, crop.width * kx, crop.height * ky};
        }
        sample->frameInfo[FrameInfoKey::status] = static_cast<std::int64_t>(CaptureFrameStatus::complete);
        sample->frameInfo[FrameInfoKey::contentRect] = SampleRect{0, 0, outW, outH};
        sample->frameInfo[FrameInfoKey::contentScale] = std::min(outW / crop.width, outH / crop.height);
        sample->frameInfo[FrameInfoKey::scaleFactor] = o.scale;
        sample->frameInfo[FrameInfoKey::screenRect] = SampleRect{screen.x, screen.y, screen.width, screen.height};
        sample->frameInfo[FrameInfoKey::boundingRect] = SampleRect{0, 0, outW, outH};
        owner.post(std::move(sample));
    }
};

namespace {
const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = &PipeWireStream::Loop::onCoreDone;
    e.error = &PipeWireStream::Loop::onCoreError;
    return e;
}();
const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &PipeWireStream::Loop::onGlobal;
    e.global_remove = &PipeWireStream::Loop::onGlobalRemove;
    return e;
}();
const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireStream::Loop::onStateChanged;
    e.param_changed = &PipeWireStream::Loop::onParamChanged;
    e.process = &PipeWireStream::Loop::onProcess;
    return e;
}();
}  // namespace

PipeWireStream::PipeWireStream(PipeWireStreamOptions options) : options_(std::move(options)) {}

PipeWireStream::~PipeWireStream() {
    stop();
    if (options_.fd >= 0) close(options_.fd);
}

void PipeWireStream::setSampleHandler(SampleHandler handler) { sampleHandler_ = std::move(handler); }
void PipeWireStream::setStopHandler(StopHandler handler) { stopHandler_ = std::move(handler); }
void PipeWireStream::setPaused(bool paused) { paused_ = paused; }

void PipeWireStream::setResting(bool resting) {
    std::lock_guard lifecycle(lifecycle_);
    resting_ = resting;
    if (!loop_) return;
    pw_thread_loop_lock(loop_->loop);
    applyRestLocked();
    pw_thread_loop_unlock(loop_->loop);
}

// A stream rests only once it has handed over a picture: the layer then has one to show,
// and a window's size is known.
void PipeWireStream::applyRestLocked() {
    const bool active = !(resting_.load() && delivered_.load());
    if (active == loop_->active) return;
    if (active) {
        // What the producer sends first after a rest says nothing of what changed meanwhile:
        // the first frame kept is a whole one.
        std::lock_guard frames(loop_->frameMutex);
        loop_->damage.addWhole();
        loop_->lastFrame = 0;
    }
    pw_stream_set_active(loop_->stream, active);
    loop_->active = active;
}

bool PipeWireStream::daemonReachable() {
    pw_init(nullptr, nullptr);
    pw_loop* loop = pw_loop_new(nullptr);
    if (!loop) return false;
    pw_context* context = pw_context_new(loop, nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    const bool reached = core != nullptr;
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    pw_loop_destroy(loop);
    return reached;
}

StreamStatistics PipeWireStream::statistics() const {
    std::lock_guard lock(mutex_);
    return statistics_;
}

std::pair<int, int> PipeWireStream::size() const {
    if (!loop_) return {0, 0};
    return {loop_->agreedWidth.load(), loop_->agreedHeight.load()};
}

std::uint32_t PipeWireStream::consumerNodeID() const {
    if (!loop_) return SPA_ID_INVALID;
    pw_thread_loop_lock(loop_->loop);
    const std::uint32_t id = loop_->stream ? pw_stream_get_node_id(loop_->stream) : SPA_ID_INVALID;
    pw_thread_loop_unlock(loop_->loop);
    return id;
}

void PipeWireStream::start() {
    std::lock_guard lifecycle(lifecycle_);
    if (running_) return;
    stopLocked();
    if (!options_.minimumFrameInterval.isValid() || options_.minimumFrameInterval.seconds() < 0)
        throw ScreenCaptureError(Kind::invalidConfiguration, "minimum frame interval");
    pw_init(nullptr, nullptr);
    auto loop = std::make_unique<Loop>(*this);
    loop->loop = pw_thread_loop_new("qtr-pipewire", nullptr);
    loop->context = loop->loop ? pw_context_new(pw_thread_loop_get_loop(loop->loop), nullptr, 0) : nullptr;
    if (!loop->context || pw_thread_loop_start(loop->loop) < 0) {
        loop->teardown();
        throw ScreenCaptureError(Kind::serviceUnavailable, "PipeWire could not be set up");
    }
    {
        std::lock_guard lock(mutex_);
        mailbox_.reset();
        failure_.reset();
        statistics_ = {};
        quit_ = false;
    }
    delivered_ = false;
    stopRequested_ = false;
    pw_thread_loop_lock(loop->loop);
    // The remote is ours to keep only while this connection lives: hand PipeWire a copy.
    const int fd = options_.fd >= 0 ? fcntl(options_.fd, F_DUPFD_CLOEXEC, 3) : -1;
    loop->core = options_.fd >= 0 ? (fd >= 0 ? pw_context_connect_fd(loop->context, fd, nullptr, 0) : nullptr)
                                  : pw_context_connect(loop->context, nullptr, 0);
    if (!loop->core) {
        pw_thread_loop_unlock(loop->loop);
        loop->teardown();
        throw ScreenCaptureError(Kind::serviceUnavailable, "PipeWire cannot be reached");
    }
    pw_core_add_listener(loop->core, &loop->coreListener, &kCoreEvents, loop.get());
    loop->registry = pw_core_get_registry(loop->core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(loop->registry, &loop->registryListener, &kRegistryEvents, loop.get());
    loop->stream = pw_stream_new(loop->core, options_.name.c_str(),
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(loop->stream, &loop->streamListener, &kStreamEvents, loop.get());

    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_rectangle defSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction defRate = SPA_FRACTION(60, 1), minRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(1000, 1);
    // The producer is asked for no more frames than are kept: a compositor paces its copies
    // by the max-framerate agreed, where frames beyond it would be made and copied for
    // nothing.
    const spa_fraction wanted = maximumFramerate(options_.minimumFrameInterval);
    spa_fraction leastRate = SPA_FRACTION(1, 1);
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&wanted, &leastRate, &wanted)))};
    const int connected = pw_stream_connect(loop->stream, PW_DIRECTION_INPUT, options_.nodeID,
                                            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                            params, 1);
    // Waits until PipeWire made our node; a round trip tells whether the remote answers at all
    // (a dead descriptor never would).
    loop->syncSeq = pw_core_sync(loop->core, PW_ID_CORE, 0);
    const std::int64_t deadline = hostTimeNanoseconds() + 5'000'000'000;
    while (!((loop->connectAnswered && loop->streamReady) || loop->ended) && hostTimeNanoseconds() < deadline)
        pw_thread_loop_timed_wait(loop->loop, 1);
    const bool answered = loop->connectAnswered && loop->streamReady && !loop->ended;
    pw_thread_loop_unlock(loop->loop);
    if (connected < 0 || !answered) {
        loop->teardown();
        std::optional<ScreenCaptureError> failure;
        {
            std::lock_guard lock(mutex_);
            failure.swap(failure_);
        }
        if (failure && failure->kind() != Kind::connectionLost) throw *failure;
        throw ScreenCaptureError(Kind::serviceUnavailable, "PipeWire did not answer on the screen-cast connection");
    }
    loop_ = std::move(loop);
    running_ = true;
    delivery_ = std::thread([this] { deliver(); });
}

void PipeWireStream::post(std::shared_ptr<CaptureSample> sample) {
    {
        std::lock_guard lock(mutex_);
        if (mailbox_) {
            // The frame not delivered: what changed in it is still a change for the consumer.
            statistics_.framesDroppedNoBuffer++;
            if (!mailbox_->changedRects || !sample->changedRects) {
                sample->changedRects.reset();
            } else {
                std::vector<pixels::PixelRect> rects;
                for (const std::vector<SampleRect>* list : {&*mailbox_->changedRects, &std::as_const(*sample->changedRects)})
                    for (const auto& r : *list)
                        rects.push_back({static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                                         static_cast<int>(r.height)});
                std::vector<SampleRect> merged;
                for (const auto& r : pixels::disjointUnion(rects))
                    merged.push_back({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                                      static_cast<double>(r.height)});
                sample->changedRects = std::move(merged);
            }
        }
        mailbox_ = std::move(sample);
    }
    wake_.notify_one();
}

void PipeWireStream::fail(ScreenCaptureError error) {
    {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(error);
    }
    wake_.notify_one();
}

void PipeWireStream::deliver() {
    deliveryThread_ = std::this_thread::get_id();
    for (;;) {
        CaptureSampleRef sample;
        std::optional<ScreenCaptureError> failure;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || mailbox_ || failure_; });
            if (quit_) break;
            if (mailbox_) {
                sample = std::move(mailbox_);
                mailbox_.reset();
                statistics_.framesDelivered++;
            } else {
                failure = failure_;
            }
        }
        if (sample && sampleHandler_ && !stopRequested_.load()) sampleHandler_(sample);
        if (sample && !delivered_.exchange(true) && resting_.load()) {
            // The loop outlives this thread (stop() joins it first).
            pw_thread_loop_lock(loop_->loop);
            applyRestLocked();
            pw_thread_loop_unlock(loop_->loop);
        }
        if (failure) {
            running_ = false;
            if (!stopRequested_.load() && stopHandler_) stopHandler_(*failure);
            break;
        }
    }
    deliveryThread_ = std::thread::id{};
}

void PipeWireStream::stop() {
    stopRequested_ = true;
    if (std::this_thread::get_id() == deliveryThread_.load()) return;  // from a handler: the owner joins later
    std::lock_guard lifecycle(lifecycle_);
    stopLocked();
}

void PipeWireStream::stopLocked() {
    stopRequested_ = true;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    if (delivery_.joinable()) delivery_.join();
    if (loop_) {
        loop_->teardown();
        loop_.reset();
    }
    running_ = false;
}

}  // namespace qtr::platform
