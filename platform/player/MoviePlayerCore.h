// A movie player engine over libmpv: it loads a file, plays and pauses with sound on the
// default PulseAudio output, seeks exactly to a time (not to the nearest keyframe), steps
// single frames, and draws the current picture into a caller's memory at any size
// (aspect kept, black around it).
//
//   platform::MoviePlayerCore player;          // main thread
//   player.setWakeup([&] { mainQueue().post([&] { player.processEvents(); }); });
//   player.setFrameReady([&] { mainQueue().post([&] { view->update(); }); });
//   player.load("clip.mov");                   // state() goes loading -> ready (or failed)
//   player.seek(1.5);                          // exact
//   player.draw(width, height, stride, pixels);  // BGRx, rows top first
//
// With the OpenGL output the picture is drawn by the GPU into a framebuffer of the
// caller's GL context instead: attachOpenGL() once that context is current (a file
// loaded before waits for it), drawOpenGL() per frame, detachOpenGL() before the context
// goes, each with the context current.
//
// Threads: every call on one thread (the main one in the application). The two callbacks
// come from libmpv's threads and must only post work; processEvents() then applies what
// happened (time, pause, end of file, errors) on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/player/PlatformPlayerExport.h"

namespace qtr::platform {

class QTR_PLATFORM_PLAYER_EXPORT MoviePlayerCore {
public:
    enum class State { empty, loading, ready, failed };
    enum class Output { software, openGL };

    explicit MoviePlayerCore(Output output = Output::software);
    ~MoviePlayerCore();
    MoviePlayerCore(const MoviePlayerCore&) = delete;
    MoviePlayerCore& operator=(const MoviePlayerCore&) = delete;

    // False (with error()) when libmpv could not start.
    bool isUsable() const;

    void setWakeup(std::function<void()> wakeup);
    void setFrameReady(std::function<void()> frameReady);
    // Applies libmpv's pending events; true when something changed.
    bool processEvents();

    // Loads a file, paused at its start; a file that cannot be played ends in `failed`.
    void load(const std::string& path);
    State state() const { return state_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    void play();
    void pause();
    bool isPaused() const { return paused_; }
    bool reachedEnd() const { return eof_; }
    // Exact seek; completed when seeking() turns false.
    void seek(double seconds);
    bool seeking() const { return seeking_; }
    // One frame forward (or back with -1), paused afterwards.
    void step(int direction);

    double position() const { return position_; }
    double duration() const { return duration_; }
    double frameRate() const { return frameRate_; }
    // The index of the frame shown, from 0.
    std::int64_t frameNumber() const { return frameNumber_; }

    // Draws the current picture into `pixels` (BGRx, 4 bytes a pixel). False when there
    // is nothing to draw yet.
    bool draw(int width, int height, std::size_t stride, void* pixels);

    Output output() const { return output_; }
    // OpenGL output only. `getProcAddress` resolves GL functions of the current context.
    // False (with error(), state failed) when the engine cannot draw with it.
    using GetProcAddress = void* (*)(void* context, const char* name);
    bool attachOpenGL(GetProcAddress getProcAddress, void* context);
    void detachOpenGL();
    // Draws the current picture into framebuffer `fbo` (0: the default one) of
    // width × height device pixels. A framebuffer that is shown on screen counts its rows
    // from the bottom (OpenGL's way, also for a widget's framebuffer object); one read back
    // top row first does not. False when there is nothing to draw yet.
    bool drawOpenGL(int fbo, int width, int height, bool rowsFromBottom = true);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Output output_;
    std::string pendingLoad_;  // a file loaded before the OpenGL output was attached
    State state_ = State::empty;
    std::string error_, path_;
    bool paused_ = true, eof_ = false, seeking_ = false;
    double position_ = 0, duration_ = 0, frameRate_ = 0;
    std::int64_t frameNumber_ = 0;
};

}  // namespace qtr::platform
