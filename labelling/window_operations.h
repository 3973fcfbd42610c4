// What the labelling session asks of its window while an operation runs. The Qt main window
// implements it; tests use a plain fake, so the session runs without a display.
#pragma once

#include <functional>

namespace sorvane {

// What the session tells the user in a box of its own; the window chooses the words.
enum class SessionMessage {
    EndOfList,  // → past the last sample
};

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // A modal box with one OK button and no icon; returns once the user has dismissed it.
    virtual void showMessage(SessionMessage message) = 0;
    // Runs `task` later on the window's own thread, after the events already queued. Safe to call
    // from any thread; how long work off the window's thread hands its results back.
    virtual void post(std::function<void()> task) = 0;
    // Shows or hides the busy cursor; calls nest.
    virtual void setBusy(bool busy) = 0;
    // The session changed outside a user's action (a load began, found more samples, ended):
    // draw it again.
    virtual void sessionChanged() = 0;
};

// Holds the busy cursor for one scope.
class BusyScope {
public:
    explicit BusyScope(WindowOperations& ops) : ops_(ops) { ops_.setBusy(true); }
    ~BusyScope() { ops_.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    WindowOperations& ops_;
};

}  // namespace sorvane
