#pragma once

// The one queue between the threads that log and the processing pass that writes the records out.
// It holds at most its capacity: a flood of records must cost bounded memory and must not push the
// newest lines minutes behind. A record that does not fit is dropped and counted, and the count
// enters the queue as a record of its own ("N log records dropped") at the place of the gap, as
// soon as there is room for it again.

#include "utils/logger.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace rts::logging {

class LogRecordQueue {
public:
    explicit LogRecordQueue(std::size_t capacity);
    LogRecordQueue(const LogRecordQueue&) = delete;
    LogRecordQueue& operator=(const LogRecordQueue&) = delete;

    // Never waits. False when the record was not taken: the queue is full (the record is counted
    // as dropped) or closed.
    bool push(std::shared_ptr<const LogRecord> record);
    // Oldest first; null when empty.
    std::shared_ptr<const LogRecord> pop();
    // Queues the count of dropped records when there is room for it, so a gap is reported even
    // when nothing more is logged after it.
    void report_drops_if_room();
    // Nothing is taken from now on. A count of dropped records not yet reported is queued even
    // beyond the capacity, so that whoever drains the queue last still reports it.
    void close();

    bool empty() const;
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }
    // Records dropped since the last count entered the queue.
    std::size_t unreported_drops() const;

private:
    // Caller holds mutex_.
    void queue_drop_notice();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const LogRecord>> records_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
};

// The record that reports `count` dropped records: WARNING, on the logging system's own logger.
std::shared_ptr<const LogRecord> dropped_records_notice(std::size_t count);

}  // namespace rts::logging
