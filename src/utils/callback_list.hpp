#pragma once

// Callbacks that know when they are the same one, and an ordered list that keeps each once.
//
// A std::function cannot be compared, so a callback remembers what it was made from. Two
// callbacks are the same when they were made from the same plain function, or from closures of the
// same type (one lambda expression in the source) whose captured values are equal byte for byte:
// `[this](bool open) { on_state(open); }` registered twice from the same place is one callback.
// A callable that owns state through a handle (a captured shared_ptr, a std::function that does
// not wrap a plain function) has no such identity, and every registration of it is a new one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace rts {

class CallableIdentity {
public:
    // Closures larger than this keep no identity (they would not capture only a few pointers).
    static constexpr std::size_t MAX_BYTES = 64;

    template <typename F>
    static std::optional<CallableIdentity> of(const F& callable) {
        using Plain = std::remove_cvref_t<F>;
        if constexpr (std::is_pointer_v<Plain> && std::is_function_v<std::remove_pointer_t<Plain>>) {
            if (callable == nullptr) return std::nullopt;
            return CallableIdentity(typeid(Plain), &callable, sizeof(Plain));
        } else if constexpr (std::is_class_v<Plain> && std::is_empty_v<Plain>) {
            return CallableIdentity(typeid(Plain), nullptr, 0);
        } else if constexpr (std::is_class_v<Plain> && std::is_trivially_copyable_v<Plain> &&
                             sizeof(Plain) <= MAX_BYTES) {
            return CallableIdentity(typeid(Plain), &callable, sizeof(Plain));
        } else {
            return std::nullopt;
        }
    }

    friend bool operator==(const CallableIdentity& a, const CallableIdentity& b) {
        return a.type_ == b.type_ && a.size_ == b.size_ && std::memcmp(a.bytes_.data(), b.bytes_.data(), a.size_) == 0;
    }

private:
    CallableIdentity(const std::type_info& type, const void* bytes, std::size_t size) : type_(type), size_(size) {
        if (size > 0) std::memcpy(bytes_.data(), bytes, size);
    }

    std::type_index type_;
    std::size_t size_;
    std::array<unsigned char, MAX_BYTES> bytes_{};
};

template <typename Signature>
class Callback;

// A std::function that remembers what it was made from (see above).
template <typename R, typename... Args>
class Callback<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    Callback() = default;

    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F&, Args...>)
    Callback(F&& callable)  // NOLINT(google-explicit-constructor): a lambda is passed where a callback is taken
        : identity_(identity_of(callable)), function_(std::forward<F>(callable)) {}

    R operator()(Args... args) const { return function_(std::forward<Args>(args)...); }
    explicit operator bool() const { return static_cast<bool>(function_); }

    // True when both were made from the same function or equal closures; a callback without an
    // identity is the same as no other.
    bool is_same_as(const Callback& other) const { return identity_ && other.identity_ && *identity_ == *other.identity_; }

private:
    template <typename F>
    static std::optional<CallableIdentity> identity_of(const F& callable) {
        using Plain = std::remove_cvref_t<F>;
        if constexpr (std::is_same_v<Plain, Function>) {
            // A std::function is the same as another only through the plain function it wraps.
            if (const auto* plain = callable.template target<R (*)(Args...)>()) return CallableIdentity::of(*plain);
            return std::nullopt;
        } else if constexpr (std::is_function_v<Plain>) {
            return CallableIdentity::of(&callable);
        } else {
            return CallableIdentity::of(callable);
        }
    }

    std::optional<CallableIdentity> identity_;
    Function function_;
};

// Callbacks in registration order, each at most once. Not synchronised: its owner's lock guards it.
template <typename Signature>
class CallbackList {
public:
    using Id = std::uint64_t;

    // Registers `callback` unless the same one is registered already; either way returns the id it
    // is registered under. Ids start at 1 and are never reused.
    Id add(Callback<Signature> callback) {
        for (const auto& [id, registered] : entries_) {
            if (registered.is_same_as(callback)) return id;
        }
        const Id id = next_id_++;
        entries_.emplace_back(id, std::move(callback));
        return id;
    }

    // False when no callback is registered under `id`.
    bool remove(Id id) {
        return std::erase_if(entries_, [id](const auto& entry) { return entry.first == id; }) > 0;
    }

    // A copy to call outside the owner's lock, in registration order.
    std::vector<Callback<Signature>> snapshot() const {
        std::vector<Callback<Signature>> callbacks;
        callbacks.reserve(entries_.size());
        for (const auto& [id, callback] : entries_) callbacks.push_back(callback);
        return callbacks;
    }

    const std::vector<std::pair<Id, Callback<Signature>>>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<Id, Callback<Signature>>> entries_;
    Id next_id_ = 1;
};

// A CallbackList shared between threads. Registering takes a lock; whoever calls the callbacks
// takes a snapshot (one shared pointer copied under the lock) and calls it with no lock held, so a
// callback may take other locks, or add and remove callbacks, itself included, without deadlock.
// A callback removed while a snapshot is being called may still be called once.
template <typename Signature>
class SharedCallbackList {
public:
    using Id = typename CallbackList<Signature>::Id;
    using Entries = std::vector<std::pair<Id, Callback<Signature>>>;

    Id add(Callback<Signature> callback) {
        std::lock_guard lock(mutex_);
        const Id id = list_.add(std::move(callback));
        publish();
        return id;
    }
    bool remove(Id id) {
        std::lock_guard lock(mutex_);
        const bool removed = list_.remove(id);
        if (removed) publish();
        return removed;
    }
    // The callbacks registered now, in registration order, with their ids.
    std::shared_ptr<const Entries> snapshot() const {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }

private:
    void publish() { snapshot_ = std::make_shared<const Entries>(list_.entries()); }

    mutable std::mutex mutex_;
    CallbackList<Signature> list_;
    std::shared_ptr<const Entries> snapshot_ = std::make_shared<const Entries>();
};

}  // namespace rts
