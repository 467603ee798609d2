#pragma once

// An append-only sequence stored in fixed-size chunks, for the queues that real-time threads fill
// and a background thread empties in one swap. A std::vector that outgrows its storage moves every
// element it holds to a new block, under the lock its producers wait for, and touches pages that
// were never used; when rows arrive faster than they are taken out, that copy grows with the queue.
// Here an append that fills a chunk only starts the next one, and the chunks of an emptied queue
// are kept for the next round, so a steady stream allocates nothing and a burst never copies.

#include <cstddef>
#include <utility>
#include <vector>

namespace rts {

template <typename T, std::size_t ChunkSize = 1024>
class ChunkedQueue {
    static_assert(ChunkSize > 0);

public:
    // Chunks beyond this many are freed when the queue is emptied: a burst must not pin its memory
    // for the rest of the run.
    static constexpr std::size_t KEPT_CHUNKS = 64;

    ChunkedQueue() = default;
    ChunkedQueue(ChunkedQueue&& other) noexcept
        : _chunks(std::move(other._chunks)), _used(std::exchange(other._used, 0)) {}
    ChunkedQueue& operator=(ChunkedQueue&& other) noexcept {
        _chunks = std::move(other._chunks);
        _used = std::exchange(other._used, 0);
        return *this;
    }
    ChunkedQueue(const ChunkedQueue&) = delete;
    ChunkedQueue& operator=(const ChunkedQueue&) = delete;
    ~ChunkedQueue() = default;

    void push_back(T&& value) { _writable_chunk().push_back(std::move(value)); }
    void push_back(const T& value) { _writable_chunk().push_back(value); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return _writable_chunk().emplace_back(std::forward<Args>(args)...);
    }

    std::size_t size() const { return _used == 0 ? 0 : (_used - 1) * ChunkSize + _chunks[_used - 1].size(); }
    bool empty() const { return size() == 0; }
    // Elements it can hold without allocating.
    std::size_t capacity() const { return _chunks.size() * ChunkSize; }

    T& front() { return _chunks.front().front(); }
    const T& front() const { return _chunks.front().front(); }
    // The element `index` places from the front; `index` < size().
    T& operator[](std::size_t index) { return _chunks[index / ChunkSize][index % ChunkSize]; }
    const T& operator[](std::size_t index) const { return _chunks[index / ChunkSize][index % ChunkSize]; }

    // Destroys the elements, keeps up to KEPT_CHUNKS chunks' storage.
    void clear() {
        for (std::size_t chunk = 0; chunk < _used; ++chunk) _chunks[chunk].clear();
        if (_chunks.size() > KEPT_CHUNKS) _chunks.resize(KEPT_CHUNKS);
        _used = 0;
    }

    void swap(ChunkedQueue& other) noexcept {
        _chunks.swap(other._chunks);
        std::swap(_used, other._used);
    }

    // Moves every element of `other` to the end of this queue, in order, and leaves `other` empty.
    void append_moved_from(ChunkedQueue& other) {
        other.for_each([this](T& value) { push_back(std::move(value)); });
        other.clear();
    }

    // Calls `visit` on every element, oldest first.
    template <typename Visit>
    void for_each(Visit&& visit) {
        for (std::size_t chunk = 0; chunk < _used; ++chunk) {
            for (T& value : _chunks[chunk]) visit(value);
        }
    }
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t chunk = 0; chunk < _used; ++chunk) {
            for (const T& value : _chunks[chunk]) visit(value);
        }
    }

private:
    std::vector<T>& _writable_chunk() {
        if (_used == 0 || _chunks[_used - 1].size() == ChunkSize) {
            if (_used == _chunks.size()) {
                std::vector<T> fresh;
                fresh.reserve(ChunkSize);
                _chunks.push_back(std::move(fresh));
            }
            ++_used;
        }
        return _chunks[_used - 1];
    }

    // The first _used chunks hold the elements; every one of them but the last is full. Those after
    // them are empty, with their storage kept.
    std::vector<std::vector<T>> _chunks;
    std::size_t _used = 0;
};

}  // namespace rts
