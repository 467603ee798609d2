/*
 * Ends a read by raising its tracker's flag, which on_bytes_read returns to the reader as false,
 * and then joining the thread.
 */
#include "gui/analysis/background_read.hpp"

#include <algorithm>

namespace rts {

bool ReadTracker::on_bytes_read(std::uint64_t bytes) {
    bytes_read_.fetch_add(bytes, std::memory_order_relaxed);
    return !stopped();
}

double ReadTracker::fraction() const {
    const std::uint64_t total = total_bytes();
    if (total == 0) return 0.0;
    return std::min(1.0, static_cast<double>(bytes_read()) / static_cast<double>(total));
}

BackgroundRead::~BackgroundRead() {
    stop();
}

void BackgroundRead::stop() {
    if (tracker_) tracker_->stop();
    // Makes a result that is already queued be dropped when its call runs.
    running_ = false;
    join();
}

void BackgroundRead::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace rts
