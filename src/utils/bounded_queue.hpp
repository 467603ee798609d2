#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace rts {

// A first-in first-out queue of fixed capacity shared between threads. A producer never waits: a
// full queue refuses the item, so a receive loop or the engine is never held up by its consumer.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // False when the queue is full (the item is dropped).
    bool try_put(T item) {
        {
            std::lock_guard lock(mutex_);
            if (items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
        }
        available_.notify_one();
        return true;
    }

    std::optional<T> try_get() {
        std::lock_guard lock(mutex_);
        return take_locked();
    }

    // Waits up to `timeout` for an item.
    template <typename Rep, typename Period>
    std::optional<T> get(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        available_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        return take_locked();
    }

    // Waits up to `timeout` for an item, and gives up at once, taking nothing, when
    // `stop_requested` holds. Whoever makes it hold calls wake_waiters() afterwards. A consumer
    // told to stop this way leaves no marker behind in the queue: every slot stays for items.
    template <typename Rep, typename Period, typename StopPredicate>
    std::optional<T> get(std::chrono::duration<Rep, Period> timeout, StopPredicate stop_requested) {
        std::unique_lock lock(mutex_);
        available_.wait_for(lock, timeout, [&] { return stop_requested() || !items_.empty(); });
        if (stop_requested()) return std::nullopt;
        return take_locked();
    }

    // Wakes every consumer waiting in get() so it looks at its stop predicate again.
    void wake_waiters() {
        {
            // Taking the lock orders this wake after a waiter's last look at its predicate, so a
            // stop made just before cannot slip between that look and the wait.
            std::lock_guard lock(mutex_);
        }
        available_.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

    // Removes every queued item for which `predicate` holds; the others keep their order.
    template <typename Predicate>
    void remove_if(Predicate predicate) {
        std::lock_guard lock(mutex_);
        std::erase_if(items_, predicate);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    std::optional<T> take_locked() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<T> items_;
};

}  // namespace rts
