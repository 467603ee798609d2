#pragma once

// The EventLoop of the desktop application: calls run on the thread that created the adapter (the
// GUI thread), inside Qt's own event loop, so periodic jobs and hand-overs from worker threads may
// touch widgets.

#include "utils/event_loop.hpp"

#include <memory>

class QObject;
class QThread;

namespace rts {

class QtEventLoop final : public EventLoop {
public:
    // Create on the GUI thread, after the QApplication.
    QtEventLoop();
    // Pending calls are dropped and never run. May run on any thread (the last reference may be
    // released by a worker); Qt's own objects are then deleted later on the GUI thread.
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    // Safe from any thread. A negative delay counts as 0.
    TimerId call_later(int delay_ms, std::function<void()> fn) override;
    // Safe from any thread; a call that has not started by then never runs.
    void cancel(TimerId id) override;

    // True on the thread whose Qt event loop runs the calls.
    bool in_loop_thread() const;

private:
    struct State;

    void wake();

    std::shared_ptr<State> state_;
    // Lives on the GUI thread; owns the one timer that wakes the loop for the earliest due call.
    QObject* context_ = nullptr;
    QThread* thread_ = nullptr;
};

}  // namespace rts
