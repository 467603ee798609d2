#pragma once

// The SFP packet inspector: a tool window for working the radar link by hand. It connects and
// disconnects the main window's target link, sends a probe, a test target, fixed commands, the
// reset sequences and free text, keeps a log of what it did, and shows what the radar sends back
// (the last datagram with its header, the latest payload of each flow, the history of datagrams),
// polling the payload router on the GUI thread.

#include "core/sfp/ris_table_rows.hpp"
#include "core/sfp/sfp_inspector_actions.hpp"
#include "utils/event_loop.hpp"

#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class QCloseEvent;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace rts {

class CommunicatorInterface;
class ConfigManager;
class DebugPayloadRouter;
class DialogProvider;
class FixedLinesTextView;
class RisTablesView;
class SfpHistoryTab;
class SfpImageView;
class SfpTargetSenderFrame;
class SimulationStateHub;
namespace logging {
class Logger;
}

// What the inspector reaches of the main window. Every member may be empty.
struct SfpDebugWindowContext {
    // The target link as it is now: new settings make new links, and the inspector follows.
    std::function<std::shared_ptr<CommunicatorInterface>()> target_link;
    std::shared_ptr<DebugPayloadRouter> router;
    // The ownship the polar RIS view is placed around.
    std::shared_ptr<SimulationStateHub> hub;
    // The main window's "connection" settings; when empty, the store's are read.
    std::function<nlohmann::ordered_json()> connection_config;
    std::shared_ptr<ConfigManager> settings;
    // Null: Qt's modal dialogs.
    std::shared_ptr<DialogProvider> dialogs;
    // The GUI thread's loop: polling passes, and link state changes reported from other threads.
    std::shared_ptr<EventLoop> loop;
};

class SfpDebugWindow : public QWidget {
public:
    static constexpr int WIDTH_PX = 1100;
    static constexpr int HEIGHT_PX = 700;
    static constexpr int GUI_POLL_INTERVAL_MS = 100;
    static constexpr const char* DEFAULT_IP = "127.0.0.1";
    static constexpr const char* DEFAULT_LOCAL_PORT = "60002";
    static constexpr const char* DEFAULT_SERVER_PORT = "60003";
    static constexpr const char* DEFAULT_SCRIPT = "print('hello from client')";
    static constexpr int LOG_LINES = 12;
    static constexpr int RAW_LINES = 12;

    // A window of its own over `parent`. Polling starts one interval after construction.
    explicit SfpDebugWindow(SfpDebugWindowContext context, QWidget* parent = nullptr);
    ~SfpDebugWindow() override;
    SfpDebugWindow(const SfpDebugWindow&) = delete;
    SfpDebugWindow& operator=(const SfpDebugWindow&) = delete;

    // "Disconnect" while the link is open, "Connect" otherwise. GUI thread.
    void update_toggle_state(bool connected);
    // "[{level}] {message}" in the Log tab, and the message on the inspector's logger at INFO.
    void _log_to_widget(std::string_view level, const std::string& message);
    // One polling pass: the router's latest payloads to their views, the last datagram to "Raw"
    // and the history; then the next pass is scheduled.
    void _process_latest_payloads();
    // Stops polling and lets go of the link's state callback; the second and later calls do nothing.
    void _on_closing();

    int poll_interval_ms() const { return poll_interval_ms_; }
    bool is_polling() const { return poll_timer_.has_value(); }
    SfpInspectorActions& actions() { return actions_; }

    QLineEdit* ip_field() const { return ip_field_; }
    QLineEdit* local_port_field() const { return local_port_field_; }
    QLineEdit* server_port_field() const { return server_port_field_; }
    QPushButton* connect_button() const { return connect_button_; }
    QPushButton* probe_button() const { return probe_button_; }
    SfpTargetSenderFrame* target_sender() const { return target_sender_; }
    QLineEdit* script_field() const { return script_field_; }
    QPushButton* script_send_button() const { return script_send_button_; }
    QTabWidget* tabs() const { return tabs_; }
    FixedLinesTextView* raw_view() const { return raw_view_; }
    FixedLinesTextView* log_view() const { return log_view_; }
    RisTablesView* ris_view() const { return ris_view_; }
    SfpHistoryTab* history_tab() const { return history_tab_; }
    SfpImageView* mfd_view() const { return mfd_view_; }
    SfpImageView* sar_view() const { return sar_view_; }
    FixedLinesTextView* bin_view() const { return bin_view_; }
    FixedLinesTextView* json_view() const { return json_view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* create_connection_bar();
    QWidget* create_script_frame();
    QTabWidget* create_tabs();
    void connect_buttons();
    nlohmann::ordered_json connection_settings() const;
    nlohmann::ordered_json saved_sfp_block() const;
    void fill_connection_fields();
    void read_poll_interval();
    std::shared_ptr<CommunicatorInterface> current_link() const;
    // Moves the state callback to the link there is now, when the links were made anew.
    void follow_current_link();
    void schedule_poll();
    void show_payload(const std::string& view, const std::vector<std::uint8_t>& payload);
    OwnshipPositionFt ownship_position() const;
    void _toggle_connection();
    void _send_probe();

    SfpDebugWindowContext context_;
    std::shared_ptr<DialogProvider> dialogs_;
    logging::Logger& logger_;
    SfpInspectorActions actions_;
    int poll_interval_ms_ = GUI_POLL_INTERVAL_MS;
    std::optional<EventLoop::TimerId> poll_timer_;
    bool closed_ = false;
    // The link whose state callback is registered, and its id there.
    std::shared_ptr<CommunicatorInterface> watched_link_;
    CommunicatorInterface::CallbackId watch_id_ = 0;
    const std::thread::id gui_thread_ = std::this_thread::get_id();
    // Calls handed to the loop run only while this lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QLineEdit* ip_field_ = nullptr;
    QLineEdit* local_port_field_ = nullptr;
    QLineEdit* server_port_field_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QPushButton* probe_button_ = nullptr;
    SfpTargetSenderFrame* target_sender_ = nullptr;
    QLineEdit* script_field_ = nullptr;
    QPushButton* script_send_button_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    FixedLinesTextView* raw_view_ = nullptr;
    FixedLinesTextView* log_view_ = nullptr;
    RisTablesView* ris_view_ = nullptr;
    SfpHistoryTab* history_tab_ = nullptr;
    SfpImageView* mfd_view_ = nullptr;
    SfpImageView* sar_view_ = nullptr;
    FixedLinesTextView* bin_view_ = nullptr;
    FixedLinesTextView* json_view_ = nullptr;
};

}  // namespace rts
