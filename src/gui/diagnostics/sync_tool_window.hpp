#pragma once

// "Latency Sync Tool": measures the link's latency by hand. It sends SYNC requests through the SFP
// link, once or periodically, takes the radar's replies from the router's queue (one each poll,
// every 100 ms), and shows the round trip and the one-way latency (half of it) as figures, a graph
// and a table of the newest results; on request it streams the samples to a CSV file in the
// "Temp" folder, written by a thread of the file's own. Everything else runs on the GUI thread,
// on timers of the event loop it is given.
//
// The latency monitor takes replies from the same queue: a reply reaches whichever reader comes
// first, so a reply to this window that the monitor took stays pending here.

#include "core/sfp/sync_latency_csv.hpp"
#include "core/sfp/sync_latency_tracker.hpp"
#include "core/sfp/sync_link.hpp"
#include "utils/event_loop.hpp"

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QChart;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QTreeWidget;
class QValueAxis;

namespace rts {

class DialogProvider;

struct SyncToolOptions {
    // Where the CSV file goes; empty: the "Temp" folder beside the executable.
    std::filesystem::path csv_folder;
    // Null: Qt's modal dialogs.
    std::shared_ptr<DialogProvider> dialogs;
    // Monotonic seconds; the host's steady clock when empty.
    std::function<double()> clock;
    // The cookies of the requests; uniform over 0..4294967295 when empty.
    std::function<std::uint32_t()> cookie_source;
    std::chrono::milliseconds csv_write_period = SyncLatencyCsvWriter::WRITE_PERIOD;
};

class SyncToolWindow : public QDialog {
public:
    static constexpr int WIDTH_PX = 900;
    static constexpr int HEIGHT_PX = 700;
    static constexpr int POLL_INTERVAL_MS = 100;
    static constexpr int DEFAULT_INTERVAL_MS = 500;
    static constexpr int MIN_INTERVAL_MS = 50;
    static constexpr int MAX_TABLE_ROWS = 50;
    static constexpr int TABLE_VISIBLE_ROWS = 8;
    static constexpr int TABLE_COLUMN_PX = 150;
    // The graph is 8 by 3 inches at 100 dots per inch.
    static constexpr int GRAPH_WIDTH_PX = 800;
    static constexpr int GRAPH_HEIGHT_PX = 300;

    // `communicator` sends the requests and `router` queues the replies; either may be null (then
    // nothing can be sent). `loop` runs the polls and ticks; it is held weakly, as the owner of the
    // GUI thread keeps it. Show the window with show(): it keeps the input while open.
    SyncToolWindow(QWidget* parent, std::shared_ptr<SyncRequestSender> communicator,
                   std::shared_ptr<SyncResultSource> router, std::shared_ptr<EventLoop> loop,
                   SyncToolOptions options = {});
    ~SyncToolWindow() override;
    SyncToolWindow(const SyncToolWindow&) = delete;
    SyncToolWindow& operator=(const SyncToolWindow&) = delete;

    // "Send Single SYNC", and each periodic tick.
    void _send_sync_request();
    // "Start Periodic" / "Stop Periodic".
    void _toggle_periodic();
    void _start_periodic();
    void _stop_periodic();
    void _clear_history();
    // The "Save to CSV" checkbox.
    void _on_csv_toggled(bool enabled);
    // One poll of the reply queue (the poll timer runs this every 100 ms).
    void _poll_sync_results();
    // Stops periodic sending and CSV saving; the window then goes. The second call does nothing.
    void _on_closing();

    bool is_periodic_active() const { return periodic_active_; }
    int interval_ms() const { return interval_ms_; }
    bool is_saving_csv() const { return csv_writer_ != nullptr; }
    // The file of the current or last CSV saving.
    const std::optional<std::filesystem::path>& csv_path() const { return csv_path_; }
    const SyncLatencyTracker& tracker() const { return tracker_; }

    QPushButton* send_button() const { return send_button_; }
    QPushButton* periodic_button() const { return periodic_button_; }
    QLineEdit* interval_field() const { return interval_field_; }
    QPushButton* clear_button() const { return clear_button_; }
    QCheckBox* csv_checkbox() const { return csv_checkbox_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* csv_status_label() const { return csv_status_label_; }
    QLabel* samples_value() const { return samples_value_; }
    QLabel* last_value() const { return last_value_; }
    QLabel* min_value() const { return min_value_; }
    QLabel* max_value() const { return max_value_; }
    QLabel* avg_value() const { return avg_value_; }
    QTreeWidget* results_table() const { return results_table_; }
    QChart* chart() const { return chart_; }
    QLineSeries* latency_series() const { return series_; }

protected:
    // The close box and Escape end here.
    void reject() override;

private:
    QWidget* _create_controls();
    QWidget* _create_statistics();
    QWidget* _create_graph();
    QWidget* _create_results_table();
    void _periodic_tick();
    void _schedule_poll();
    void _start_csv();
    void _stop_csv(bool tell_operator);
    void _add_result_row(const SyncReplySample& sample);
    void _update_statistics();
    void _update_graph();
    void _set_status(const QString& text);
    void _cancel(std::optional<EventLoop::TimerId>& timer);
    double _now_s() const;

    std::shared_ptr<SyncRequestSender> communicator_;
    std::shared_ptr<SyncResultSource> router_;
    std::weak_ptr<EventLoop> loop_;
    SyncToolOptions options_;
    std::shared_ptr<DialogProvider> dialogs_;
    SyncLatencyTracker tracker_;

    bool periodic_active_ = false;
    int interval_ms_ = DEFAULT_INTERVAL_MS;
    std::optional<EventLoop::TimerId> periodic_timer_;
    std::optional<EventLoop::TimerId> poll_timer_;
    bool closed_ = false;

    std::unique_ptr<SyncLatencyCsvWriter> csv_writer_;
    std::optional<std::filesystem::path> csv_path_;
    double csv_start_s_ = 0.0;

    // Timers hold this weakly: one that fires after the window is gone does nothing.
    std::shared_ptr<SyncToolWindow*> self_;

    QPushButton* send_button_ = nullptr;
    QPushButton* periodic_button_ = nullptr;
    QLineEdit* interval_field_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QCheckBox* csv_checkbox_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* csv_status_label_ = nullptr;
    QLabel* samples_value_ = nullptr;
    QLabel* last_value_ = nullptr;
    QLabel* min_value_ = nullptr;
    QLabel* max_value_ = nullptr;
    QLabel* avg_value_ = nullptr;
    QChart* chart_ = nullptr;
    QLineSeries* series_ = nullptr;
    QValueAxis* x_axis_ = nullptr;
    QValueAxis* y_axis_ = nullptr;
    QTreeWidget* results_table_ = nullptr;
};

}  // namespace rts
