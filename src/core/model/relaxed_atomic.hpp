#pragma once

#include <atomic>

namespace rts {

// A value that one thread writes and others read without a lock, each access whole. Readers get
// some recent value, never a torn one; nothing orders it against other fields. Copyable so that
// records holding such fields can still be copied (a copy reads the current value).
template <typename T>
class RelaxedAtomic {
    static_assert(std::atomic<T>::is_always_lock_free, "a run-time field must not hide a lock");

public:
    RelaxedAtomic(T value = T{}) : value_(value) {}  // NOLINT(google-explicit-constructor)
    RelaxedAtomic(const RelaxedAtomic& other) : value_(other.load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T value) {
        store(value);
        return *this;
    }

    operator T() const { return load(); }  // NOLINT(google-explicit-constructor)
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

}  // namespace rts
