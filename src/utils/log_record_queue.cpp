/*
 * A bounded first-in, first-out queue in which one mutex guards the records, the drop count and
 * the closed flag. A push that finds no room only raises the count; a later push,
 * report_drops_if_room() or close() turns that count into a notice at the back of the queue.
 * Records can still be popped after closing.
 */
#include "utils/log_record_queue.hpp"

#include <algorithm>
#include <utility>

namespace rts::logging {

namespace {

constexpr const char* NOTICE_LOGGER_NAME = "target_simulator.utils.logger";

}  // namespace

std::shared_ptr<const LogRecord> dropped_records_notice(std::size_t count) {
    auto notice = std::make_shared<LogRecord>();
    notice->level = Level::WARNING;
    notice->logger_name = NOTICE_LOGGER_NAME;
    notice->created = std::chrono::system_clock::now();
    notice->format = count == 1 ? "{} log record dropped" : "{} log records dropped";
    notice->args.push_back(count);
    return notice;
}

// At least 2, because after a loss push() needs room for the notice and the record together.
LogRecordQueue::LogRecordQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 2)) {}

bool LogRecordQueue::push(std::shared_ptr<const LogRecord> record) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Once records were lost, the next one taken must come after the line that says so: it needs
    // room for both.
    const std::size_t needed = dropped_ > 0 ? 2 : 1;
    // With capacity 4, three records queued and a loss pending, 3 + 2 exceeds 4: the new record is
    // dropped too, although one slot is free.
    if (records_.size() + needed > capacity_) {
        ++dropped_;
        return false;
    }
    if (dropped_ > 0) queue_drop_notice();
    records_.push_back(std::move(record));
    return true;
}

std::shared_ptr<const LogRecord> LogRecordQueue::pop() {
    std::lock_guard lock(mutex_);
    if (records_.empty()) return nullptr;
    auto record = std::move(records_.front());
    records_.pop_front();
    return record;
}

void LogRecordQueue::report_drops_if_room() {
    std::lock_guard lock(mutex_);
    if (dropped_ > 0 && records_.size() < capacity_) queue_drop_notice();
}

void LogRecordQueue::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    if (dropped_ > 0) queue_drop_notice();
}

bool LogRecordQueue::empty() const {
    std::lock_guard lock(mutex_);
    return records_.empty();
}

std::size_t LogRecordQueue::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::size_t LogRecordQueue::unreported_drops() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Does not check the capacity itself, which lets close() exceed it. Resetting the count keeps a
// loss from being reported twice.
void LogRecordQueue::queue_drop_notice() {
    records_.push_back(dropped_records_notice(dropped_));
    dropped_ = 0;
}

}  // namespace rts::logging
