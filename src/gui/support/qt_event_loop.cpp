#include "gui/support/qt_event_loop.hpp"

#include "utils/logger.hpp"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace rts {

namespace {

logging::Logger& loop_logger() {
    return logging::get_logger("target_simulator.gui.qt_event_loop");
}

// The pending calls are keyed in microseconds rather than milliseconds, so that a call is never
// run before its delay by rounding the time it was scheduled at.
std::int64_t steady_now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int ms_until(std::int64_t due_us) {
    const std::int64_t wait_us = due_us - steady_now_us();
    if (wait_us <= 0) return 0;
    const std::int64_t wait_ms = (wait_us + 999) / 1000;
    return wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms);
}

}  // namespace

struct QtEventLoop::State {
    using Key = std::pair<std::int64_t, TimerId>;  // due time in microseconds, then schedule order
    using Calls = std::map<Key, std::function<void()>>;

    std::mutex mutex;
    Calls calls;
    std::unordered_map<TimerId, std::int64_t> due_by_id;
    TimerId next_id = 1;
    bool closed = false;
    // A wake-up is on its way to the GUI thread; later calls need not send another.
    bool wake_posted = false;
    // Calls running on the GUI thread right now; more than one when a call runs a nested event
    // loop (a modal dialog), inside which later calls keep running.
    int depth = 0;  // GUI thread only
    // Due time the timer is armed for; a call due earlier has to re-arm it.
    std::optional<std::int64_t> armed_due_us;
    QTimer* timer = nullptr;  // GUI thread only

    // GUI thread: points the timer at the earliest pending call.
    void arm() {
        std::optional<std::int64_t> next_due;
        {
            std::lock_guard lock(mutex);
            wake_posted = false;
            if (closed) return;
            if (!calls.empty()) next_due = calls.begin()->first.first;
            armed_due_us = next_due;
        }
        if (!next_due) {
            timer->stop();
            return;
        }
        timer->start(ms_until(*next_due));
    }

    // GUI thread: runs the calls that were due when the pass began, earliest first. Calls they
    // schedule wait for the next pass, so a call that keeps re-posting itself cannot starve Qt's own
    // events. Before each call the timer is armed for what is left, so a call that opens a modal
    // dialog (a nested event loop) does not hold the others up.
    void run_due() {
        std::size_t budget = 0;
        std::int64_t pass_start_us = 0;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            budget = calls.size();
            pass_start_us = steady_now_us();
        }
        for (; budget > 0; --budget) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex);
                if (closed) return;
                auto first = calls.begin();
                if (first == calls.end() || first->first.first > pass_start_us) break;
                fn = std::move(first->second);
                due_by_id.erase(first->first.second);
                calls.erase(first);
            }
            arm();
            ++depth;
            try {
                fn();
            } catch (const std::exception& error) {
                loop_logger().error("Error in a call on the GUI event loop: {}", error.what());
            } catch (...) {
                loop_logger().error("Error in a call on the GUI event loop: unknown error");
            }
            // Released outside the lock and while still counted as running: the captures may hold
            // the last reference to the loop.
            fn = nullptr;
            --depth;
        }
        arm();
    }
};

QtEventLoop::QtEventLoop() : state_(std::make_shared<State>()), thread_(QThread::currentThread()) {
    context_ = new QObject();
    auto* timer = new QTimer(context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context_, [state = state_] { state->run_due(); });
    state_->timer = timer;
}

QtEventLoop::~QtEventLoop() {
    State::Calls dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        std::swap(dropped, state_->calls);
        state_->due_by_id.clear();
    }
    // Deleting the timer from inside its own timeout, or from a thread it does not live on, is not
    // allowed; Qt deletes it later on the GUI thread instead.
    if (!in_loop_thread() || state_->depth > 0) {
        context_->deleteLater();
    } else {
        delete context_;
    }
    // `dropped` goes last, outside the lock: what the calls hold is released with them.
}

bool QtEventLoop::in_loop_thread() const {
    return QThread::currentThread() == thread_;
}

EventLoop::TimerId QtEventLoop::call_later(int delay_ms, std::function<void()> fn) {
    TimerId id = 0;
    bool must_wake = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return 0;
        const std::int64_t due_us = steady_now_us() + std::int64_t{delay_ms > 0 ? delay_ms : 0} * 1000;
        id = state_->next_id++;
        state_->calls.emplace(State::Key{due_us, id}, std::move(fn));
        state_->due_by_id.emplace(id, due_us);
        const bool earlier_than_armed = !state_->armed_due_us || due_us < *state_->armed_due_us;
        if (!state_->wake_posted && earlier_than_armed) {
            state_->wake_posted = true;
            must_wake = true;
        }
    }
    if (must_wake) wake();
    return id;
}

void QtEventLoop::cancel(TimerId id) {
    // Declared before the lock so that it is destroyed after it: releasing what the call holds
    // may re-enter the loop.
    State::Calls::node_type dropped;
    std::lock_guard lock(state_->mutex);
    const auto found = state_->due_by_id.find(id);
    if (found == state_->due_by_id.end()) return;
    // The timer stays armed: when it fires for a cancelled call, the pass finds nothing due and
    // re-arms for what is left.
    dropped = state_->calls.extract(State::Key{found->second, id});
    state_->due_by_id.erase(found);
}

void QtEventLoop::wake() {
    // Queued even on the GUI thread: the timer is only ever touched from Qt's event loop.
    QMetaObject::invokeMethod(
        context_, [state = state_] { state->arm(); }, Qt::QueuedConnection);
}

}  // namespace rts
