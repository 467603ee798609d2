/*
 * A detached background thread samples the process's resource use and posts the formatted text to
 * an event loop. Thread, posted callbacks and owning object hold the same Shared block, so it
 * lives until the last of them lets go. Its mutex guards the flags and the generation, and
 * stopping never joins the thread.
 */
#include "utils/resource_monitor.hpp"

#include "utils/event_loop.hpp"
#include "utils/process_stats.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rts {

struct ResourceMonitor::Shared {
    // Weak, so monitoring does not prolong the loop's life; once the loop is gone, readings are
    // simply discarded.
    std::weak_ptr<EventLoop> loop;
    std::function<void(const std::string&)> show_text;
    std::mutex mutex;
    std::condition_variable wake;
    // One generation per start: a stop ends the thread of its generation, and texts posted by an
    // older generation are dropped.
    std::uint64_t generation = 0;
    bool stop_requested = true;
    bool thread_alive = false;
};

ResourceMonitor::ResourceMonitor(std::shared_ptr<EventLoop> loop, std::function<void(const std::string&)> show_text)
    : shared_(std::make_shared<Shared>()) {
    shared_->loop = std::move(loop);
    shared_->show_text = std::move(show_text);
}

ResourceMonitor::~ResourceMonitor() {
    stop();
}

void ResourceMonitor::start(double poll_s) {
    if (!ProcessStats().available()) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->thread_alive) return;
        shared_->stop_requested = false;
        shared_->thread_alive = true;
        generation = ++shared_->generation;
    }
    // Zero, negative and NaN periods all fail the comparison and become one second.
    const auto period = std::chrono::duration<double>(poll_s > 0.0 ? poll_s : 1.0);
    std::thread([shared = shared_, generation, period] {
        ProcessStats stats;
        while (true) {
            {
                std::unique_lock lock(shared->mutex);
                // True means a stop was requested, false that a full period passed, so the first
                // text appears one period after the start.
                if (shared->wake.wait_for(lock, period, [&] { return shared->stop_requested; })) break;
            }
            const auto reading = stats.read();
            const std::string text = reading ? format_resource_text(*reading) : std::string();
            if (auto loop = shared->loop.lock()) {
                loop->post([shared, generation, text] {
                    {
                        std::lock_guard lock(shared->mutex);
                        // Checked again on the loop, as a stop may come between post and run. The
                        // lock ends before show_text, so the callback may itself call stop().
                        if (shared->stop_requested || shared->generation != generation) return;
                    }
                    shared->show_text(text);
                });
            }
        }
        std::lock_guard lock(shared->mutex);
        if (shared->generation == generation) shared->thread_alive = false;
    }).detach();
}

void ResourceMonitor::stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop_requested = true;
    }
    shared_->wake.notify_all();
}

bool ResourceMonitor::is_running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->thread_alive && !shared_->stop_requested;
}

}  // namespace rts
