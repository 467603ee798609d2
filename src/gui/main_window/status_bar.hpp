#pragma once

// The strip along the bottom of the main window: lamps for the target and LRU links, one status
// message that may clear itself, and the rate, latency and resource read-outs. It decides nothing;
// the main window tells it what to show.

#include "utils/event_loop.hpp"

#include <QFrame>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;

namespace rts {

class ResourceMonitor;
class StatusLamp;

class StatusBar : public QFrame {
public:
    static constexpr int DEFAULT_HEIGHT_PX = 24;
    static constexpr double DEFAULT_RESOURCE_POLL_S = 1.0;
    static constexpr int DEFAULT_STATUS_TIMEOUT_MS = 3000;
    static constexpr const char* READY_TEXT = "Ready";

    // `loop` runs on this widget's thread: it clears timed messages and carries the resource
    // monitor's texts over from its thread. The resource monitor starts here.
    explicit StatusBar(std::shared_ptr<EventLoop> loop, QWidget* parent = nullptr,
                       double resource_poll_s = DEFAULT_RESOURCE_POLL_S, int height = DEFAULT_HEIGHT_PX);
    ~StatusBar() override;
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    void set_target_connected(bool is_connected);
    void set_lru_connected(bool is_connected);

    // A positive time-out brings "Ready" back that many milliseconds later; 0 or none leaves the
    // message until the next one. Every message ends the previous message's time-out.
    void show_status_message(const QString& text, std::optional<int> timeout_ms = DEFAULT_STATUS_TIMEOUT_MS);
    void set_rate_text(const QString& text);
    void set_latency_text(const QString& text);

    // Starting while a monitor thread is alive does nothing; stopping returns at once and may be
    // repeated.
    void start_resource_monitor(double poll_s = DEFAULT_RESOURCE_POLL_S);
    void stop_resource_monitor();
    bool resource_monitor_running() const;

    QString status_text() const;
    QString rate_text() const;
    QString latency_text() const;
    QString resource_text() const;
    bool target_connected() const;
    bool lru_connected() const;

    QWidget* target_status_canvas() const;
    QWidget* lru_status_canvas() const;

private:
    void _cancel_pending_clear();

    std::shared_ptr<EventLoop> loop_;
    StatusLamp* target_lamp_ = nullptr;
    StatusLamp* lru_lamp_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* rate_label_ = nullptr;
    QLabel* latency_label_ = nullptr;
    QLabel* resource_label_ = nullptr;

    std::optional<EventLoop::TimerId> pending_clear_;
    // Counts messages, so a clear that was already under way when a newer message came is a no-op
    // even on a loop that cannot stop it any more.
    std::uint64_t message_serial_ = 0;

    std::unique_ptr<ResourceMonitor> resource_monitor_;
};

}  // namespace rts
