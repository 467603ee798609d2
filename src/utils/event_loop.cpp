/*
 * Runs delayed calls in due order, either on virtual time stepped by the caller or on a dedicated
 * thread using the steady clock. Both loops keep a TimerQueue under a mutex, take one due call out
 * at a time and run it unlocked, so a call may use the loop it runs on. The threaded loop sleeps
 * until the earliest due time or a wake-up, and stopping it discards calls that have not started.
 */
#include "utils/event_loop.hpp"

#include <chrono>
#include <future>

namespace rts {

TimerQueue::TimerId TimerQueue::add(std::int64_t due_ms, std::function<void()> fn) {
    const TimerId id = next_id_++;
    // The id in the key keeps calls with equal due times apart and in scheduling order; due_by_id_
    // lets remove rebuild that key from the id alone.
    timers_.emplace(Key{due_ms, id}, std::move(fn));
    due_by_id_.emplace(id, due_ms);
    return id;
}

bool TimerQueue::remove(TimerId id) {
    const auto found = due_by_id_.find(id);
    if (found == due_by_id_.end()) return false;
    timers_.erase(Key{found->second, id});
    due_by_id_.erase(found);
    return true;
}

std::int64_t TimerQueue::next_due_ms() const {
    return timers_.begin()->first.first;
}

bool TimerQueue::pop_due(std::int64_t now_ms, std::function<void()>& fn, std::int64_t* due_ms) {
    if (timers_.empty()) return false;
    auto first = timers_.begin();
    if (first->first.first > now_ms) return false;
    if (due_ms != nullptr) *due_ms = first->first.first;
    fn = std::move(first->second);
    // The id is read through the iterator, so this must come before the erase that invalidates it.
    due_by_id_.erase(first->first.second);
    timers_.erase(first);
    return true;
}

EventLoop::TimerId ManualEventLoop::call_later(int delay_ms, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    return queue_.add(now_ms_ + (delay_ms > 0 ? delay_ms : 0), std::move(fn));
}

void ManualEventLoop::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    queue_.remove(id);
}

void ManualEventLoop::advance(std::int64_t ms) {
    std::int64_t end_ms = 0;
    {
        std::lock_guard lock(mutex_);
        // The end is fixed once, so calls scheduled while advancing also run if due by then: from
        // 100, advance(50) runs a call due at 120 and the one it schedules 20 ms later, at 140.
        end_ms = now_ms_ + (ms > 0 ? ms : 0);
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            std::int64_t due_ms = 0;
            if (!queue_.pop_due(end_ms, fn, &due_ms)) {
                now_ms_ = end_ms;
                return;
            }
            if (due_ms > now_ms_) now_ms_ = due_ms;
        }
        // Outside the lock: a call may schedule or cancel others.
        fn();
    }
}

std::int64_t ManualEventLoop::now_ms() const {
    std::lock_guard lock(mutex_);
    return now_ms_;
}

std::size_t ManualEventLoop::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

ThreadEventLoop::ThreadEventLoop() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { run(*state); });
    thread_id_ = thread_.get_id();
}

ThreadEventLoop::~ThreadEventLoop() {
    stop();
    // Still joinable only when destroyed by one of its own calls: the thread ends after that call.
    if (thread_.joinable()) thread_.detach();
}

std::int64_t ThreadEventLoop::steady_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

EventLoop::TimerId ThreadEventLoop::call_later(int delay_ms, std::function<void()> fn) {
    TimerId id = 0;
    {
        std::lock_guard lock(state_->mutex);
        // Ids start at 1, so 0 can tell the caller that the call was refused.
        if (state_->stopping) return 0;
        id = state_->queue.add(steady_now_ms() + (delay_ms > 0 ? delay_ms : 0), std::move(fn));
    }
    state_->wake.notify_one();
    return id;
}

void ThreadEventLoop::cancel(TimerId id) {
    std::lock_guard lock(state_->mutex);
    state_->queue.remove(id);
}

void ThreadEventLoop::run_sync(const std::function<void()>& fn) {
    // Queuing from the loop thread and then waiting would block the only thread able to run the
    // call.
    if (in_loop_thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    const TimerId id = call_later(0, [&fn, done] {
        fn();
        done->set_value();
    });
    if (id == 0) return;  // stopped: nothing will run it
    finished.wait();
}

void ThreadEventLoop::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.joinable() && !in_loop_thread()) thread_.join();
    // Dropping the calls releases what they hold, so a run_sync caller waiting on one wakes up.
    TimerQueue dropped;
    {
        std::lock_guard lock(state_->mutex);
        // The swapped-out calls are destroyed when stop returns, after this lock is released, so
        // their destructors may call cancel without deadlocking.
        std::swap(dropped, state_->queue);
    }
}

void ThreadEventLoop::run(State& state) {
    std::unique_lock lock(state.mutex);
    while (!state.stopping) {
        std::function<void()> fn;
        if (state.queue.pop_due(steady_now_ms(), fn)) {
            lock.unlock();
            fn();
            // What the call holds may be the last reference to this loop; its release runs the
            // loop's destructor, which takes the lock.
            fn = nullptr;
            lock.lock();
            continue;
        }
        if (state.queue.empty()) {
            state.wake.wait(lock);
        } else {
            // A call can fall due after pop_due looked, making the difference negative; the wait
            // is then zero and the loop checks again.
            const auto wait_ms = state.queue.next_due_ms() - steady_now_ms();
            state.wake.wait_for(lock, std::chrono::milliseconds(wait_ms > 0 ? wait_ms : 0));
        }
    }
}

}  // namespace rts
