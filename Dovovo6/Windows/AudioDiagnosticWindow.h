// Views shown in free-standing windows opened on demand, and the audio diagnostic window.
//
// ViewAsWindow hosts a view in a new window with a title and a frame kept under a name; a
// second show replaces the window with a new one; when the user closes the window the
// controller forgets it (and runs onCloseHandler).
//
//   // "Audio Diagnostic": the live mixing graph and the audio devices
//   AudioDiagnosticWindow::shared().show(context.appState(), context.actors);
//
// Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr {
class ActorFactory;
}

namespace dovovo {

class GlobalApplicationState;

class DOVOVO6_EXPORT ViewAsWindow : public QObject {
public:
    ViewAsWindow() = default;
    ~ViewAsWindow() override;

    // Run when the controller's window is about to close.
    std::function<void(ViewAsWindow&)> onCloseHandler;

    // The window shown now (null when none).
    QWidget* window() const { return window_.data(); }
    // Closes the window shown before, if any, and shows `view` (taken) in a new window with
    // the title, at the frame kept under `autosaveName` (its own size the first time).
    void showViewInWindow(QWidget* view, const QString& title, const QString& autosaveName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

class DOVOVO6_EXPORT AudioDiagnosticWindow : public ViewAsWindow {
public:
    // The one window object of the process, made on first use.
    static AudioDiagnosticWindow& shared();
    // Shows a fresh audio testing view of `state`'s audio in the window "Audio Diagnostic"
    // (frame kept under "AudioDiagnosticWindow"); `actors` is the factory the audio was made
    // with (the process default when null).
    void show(std::shared_ptr<GlobalApplicationState> state, std::shared_ptr<qtr::ActorFactory> actors = nullptr);
};

// The audio testing view: the title "Audio Mixing Graph for <conductor>)", the conductor's
// mixing graph (mixer and preview output) redrawn every half second, and the machine's
// audio input and output devices, refreshed on every change of the device set. Without
// an application state (or before its audio is set) the graph stays empty. The graph is
// read on the mixer's actor of `actors` (the process default when null), which the view
// keeps.
QWidget* makeAudioTestingView(std::shared_ptr<GlobalApplicationState> state,
                              std::shared_ptr<qtr::ActorFactory> actors = nullptr);

}  // namespace dovovo
