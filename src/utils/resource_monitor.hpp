#pragma once

// Reads the tool's own resource use once a period on a background thread and hands the status
// bar's text to the GUI event loop. The thread never touches a widget and never keeps the
// process alive: stopping only sets a flag, which the thread sees at its next wake-up.

#include <functional>
#include <memory>
#include <string>

namespace rts {

class EventLoop;

class ResourceMonitor {
public:
    // `show_text` runs on `loop`, with an empty text when a reading failed.
    ResourceMonitor(std::shared_ptr<EventLoop> loop, std::function<void(const std::string&)> show_text);
    ~ResourceMonitor();
    ResourceMonitor(const ResourceMonitor&) = delete;
    ResourceMonitor& operator=(const ResourceMonitor&) = delete;

    // Does nothing when a monitor thread is alive or the process statistics cannot be read.
    void start(double poll_s = 1.0);
    // Safe to call repeatedly; texts already on their way are dropped.
    void stop();
    bool is_running() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace rts
