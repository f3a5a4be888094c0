// The OpenGL backend: OpenGL 3.3 core through EGL (a hardware device, or Mesa's
// surfaceless platform) on a render thread that owns the context.
//
// Tuned after measurements on Mesa's software rasteriser: textures are allocated once with
// the unsized RGBA format and BGRA data (Mesa then stores BGRA natively, so uploads and the
// readback run at memcpy speed), rectangles are 4-vertex fans, a full-canvas bottom layer
// is uploaded straight into the render target, and the software rasteriser runs few threads.
// On a hardware GPU the recording's road reads its frames back one frame late (renderLate):
// each frame goes into one of a ring of pixel-pack buffers with a fence, and is copied into
// its target while the next frame is drawn, so the render never waits for the GPU to finish
// (on a software rasteriser that ring is only an extra copy: it reads back at once there).
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/gpu/CompositorBackends.h"
#include "platform/gpu/DrawList.h"
#include "platform/gpu/MetalCapabilities.h"

namespace qtr::platform {

namespace {

LoggerPtr logger() { return Logging::loggerWithID("rendering"); }

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool isSoftwareRenderer(const std::string& name) {
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
           name.find("swrast") != std::string::npos;
}

struct DeviceChoice {
    EGLDeviceEXT device = EGL_NO_DEVICE_EXT;
    bool software = true;
    std::string name;
};

// The EGL devices a display can be made on (up to 16); none when EGL cannot list them.
std::vector<EGLDeviceEXT> eglDevices() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(client, "EGL_EXT_device_enumeration") && !hasExtension(client, "EGL_EXT_device_base")) return {};
    if (!hasExtension(client, "EGL_EXT_platform_device")) return {};
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(16, devices, &count) || count <= 0) return {};
    return std::vector<EGLDeviceEXT>(devices, devices + count);
}

// The first hardware EGL device, else the first software one.
std::optional<DeviceChoice> chooseDevice() {
    const auto devices = eglDevices();
    std::optional<DeviceChoice> software;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const char* ext = eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS);
        DeviceChoice choice{devices[i], hasExtension(ext, "EGL_MESA_device_software"), {}};
        if (hasExtension(ext, "EGL_EXT_device_drm_render_node")) {
            if (const char* node = eglQueryDeviceStringEXT(devices[i], EGL_DRM_RENDER_NODE_FILE_EXT)) choice.name = node;
        }
        if (choice.name.empty()) choice.name = choice.software ? "software device" : "device";
        if (!choice.software) return choice;
        if (!software) software = choice;
    }
    return software;
}

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
uniform vec2 uCanvas;
void main() { gl_Position = vec4(aPos / uCanvas * 2.0 - 1.0, 0.0, 1.0); }
)";

// Sampling follows the CPU backend: pixel centres, bilinear between texel centres, texels
// outside the allowed rectangle read as clear, nearest for integer placements.
const char* kFragmentShader = R"(#version 330 core
uniform int uSrcKind;        // 0 colour, 1 image, 2 group surface at the same pixel
uniform vec4 uColor;
uniform sampler2D uSrc;
uniform mat3 uSrcInv;
uniform ivec4 uSrcCrop;      // x0, y0, x1, y1
uniform bool uSrcLinear;
uniform bool uSrcPad;        // repeat the crop's edge texels instead of reading clear
uniform int uMaskKind;       // 0 none, 1 coverage, 2 group surface alpha
uniform sampler2D uMask;
uniform mat3 uMaskInv;
uniform ivec2 uMaskSize;
uniform bool uMaskLinear;
uniform float uAlpha;
out vec4 fragColor;

vec4 srcTexel(ivec2 t) {
    if (uSrcPad) return texelFetch(uSrc, clamp(t, uSrcCrop.xy, uSrcCrop.zw - 1), 0);
    if (t.x < uSrcCrop.x || t.y < uSrcCrop.y || t.x >= uSrcCrop.z || t.y >= uSrcCrop.w) return vec4(0.0);
    return texelFetch(uSrc, t, 0);
}
float maskTexel(ivec2 t) {
    if (t.x < 0 || t.y < 0 || t.x >= uMaskSize.x || t.y >= uMaskSize.y) return 0.0;
    return texelFetch(uMask, t, 0).r;
}
vec4 sampleSrc(vec2 p) {
    if (!uSrcLinear) return srcTexel(ivec2(floor(p)));
    vec2 q = p - 0.5;
    ivec2 i = ivec2(floor(q));
    vec2 f = q - floor(q);
    return mix(mix(srcTexel(i), srcTexel(i + ivec2(1, 0)), f.x),
               mix(srcTexel(i + ivec2(0, 1)), srcTexel(i + ivec2(1, 1)), f.x), f.y);
}
float sampleMask(vec2 p) {
    if (!uMaskLinear) return maskTexel(ivec2(floor(p)));
    vec2 q = p - 0.5;
    ivec2 i = ivec2(floor(q));
    vec2 f = q - floor(q);
    return mix(mix(maskTexel(i), maskTexel(i + ivec2(1, 0)), f.x),
               mix(maskTexel(i + ivec2(0, 1)), maskTexel(i + ivec2(1, 1)), f.x), f.y);
}
void main() {
    vec2 p = gl_FragCoord.xy;
    vec4 c;
    if (uSrcKind == 0) c = uColor;
    else if (uSrcKind == 1) c = sampleSrc((uSrcInv * vec3(p, 1.0)).xy);
    else c = texelFetch(uSrc, ivec2(p), 0);
    float m = 1.0;
    if (uMaskKind == 1) m = sampleMask((uMaskInv * vec3(p, 1.0)).xy);
    else if (uMaskKind == 2) m = texelFetch(uMask, ivec2(p), 0).a;
    fragColor = c * (m * uAlpha);
}
)";

// The common case, every placement an integer translation: plain texture reads with
// coordinates interpolated from the vertices, which software rasterisers run fastest.
// Compiled in the variants image, colour with coverage, image with coverage.
const char* kFastVertexShader = R"(
layout(location = 0) in vec2 aPos;
uniform vec2 uCanvas;
uniform vec2 uSrcOffset;
uniform vec2 uMaskOffset;
uniform vec2 uSrcScale;
uniform vec2 uMaskScale;
out vec2 vSrc;
out vec2 vMask;
void main() {
    vSrc = (aPos - uSrcOffset) * uSrcScale;
    vMask = (aPos - uMaskOffset) * uMaskScale;
    gl_Position = vec4(aPos / uCanvas * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kFastFragmentShader = R"(
in vec2 vSrc;
in vec2 vMask;
uniform vec4 uColor;
uniform sampler2D uSrc;
uniform sampler2D uMask;
uniform float uAlpha;
out vec4 fragColor;
void main() {
#ifdef IMAGE
    vec4 c = texture(uSrc, vSrc);
#else
    vec4 c = uColor;
#endif
#ifdef MASK
    c *= texture(uMask, vMask).r;
#endif
    fragColor = c * uAlpha;
}
)";

// Runs jobs on one thread that owns the GL context.
class RenderThread {
public:
    RenderThread() : thread_([this] { loop(); }) {}
    ~RenderThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    template <typename F>
    auto run(F&& f) -> decltype(f()) {
        using R = decltype(f());
        std::packaged_task<R()> task(std::forward<F>(f));
        auto result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.emplace_back([&task] { task(); });
        }
        cv_.notify_all();
        return result.get();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool quit_ = false;
    std::thread thread_;
};

struct Surface {
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

class GLCompositor final : public Compositor {
public:
    GLCompositor(const CompositorOptions& options) : Compositor(options.width, options.height), options_(options) {}

    ~GLCompositor() override {
        thread_.run([this] { teardown(); });
    }

    // Makes the context and the resources on the render thread.
    std::optional<std::pair<CompositorError, std::string>> start() {
        return thread_.run([this] { return setup(); });
    }

    CompositorBackend backend() const override { return CompositorBackend::gl; }
    std::string description() const override { return "OpenGL " + renderer_; }
    void flush() override {
        thread_.run([this] {
            if (contextOk_) glFinish();
        });
    }
    CompositorStats stats() const override {
        std::lock_guard<std::mutex> lock(renderMutex_);
        return stats_;
    }

    RenderedFrame renderFrame(const LayerSnapshot& scene, const PixelBufferRef& target) override {
        if (!targetFits(target)) return {};
        std::lock_guard<std::mutex> lock(renderMutex_);
        DrawList list = compiler_.compile(scene, width(), height());
        FrameChange change = changes_.next(list);
        if (list.passThrough) {
            ++stats_.frames;
            ++stats_.passThroughs;
            return {list.passThrough, std::move(change)};
        }
        const bool drawn = thread_.run([&] { return execute(list, *target, -1); });
        if (!drawn) return {};
        ++stats_.frames;
        return {target, std::move(change)};
    }

    // Fixed once the context exists (start() has returned).
    bool readsBackLate() const override {
        return options_.lateReadBack == CompositorOptions::LateReadBack::always || !software_;
    }

    std::optional<LateFrame> renderLate(const LayerSnapshot& scene, const PixelBufferRef& target,
                                        std::uint64_t tag) override {
        if (!readsBackLate()) return Compositor::renderLate(scene, target, tag);
        std::lock_guard<std::mutex> lock(renderMutex_);
        Pending begun;
        begun.target = target;
        begun.tag = tag;
        std::optional<DrawList> list;
        if (targetFits(target)) {
            list = compiler_.compile(scene, width(), height());
            begun.change = changes_.next(*list);
            if (list->passThrough) {
                // Complete already; it waits its turn behind the frame still in the ring.
                ++stats_.frames;
                ++stats_.passThroughs;
                begun.complete = list->passThrough;
                list.reset();
            }
        }
        // One trip to the render thread: begin this frame, then finish the one before.
        std::optional<LateFrame> out = thread_.run([&]() -> std::optional<LateFrame> {
            if (list) {
                const int pack = nextPack_;
                if (execute(*list, *target, pack)) {
                    begun.pack = pack;
                    begun.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                    nextPack_ = (nextPack_ + 1) % kPackRing;
                }
            }
            std::optional<LateFrame> previous;
            if (pending_) previous = completeLate(*pending_);
            pending_ = begun;
            return previous;
        });
        if (begun.pack >= 0) ++stats_.frames;
        return out;
    }

    std::optional<LateFrame> finishLate() override {
        std::lock_guard<std::mutex> lock(renderMutex_);
        return thread_.run([&]() -> std::optional<LateFrame> {
            if (!pending_) return std::nullopt;
            auto frame = completeLate(*pending_);
            pending_.reset();
            return frame;
        });
    }

private:
    std::optional<std::pair<CompositorError, std::string>> setup() {
        using Failure = std::pair<CompositorError, std::string>;
        if (options_.pretendEGLMissing || !epoxy_has_egl()) return Failure{CompositorError::eglUnavailable, "libEGL not found"};
        auto device = chooseDevice();
        if (device && device->software && options_.softwareGLThreads >= 0)
            setenv("LP_NUM_THREADS", std::to_string(options_.softwareGLThreads).c_str(), 0);
        if (device) display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device->device, nullptr);
        if (display_ == EGL_NO_DISPLAY &&
            hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
            if (options_.softwareGLThreads >= 0)
                setenv("LP_NUM_THREADS", std::to_string(options_.softwareGLThreads).c_str(), 0);
            display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
        if (display_ == EGL_NO_DISPLAY) return Failure{CompositorError::eglUnavailable, "no EGL device or surfaceless platform"};
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display_, &major, &minor)) {
            display_ = EGL_NO_DISPLAY;
            return Failure{CompositorError::eglUnavailable, "eglInitialize failed"};
        }
        if (!eglBindAPI(EGL_OPENGL_API)) return Failure{CompositorError::glContextFailed, "no desktop OpenGL API"};
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!epoxy_has_egl_extension(display_, "EGL_KHR_no_config_context")) {
            const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            EGLint n = 0;
            if (!eglChooseConfig(display_, want, &config, 1, &n) || n < 1)
                return Failure{CompositorError::glContextFailed, "no EGL config"};
        }
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, attribs);
        if (context_ == EGL_NO_CONTEXT) return Failure{CompositorError::glContextFailed, "eglCreateContext failed"};
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
            return Failure{CompositorError::glContextFailed, "eglMakeCurrent without a surface failed"};
        if (const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer_ = r;
        software_ = isSoftwareRenderer(renderer_);

        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (width() > maxSize || height() > maxSize)
            return Failure{CompositorError::invalidSize, fmt::format("{}x{} is above GL_MAX_TEXTURE_SIZE {}", width(), height(), maxSize)};
        if (!buildProgram()) return Failure{CompositorError::glSetupFailed, "shader program"};
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 8, nullptr, GL_DYNAMIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        target_ = makeSurface();
        if (!target_.framebuffer) return Failure{CompositorError::glSetupFailed, "render target"};
        glGenBuffers(kPackRing, packs_);
        for (GLuint pack : packs_) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
            glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(width()) * height() * 4, nullptr, GL_STREAM_READ);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        useProgram(program_);
        glUniform2f(uniform("uCanvas"), static_cast<float>(width()), static_cast<float>(height()));
        glUniform1i(uniform("uSrc"), 0);
        glUniform1i(uniform("uMask"), 1);
        glViewport(0, 0, width(), height());
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (glGetError() != GL_NO_ERROR) return Failure{CompositorError::glSetupFailed, "GL error during set-up"};
        contextOk_ = true;
        return std::nullopt;
    }

    void teardown() {
        if (contextOk_) {
            for (auto& [id, t] : images_) glDeleteTextures(1, &t.texture);
            for (auto& [id, t] : masks_) glDeleteTextures(1, &t.texture);
            for (auto* s : allSurfaces()) {
                glDeleteFramebuffers(1, &s->framebuffer);
                glDeleteTextures(1, &s->texture);
            }
            if (pending_ && pending_->fence) glDeleteSync(pending_->fence);
            glDeleteBuffers(kPackRing, packs_);
            glDeleteBuffers(1, &vbo_);
            glDeleteVertexArrays(1, &vao_);
            glDeleteProgram(program_);
            for (GLuint p : fast_)
                if (p) glDeleteProgram(p);
        }
        if (display_ != EGL_NO_DISPLAY) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
            // The display stays initialised: EGL hands every compositor the same display for
            // a device, and terminating it here would pull it from under the others.
            eglReleaseThread();
        }
    }

    std::vector<Surface*> allSurfaces() {
        std::vector<Surface*> all{&target_};
        for (auto& g : groups_) all.push_back(&g);
        return all;
    }

    GLint uniform(const char* name) {
        auto& table = uniforms_[current_];
        auto it = table.find(name);
        if (it != table.end()) return it->second;
        return table[name] = glGetUniformLocation(current_, name);
    }

    void useProgram(GLuint program) {
        if (current_ == program) return;
        glUseProgram(program);
        current_ = program;
    }

    static GLuint compileShader(GLenum type, const std::string& source) {
        GLuint shader = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            QTR_LOG_ERROR(logger(), "Shader compile failed: {}", std::string(log));
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    static GLuint linkProgram(const std::string& vertex, const std::string& fragment) {
        GLuint vs = compileShader(GL_VERTEX_SHADER, vertex);
        GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragment);
        if (!vs || !fs) return 0;
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    bool buildProgram() {
        program_ = linkProgram(kVertexShader, kFragmentShader);
        if (!program_) return false;
        for (int variant = 1; variant < 4; ++variant) {
            std::string defines = "#version 330 core\n";
            if (variant & 1) defines += "#define IMAGE\n";
            if (variant & 2) defines += "#define MASK\n";
            fast_[variant] = linkProgram(defines + kFastVertexShader, defines + kFastFragmentShader);
            if (!fast_[variant]) return false;
            glUseProgram(fast_[variant]);
            glUniform2f(glGetUniformLocation(fast_[variant], "uCanvas"), static_cast<float>(width()), static_cast<float>(height()));
            glUniform1i(glGetUniformLocation(fast_[variant], "uSrc"), 0);
            glUniform1i(glGetUniformLocation(fast_[variant], "uMask"), 1);
        }
        return true;
    }

    // BGRA storage, allocated once: the unsized internal format with BGRA data.
    static void allocateBGRA(GLuint texture, int w, int h, const void* data) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    Surface makeSurface() {
        Surface s;
        glGenTextures(1, &s.texture);
        allocateBGRA(s.texture, width(), height(), nullptr);
        glGenFramebuffers(1, &s.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glDeleteFramebuffers(1, &s.framebuffer);
            glDeleteTextures(1, &s.texture);
            return {};
        }
        return s;
    }

    struct CachedTexture {
        GLuint texture = 0;
        int width = 0, height = 0;
        std::uint64_t generation = 0;
        std::uint64_t lastFrame = 0;
    };

    static void setUnpack(std::size_t stride, int bytesPerPixel) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / static_cast<std::size_t>(bytesPerPixel)));
    }

    // The image's texture, uploaded only when its identity or generation is new.
    GLuint imageTexture(const SourceImage& image) {
        auto& t = images_[image.identity];
        const PixelBuffer& px = *image.pixels;
        const bool fresh = t.texture == 0 || t.width != px.width() || t.height != px.height();
        if (t.texture == 0) glGenTextures(1, &t.texture);
        t.lastFrame = frame_;
        if (!fresh && t.generation == image.generation) return t.texture;
        setUnpack(px.stride(), 4);
        if (fresh) {
            allocateBGRA(t.texture, px.width(), px.height(), px.data());
        } else {
            glBindTexture(GL_TEXTURE_2D, t.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, px.width(), px.height(), GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        }
        t.width = px.width();
        t.height = px.height();
        t.generation = image.generation;
        ++stats_.uploads;
        return t.texture;
    }

    GLuint maskTexture(const CoverageMask& mask) {
        auto& t = masks_[mask.identity];
        t.lastFrame = frame_;
        if (t.texture) return t.texture;
        glGenTextures(1, &t.texture);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        setUnpack(static_cast<std::size_t>(mask.stride), 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, mask.width, mask.height, 0, GL_RED, GL_UNSIGNED_BYTE, mask.alpha.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        t.width = mask.width;
        t.height = mask.height;
        return t.texture;
    }

    void evictUnused() {
        auto sweep = [this](auto& cache, std::uint64_t keepFrames) {
            for (auto it = cache.begin(); it != cache.end();) {
                if (frame_ - it->second.lastFrame > keepFrames) {
                    glDeleteTextures(1, &it->second.texture);
                    it = cache.erase(it);
                } else {
                    ++it;
                }
            }
        };
        sweep(images_, 3);
        sweep(masks_, 30);
    }

    static void setMatrix(GLint location, const AffineTransform& t) {
        const float m[9] = {static_cast<float>(t.a), static_cast<float>(t.b), 0, static_cast<float>(t.c),
                            static_cast<float>(t.d), 0, static_cast<float>(t.tx), static_cast<float>(t.ty), 1};
        glUniformMatrix3fv(location, 1, GL_FALSE, m);
    }

    void drawRect(const IntRect& r) {
        const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
        const float x1 = static_cast<float>(r.right()), y1 = static_cast<float>(r.bottom());
        const float v[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }

    void setMask(const CoverageMaskRef& mask, bool aligned, const AffineTransform& toDevice) {
        if (!mask) {
            glUniform1i(uniform("uMaskKind"), 0);
            return;
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, maskTexture(*mask));
        glUniform1i(uniform("uMaskKind"), 1);
        setMatrix(uniform("uMaskInv"), toDevice.inverted());
        glUniform2i(uniform("uMaskSize"), mask->width, mask->height);
        glUniform1i(uniform("uMaskLinear"), aligned ? 0 : 1);
    }

    void drawOp(const DrawOp& op) {
        // A plain colour without coverage stays on the general program: Mesa's software
        // rasteriser dropped such draws from the uniform-only variant.
        const bool plainColour = op.solid && !op.mask;
        if (!plainColour && (op.solid || op.imageAligned) && (!op.mask || op.maskAligned)) {
            const int variant = (op.solid ? 0 : 1) | (op.mask ? 2 : 0);
            useProgram(fast_[variant]);
            if (op.solid) {
                glUniform4f(uniform("uColor"), op.color[0] / 255.0f, op.color[1] / 255.0f, op.color[2] / 255.0f,
                            op.color[3] / 255.0f);
            } else {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, imageTexture(op.image));
                glUniform2f(uniform("uSrcOffset"), static_cast<float>(op.imageToDevice.tx), static_cast<float>(op.imageToDevice.ty));
                glUniform2f(uniform("uSrcScale"), 1.0f / static_cast<float>(op.image.pixels->width()),
                            1.0f / static_cast<float>(op.image.pixels->height()));
            }
            if (op.mask) {
                glActiveTexture(GL_TEXTURE1);
                glBindTexture(GL_TEXTURE_2D, maskTexture(*op.mask));
                glUniform2f(uniform("uMaskOffset"), static_cast<float>(op.maskToDevice.tx), static_cast<float>(op.maskToDevice.ty));
                glUniform2f(uniform("uMaskScale"), 1.0f / static_cast<float>(op.mask->width),
                            1.0f / static_cast<float>(op.mask->height));
            }
            glUniform1f(uniform("uAlpha"), op.alpha / 255.0f);
            drawRect(op.bounds);
            return;
        }
        useProgram(program_);
        if (op.solid) {
            glUniform1i(uniform("uSrcKind"), 0);
            glUniform4f(uniform("uColor"), op.color[0] / 255.0f, op.color[1] / 255.0f, op.color[2] / 255.0f,
                        op.color[3] / 255.0f);
        } else {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, imageTexture(op.image));
            glUniform1i(uniform("uSrcKind"), 1);
            setMatrix(uniform("uSrcInv"), op.imageToDevice.inverted());
            glUniform4i(uniform("uSrcCrop"), op.crop.x, op.crop.y, op.crop.right(), op.crop.bottom());
            glUniform1i(uniform("uSrcLinear"), op.imageAligned ? 0 : 1);
            glUniform1i(uniform("uSrcPad"), op.imagePad ? 1 : 0);
        }
        setMask(op.mask, op.maskAligned, op.maskToDevice);
        glUniform1f(uniform("uAlpha"), op.alpha / 255.0f);
        drawRect(op.bounds);
    }

    // Draws the list; reads the frame back into `target` (pack < 0) or into that
    // pixel-pack buffer, to be copied out later.
    bool execute(const DrawList& list, PixelBuffer& target, int pack) {
        if (!contextOk_) {
            if (!loggedNoContext_) {
                QTR_LOG_ERROR(logger(), "OpenGL compositor has no context; frames are not drawn");
                loggedNoContext_ = true;
            }
            return false;
        }
        ++frame_;
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
        std::size_t first = 0;
        if (list.firstOpCoversCanvas) {
            // Upload the bottom layer straight into the render target.
            const auto& bottom = list.ops.front().image;
            setUnpack(bottom.pixels->stride(), 4);
            glBindTexture(GL_TEXTURE_2D, target_.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width(), height(), GL_BGRA, GL_UNSIGNED_BYTE, bottom.pixels->data());
            ++stats_.inPlaceCopies;
            if (!bottom.opaque) {
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
            first = 1;
        } else {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        std::vector<Surface*> stack{&target_};
        std::size_t depth = 0;
        for (std::size_t i = first; i < list.ops.size(); ++i) {
            const DrawOp& op = list.ops[i];
            switch (op.kind) {
            case DrawOp::Kind::draw:
                drawOp(op);
                break;
            case DrawOp::Kind::beginGroup: {
                while (groups_.size() <= depth) {
                    groups_.push_back(makeSurface());
                    if (!groups_.back().framebuffer) return false;
                }
                Surface* group = &groups_[depth++];
                glBindFramebuffer(GL_FRAMEBUFFER, group->framebuffer);
                glEnable(GL_SCISSOR_TEST);
                glScissor(op.bounds.x, op.bounds.y, op.bounds.width, op.bounds.height);
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT);
                glDisable(GL_SCISSOR_TEST);
                stack.push_back(group);
                break;
            }
            case DrawOp::Kind::endGroupClip:
            case DrawOp::Kind::endGroupMasked: {
                Surface* content = stack.back();
                stack.pop_back();
                --depth;
                Surface* maskGroup = nullptr;
                if (op.kind == DrawOp::Kind::endGroupMasked) {
                    maskGroup = stack.back();
                    stack.pop_back();
                    --depth;
                }
                glBindFramebuffer(GL_FRAMEBUFFER, stack.back()->framebuffer);
                useProgram(program_);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, content->texture);
                glUniform1i(uniform("uSrcKind"), 2);
                if (maskGroup) {
                    glActiveTexture(GL_TEXTURE1);
                    glBindTexture(GL_TEXTURE_2D, maskGroup->texture);
                    glUniform1i(uniform("uMaskKind"), 2);
                } else {
                    setMask(op.mask, op.maskAligned, op.maskToDevice);
                }
                glUniform1f(uniform("uAlpha"), 1.0f);
                drawRect(op.bounds);
                break;
            }
            }
            if (op.kind == DrawOp::Kind::draw) continue;
            glBindFramebuffer(GL_FRAMEBUFFER, stack.back()->framebuffer);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        if (pack >= 0) {
            // Into the ring: the read-back runs while the caller goes on.
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, packs_[pack]);
            glReadPixels(0, 0, width(), height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        } else {
            // Reading into client memory waits for the frame to complete: nobody sees it unfinished.
            glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(target.stride() / 4));
            glReadPixels(0, 0, width(), height(), GL_BGRA, GL_UNSIGNED_BYTE, target.data());
        }
        evictUnused();
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            QTR_LOG_ERROR(logger(), "OpenGL error {:#x} while composing a frame", error);
            return false;
        }
        return true;
    }

    // A frame of the late read-back that has not come out yet.
    struct Pending {
        PixelBufferRef target;
        PixelBufferRef complete;  // a frame that needed no drawing (the bottom layer's own buffer)
        int pack = -1;            // the pixel-pack buffer it is read into; -1: not drawn
        GLsync fence = nullptr;
        std::uint64_t tag = 0;
        FrameChange change;  // since the frame begun before it
    };
    // Two pixel-pack buffers: the frame being drawn is read into one while the frame before
    // it waits in the other.
    static constexpr int kPackRing = 2;

    // On the render thread: the pending frame, complete, in its target.
    LateFrame completeLate(Pending& frame) {
        LateFrame out{frame.complete, frame.target, frame.tag, std::move(frame.change)};
        if (frame.pack < 0) return out;
        out.pixels = nullptr;
        if (frame.fence) {
            if (glClientWaitSync(frame.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) == GL_TIMEOUT_EXPIRED)
                QTR_LOG_WARNING(logger(), "OpenGL read-back took over a second");
            glDeleteSync(frame.fence);
            frame.fence = nullptr;
        }
        PixelBuffer& target = *frame.target;
        const std::size_t rowBytes = static_cast<std::size_t>(width()) * 4;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packs_[frame.pack]);
        const auto* mapped = static_cast<const std::uint8_t*>(
            glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(rowBytes * height()), GL_MAP_READ_BIT));
        if (mapped) {
            for (int y = 0; y < height(); ++y) std::memcpy(target.data() + y * target.stride(), mapped + y * rowBytes, rowBytes);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            target.markModified();
            out.pixels = frame.target;
        } else {
            QTR_LOG_ERROR(logger(), "OpenGL read-back buffer could not be mapped (error {:#x})", glGetError());
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return out;
    }

    CompositorOptions options_;
    mutable std::mutex renderMutex_;
    SceneCompiler compiler_;
    FrameChangeTracker changes_;
    CompositorStats stats_;
    // Render-thread state.
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool contextOk_ = false;
    bool loggedNoContext_ = false;
    bool software_ = false;
    std::string renderer_;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
    GLuint fast_[4] = {0, 0, 0, 0};
    GLuint current_ = 0;
    std::unordered_map<GLuint, std::unordered_map<std::string, GLint>> uniforms_;
    Surface target_;
    GLuint packs_[kPackRing] = {0, 0};
    int nextPack_ = 0;
    std::optional<Pending> pending_;
    std::deque<Surface> groups_;
    std::unordered_map<std::uint64_t, CachedTexture> images_;
    std::unordered_map<std::uint64_t, CachedTexture> masks_;
    std::uint64_t frame_ = 0;
    RenderThread thread_;  // last: stops before the state above goes
};

}  // namespace

// Exported where it is defined (its tests call it).
QTR_PLATFORM_GPU_EXPORT const EGLProbe& probeEGL() {
    static const EGLProbe probe = [] {
        EGLProbe p;
        if (!epoxy_has_egl()) {
            p.detail = "libEGL not found";
            return p;
        }
        if (auto device = chooseDevice()) {
            p.available = true;
            p.hardware = !device->software;
            p.detail = device->software ? "EGL software device (" + device->name + ")" : "EGL device " + device->name;
            return p;
        }
        if (hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
            p.available = true;
            p.hardware = false;  // cannot tell: assume software, where the CPU backend is cheaper
            p.detail = "EGL surfaceless platform (driver unknown)";
            return p;
        }
        p.detail = "no EGL device or surfaceless platform";
        return p;
    }();
    return probe;
}

bool MetalCapabilities::anyDeviceSupports(std::size_t count, const std::function<bool(std::size_t)>& supports) {
    for (std::size_t i = 0; i < count; ++i)
        if (supports(i)) return true;
    return false;
}

namespace {

// Whether the device's display makes the compositor's context. The display stays
// initialised: a compositor may share it.
bool deviceMakesCompositorContext(EGLDeviceEXT device) {
    const char* ext = eglQueryDeviceStringEXT(device, EGL_EXTENSIONS);
    if (hasExtension(ext, "EGL_MESA_device_software")) return false;
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(display, want, &config, 1, &n) || n < 1) return false;
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) return false;
    eglDestroyContext(display, context);
    return true;
}

}  // namespace

bool MetalCapabilities::canRunMetal() {
    if (!epoxy_has_egl()) return false;
    const auto devices = eglDevices();
    if (devices.empty()) return false;
    const bool answer = anyDeviceSupports(devices.size(),
                                          [&](std::size_t i) { return deviceMakesCompositorContext(devices[i]); });
    eglReleaseThread();
    return answer;
}

CompositorCreation makeGLCompositor(const CompositorOptions& options) {
    auto compositor = std::make_unique<GLCompositor>(options);
    if (auto failure = compositor->start()) {
        QTR_LOG_ERROR(logger(), "OpenGL compositor unavailable: {} ({})", compositorErrorText(failure->first), failure->second);
        return {nullptr, failure->first, failure->second};
    }
    return {std::move(compositor), {}, {}};
}

}  // namespace qtr::platform
