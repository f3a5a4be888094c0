#include "platform/player/MoviePlayerCore.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <mutex>
#include <utility>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

namespace qtr::platform {

namespace {
enum PropertyId : std::uint64_t { kTimePos = 1, kDuration, kPause, kEof, kFps, kSeeking };
}

struct MoviePlayerCore::Impl {
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    std::mutex callbackMutex;
    std::function<void()> wakeup;      // guarded by callbackMutex
    std::function<void()> frameReady;  // guarded by callbackMutex
    std::string startError;

    static void onWakeup(void* data) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->callbackMutex);
        if (self->wakeup) self->wakeup();
    }
    static void onUpdate(void* data) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->callbackMutex);
        if (self->frameReady) self->frameReady();
    }

    ~Impl() {
        if (render) mpv_render_context_free(render);
        if (mpv) mpv_terminate_destroy(mpv);
    }
};

MoviePlayerCore::MoviePlayerCore(Output output) : impl_(std::make_unique<Impl>()), output_(output) {
    // libmpv parses numbers in the C locale and refuses to start under another one.
    std::setlocale(LC_NUMERIC, "C");
    impl_->mpv = mpv_create();
    if (!impl_->mpv) {
        impl_->startError = "the movie engine (libmpv) could not start";
        return;
    }
    mpv_handle* m = impl_->mpv;
    mpv_set_option_string(m, "vo", "libmpv");
    mpv_set_option_string(m, "hr-seek", "yes");        // seeks land on the exact frame
    mpv_set_option_string(m, "hr-seek-framedrop", "no");
    mpv_set_option_string(m, "keep-open", "yes");      // stay on the last frame at the end
    mpv_set_option_string(m, "pause", "yes");
    mpv_set_option_string(m, "idle", "yes");
    mpv_set_option_string(m, "terminal", "no");
    mpv_set_option_string(m, "config", "no");          // the user's player settings play no part
    mpv_set_option_string(m, "load-scripts", "no");
    mpv_set_option_string(m, "osc", "no");
    mpv_set_option_string(m, "input-default-bindings", "no");
    mpv_set_option_string(m, "ao", "pulse,");                 // the sound server first, then any other
    mpv_set_option_string(m, "audio-client-name", "Dovovo6");
    if (mpv_initialize(m) < 0) {
        impl_->startError = "the movie engine (libmpv) could not be initialised";
        return;
    }
    mpv_observe_property(m, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m, kEof, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(m, kFps, "container-fps", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m, kSeeking, "seeking", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(m, &Impl::onWakeup, impl_.get());
    if (const char* level = std::getenv("QTR_PLAYER_LOG")) mpv_request_log_messages(m, level);
    if (output_ == Output::openGL) return;  // the render context comes with the caller's GL context

    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&impl_->render, m, params) < 0) {
        impl_->render = nullptr;
        impl_->startError = "the movie engine's picture output could not start";
        return;
    }
    mpv_render_context_set_update_callback(impl_->render, &Impl::onUpdate, impl_.get());
}

MoviePlayerCore::~MoviePlayerCore() {
    if (impl_->mpv) mpv_set_wakeup_callback(impl_->mpv, nullptr, nullptr);
    if (impl_->render) mpv_render_context_set_update_callback(impl_->render, nullptr, nullptr);
}

bool MoviePlayerCore::isUsable() const {
    return impl_->mpv && impl_->startError.empty() && (impl_->render || output_ == Output::openGL);
}

bool MoviePlayerCore::attachOpenGL(GetProcAddress getProcAddress, void* context) {
    if (output_ != Output::openGL || !impl_->mpv || !impl_->startError.empty()) return false;
    if (impl_->render) return true;
    mpv_opengl_init_params gl{getProcAddress, context};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&impl_->render, impl_->mpv, params) < 0) {
        impl_->render = nullptr;
        impl_->startError = "the movie engine could not draw with this OpenGL context";
        state_ = State::failed;
        error_ = impl_->startError;
        return false;
    }
    mpv_render_context_set_update_callback(impl_->render, &Impl::onUpdate, impl_.get());
    if (!pendingLoad_.empty()) load(std::exchange(pendingLoad_, {}));
    return true;
}

void MoviePlayerCore::detachOpenGL() {
    if (output_ != Output::openGL || !impl_->render) return;
    // Without its render context the engine cannot show pictures: stop the file first; the
    // next attach loads it again.
    if (!path_.empty() && state_ != State::failed) {
        pendingLoad_ = path_;
        state_ = State::loading;
    }
    if (impl_->mpv) {
        const char* stop[] = {"stop", nullptr};
        mpv_command(impl_->mpv, stop);
    }
    mpv_render_context_set_update_callback(impl_->render, nullptr, nullptr);
    mpv_render_context_free(impl_->render);
    impl_->render = nullptr;
}

bool MoviePlayerCore::drawOpenGL(int fbo, int width, int height, bool rowsFromBottom) {
    if (output_ != Output::openGL || !impl_->render || width < 1 || height < 1) return false;
    mpv_render_context_update(impl_->render);
    mpv_opengl_fbo target{fbo, width, height, 0};
    int flipY = rowsFromBottom ? 1 : 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    return mpv_render_context_render(impl_->render, params) >= 0 && state_ == State::ready;
}

void MoviePlayerCore::setWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(impl_->callbackMutex);
    impl_->wakeup = std::move(wakeup);
    // Events queued before there was anyone to wake (the first property values) would
    // otherwise wait for the next one.
    if (impl_->wakeup) impl_->wakeup();
}

void MoviePlayerCore::setFrameReady(std::function<void()> frameReady) {
    std::lock_guard lock(impl_->callbackMutex);
    impl_->frameReady = std::move(frameReady);
}

bool MoviePlayerCore::processEvents() {
    if (!isUsable()) {
        if (state_ != State::failed) {
            state_ = State::failed;
            error_ = impl_->startError;
            return true;
        }
        return false;
    }
    bool changed = false;
    while (true) {
        mpv_event* e = mpv_wait_event(impl_->mpv, 0);
        if (e->event_id == MPV_EVENT_NONE) break;
        changed = true;
        switch (e->event_id) {
            case MPV_EVENT_FILE_LOADED:
                state_ = State::ready;
                error_.clear();
                break;
            case MPV_EVENT_END_FILE: {
                auto* end = static_cast<mpv_event_end_file*>(e->data);
                if (end->reason == MPV_END_FILE_REASON_ERROR) {
                    state_ = State::failed;
                    error_ = std::string("cannot play ") + path_ + ": " + mpv_error_string(end->error);
                }
                break;
            }
            case MPV_EVENT_PROPERTY_CHANGE: {
                auto* p = static_cast<mpv_event_property*>(e->data);
                if (p->format == MPV_FORMAT_DOUBLE) {
                    const double v = *static_cast<double*>(p->data);
                    if (e->reply_userdata == kTimePos) position_ = v;
                    if (e->reply_userdata == kDuration) duration_ = v;
                    if (e->reply_userdata == kFps) frameRate_ = v;
                } else if (p->format == MPV_FORMAT_FLAG) {
                    const bool v = *static_cast<int*>(p->data) != 0;
                    if (e->reply_userdata == kPause) paused_ = v;
                    if (e->reply_userdata == kEof) eof_ = v;
                    if (e->reply_userdata == kSeeking) seeking_ = v;
                }
                // The frame shown, from the exact time (the engine's own estimate lags
                // behind seeks while paused).
                frameNumber_ = frameRate_ > 0 ? std::llround(position_ * frameRate_) : 0;
                break;
            }
            case MPV_EVENT_LOG_MESSAGE: {
                auto* m = static_cast<mpv_event_log_message*>(e->data);
                std::fprintf(stderr, "[mpv %s] %s: %s", m->level, m->prefix, m->text);
                break;
            }
            default:
                break;
        }
    }
    return changed;
}

void MoviePlayerCore::load(const std::string& path) {
    path_ = path;
    position_ = duration_ = frameRate_ = 0;
    frameNumber_ = 0;
    eof_ = false;
    if (!isUsable()) {
        state_ = State::failed;
        error_ = impl_->startError;
        return;
    }
    state_ = State::loading;
    error_.clear();
    if (output_ == Output::openGL && !impl_->render) {
        pendingLoad_ = path;
        return;
    }
    const char* cmd[] = {"loadfile", path.c_str(), "replace", nullptr};
    mpv_command(impl_->mpv, cmd);
}

void MoviePlayerCore::play() {
    if (!isUsable()) return;
    if (eof_) seek(0);
    int no = 0;
    mpv_set_property(impl_->mpv, "pause", MPV_FORMAT_FLAG, &no);
    paused_ = false;
}

void MoviePlayerCore::pause() {
    if (!isUsable()) return;
    int yes = 1;
    mpv_set_property(impl_->mpv, "pause", MPV_FORMAT_FLAG, &yes);
    paused_ = true;
}

void MoviePlayerCore::seek(double seconds) {
    if (!isUsable() || !std::isfinite(seconds)) return;
    const std::string target = std::to_string(std::max(0.0, seconds));
    const char* cmd[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    if (mpv_command(impl_->mpv, cmd) >= 0) seeking_ = true;
}

void MoviePlayerCore::step(int direction) {
    if (!isUsable()) return;
    const char* cmd[] = {direction < 0 ? "frame-back-step" : "frame-step", nullptr};
    if (mpv_command(impl_->mpv, cmd) >= 0) seeking_ = true;
}

bool MoviePlayerCore::draw(int width, int height, std::size_t stride, void* pixels) {
    if (output_ != Output::software || !impl_->render || width < 1 || height < 1) return false;
    mpv_render_context_update(impl_->render);
    int size[2] = {width, height};
    char format[] = "bgr0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    return mpv_render_context_render(impl_->render, params) >= 0 && state_ == State::ready;
}

}  // namespace qtr::platform
