#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace rts {

// The loop that owns "the GUI thread" of a component: periodic jobs and hand-overs from worker
// threads run here, one at a time. The GUI adapts a Qt loop, the command line tool runs a thread,
// tests drive virtual time.
class EventLoop {
public:
    using TimerId = std::uint64_t;

    virtual ~EventLoop() = default;

    // Runs fn once, delay_ms from now (0: as soon as the loop is free). Safe from any thread.
    virtual TimerId call_later(int delay_ms, std::function<void()> fn) = 0;
    // Forgets a pending call; an id that already ran or was never issued is ignored.
    virtual void cancel(TimerId id) = 0;
    virtual void post(std::function<void()> fn) { call_later(0, std::move(fn)); }
};

// Pending calls ordered by due time, then by the order they were scheduled.
class TimerQueue {
public:
    using TimerId = EventLoop::TimerId;

    TimerId add(std::int64_t due_ms, std::function<void()> fn);
    bool remove(TimerId id);
    bool empty() const { return timers_.empty(); }
    std::size_t size() const { return timers_.size(); }
    // Due time of the earliest call; only meaningful when not empty.
    std::int64_t next_due_ms() const;
    // Removes and returns the earliest call when it is due at or before now_ms.
    bool pop_due(std::int64_t now_ms, std::function<void()>& fn, std::int64_t* due_ms = nullptr);

private:
    using Key = std::pair<std::int64_t, TimerId>;
    std::map<Key, std::function<void()>> timers_;
    std::map<TimerId, std::int64_t> due_by_id_;
    TimerId next_id_ = 1;
};

// Virtual time for tests: nothing runs until advance() is called, and then every call that falls
// due runs on the calling thread, in due order, with now_ms() showing its due time.
class ManualEventLoop final : public EventLoop {
public:
    TimerId call_later(int delay_ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(std::int64_t ms);
    // Runs what is due now (zero-delay posts) without moving time.
    void run_due() { advance(0); }
    std::int64_t now_ms() const;
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    TimerQueue queue_;
    std::int64_t now_ms_ = 0;
};

// A loop on its own thread, for the command line tool. Calls run on that thread, in due order.
class ThreadEventLoop final : public EventLoop {
public:
    ThreadEventLoop();
    ~ThreadEventLoop() override;
    ThreadEventLoop(const ThreadEventLoop&) = delete;
    ThreadEventLoop& operator=(const ThreadEventLoop&) = delete;

    TimerId call_later(int delay_ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Runs fn on the loop thread and waits for it; from the loop thread itself it runs at once.
    void run_sync(const std::function<void()>& fn);
    // Drops what is pending and joins the thread; idempotent.
    void stop();
    bool in_loop_thread() const { return std::this_thread::get_id() == thread_id_; }

private:
    // Shared with the thread, which may outlive the loop object: when a call releases the last
    // reference to its own loop, the thread cannot join itself and finishes on this state alone.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        TimerQueue queue;
        bool stopping = false;
    };

    static void run(State& state);
    static std::int64_t steady_now_ms();

    std::shared_ptr<State> state_;
    std::thread thread_;
    std::thread::id thread_id_;
};

}  // namespace rts
