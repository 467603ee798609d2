#pragma once

// What the SFP packet inspector does to the radar link by hand: connect and disconnect it, send a
// probe, single commands, a test target in either dialect, the reset sequences, the per-ID reset
// payloads and free text. Every step says what it did through the log line callback (the
// inspector's Log tab) and asks for an error dialog where the operator must notice a refusal. The
// free text is only ever sent to the radar as a command; nothing of it runs here.

#include "core/links/communicator_interface.hpp"
#include "core/model/target_record.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rts {

inline constexpr const char* SFP_DEBUG_WINDOW_LOGGER = "target_simulator.gui.sfp_debug_window";

// The test target's defaults.
constexpr int DEF_TEST_ID = 1;
constexpr double DEF_TEST_RANGE = 30.0;
constexpr double DEF_TEST_AZIMUTH = 10.0;
constexpr double DEF_TEST_VELOCITY = 300.0;
constexpr double DEF_TEST_HEADING = 0.0;
constexpr double DEF_TEST_ALTITUDE = 10000.0;
constexpr double DEF_TEST_RCS = 1.0;
constexpr double DEF_TEST_AMPLITUDE = 100.0;

constexpr const char* LEGACY_RESET_PREAMBLE_COMMAND = "mex.t_rows=80\n";
constexpr const char* SFP_PROBE_TEXT = "SFP_PROBE\n";
constexpr int RESET_IDS_MAX_BYTES = 1020;

struct InspectorTestTarget {
    int target_id = DEF_TEST_ID;
    double range_nm = DEF_TEST_RANGE;
    double azimuth_deg = DEF_TEST_AZIMUTH;
    double velocity_kn = DEF_TEST_VELOCITY;
    double heading_deg = DEF_TEST_HEADING;
    double altitude_ft = DEF_TEST_ALTITUDE;
    double rcs = DEF_TEST_RCS;
    double amplitude = DEF_TEST_AMPLITUDE;
    bool active = true;
    bool traceable = true;
    bool restart = false;
};

// The target the fields describe, as the command builder takes it: velocity in ft/s, its current
// state equal to its one Fly to Point waypoint. Throws std::invalid_argument for an id outside
// 0..32.
TargetRecord make_test_target_record(const InspectorTestTarget& fields);

// A command text as sent: blanks trimmed at both ends and one line feed after a text that is left;
// an empty text stays empty.
std::string ensure_legacy_prefixed(std::string_view text);

// A port typed by the operator (blanks around it allowed); absent unless 0..65535.
std::optional<int> parse_port_number(std::string_view text);

class SfpInspectorActions {
public:
    using LinkSource = std::function<std::shared_ptr<CommunicatorInterface>()>;
    // A line for the inspector's log: its level ("INFO", "ERROR", "CRITICAL") and message.
    using LogLine = std::function<void(std::string_view level, const std::string& message)>;
    using ErrorDialog = std::function<void(const std::string& title, const std::string& text)>;
    // Reads the target fields; throws std::invalid_argument naming a field that holds no number.
    using TargetFields = std::function<InspectorTestTarget()>;

    SfpInspectorActions(LinkSource link, LogLine log, ErrorDialog error_dialog);

    // Sends `command` normalised; false (and said so) without an open link or when the send fails.
    bool send_simple_command(const std::string& command);
    bool send_tgtreset();
    bool send_pause();
    bool send_continue();
    // "Send Target" (legacy tgtset with its flags) and "Send Target (JSON)".
    void send_target(const TargetFields& fields, bool json);
    // "mex.t_rows=80" then "tgtset /-s", the second also when the first failed; true when both went.
    bool send_legacy_reset();
    bool send_json_reset();
    // The per-ID reset payloads of at most 1020 bytes each, all of them even after a failure.
    bool send_reset_ids();
    void send_script(const std::string& text);

    // "Connect" / "Disconnect": closes an open link; otherwise opens it to `ip` and the ports typed,
    // over the settings of `base_config` (the saved "sfp" block, so that the dialect stays).
    void toggle_connection(const std::string& ip, const std::string& local_port, const std::string& server_port,
                           const nlohmann::ordered_json& base_config);
    // "SFP_PROBE\n" from a socket of its own to ip:server port; the link need not be open.
    void send_probe(const std::string& ip, const std::string& server_port);

private:
    std::shared_ptr<CommunicatorInterface> open_link() const;
    void refuse_not_connected(const char* what, bool with_dialog = true);
    void send_target_as_json(CommunicatorInterface& link, const TargetRecord& target);
    void send_target_as_legacy(CommunicatorInterface& link, const TargetRecord& target);

    LinkSource link_;
    LogLine log_;
    ErrorDialog error_dialog_;
};

}  // namespace rts
