/*
 * Turns operator actions into text and hands it to a radar link that is fetched afresh from a
 * callback for each action. Fixed commands and the two resets go through send_simple_command,
 * which normalises the text; the test target, the reset IDs and the script prepare their own text
 * and share send_single_command below it. Sending actions first ask open_link for a usable link
 * and refuse if there is none, while toggle_connection also works on a closed link and send_probe
 * bypasses the link with its own UDP socket. Outcomes reach the operator through the log callback,
 * with a dialog for some refusals and errors. Standard exceptions from building or sending are
 * caught here and turned into log lines.
 */
#include "core/sfp/sfp_inspector_actions.hpp"

#include "core/commands/command_builder.hpp"
#include "core/model/target.hpp"
#include "core/model/units.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "utils/logger.hpp"
#include "utils/network.hpp"
#include "utils/number_text.hpp"
#include "utils/printable_text.hpp"

#include <fmt/format.h>

#include <cctype>
#include <span>
#include <stdexcept>

namespace rts {

namespace {

constexpr const char* CONNECTION_ERROR_TITLE = "Connection Error";
constexpr const char* NOT_CONNECTED_TEXT = "Communicator is not connected.";
constexpr double PROBE_SOCKET_TIMEOUT_S = 1.0;
// Highest value a 16-bit UDP port can hold, which is what lets send_probe narrow a parsed port to
// uint16_t without losing bits.
constexpr int MAX_PORT = 65535;

logging::Logger& window_logger() {
    return logging::get_logger(SFP_DEBUG_WINDOW_LOGGER);
}

// One text unchanged in one datagram over SFP; another kind of link sends it as its one command.
bool send_single_command(CommunicatorInterface& link, const std::string& text) {
    // The concrete type decides the route: an SFP link has its own single-command call, while
    // other links get a list holding this one text. Both routes report success as a bool.
    if (auto* sfp = dynamic_cast<SFPCommunicator*>(&link)) return sfp->_send_single_command(text);
    return link.send_commands({text});
}

// A copy of a JSON payload in the temp folder, when the link keeps such copies; never fails.
void save_json_payload_copy(CommunicatorInterface& link, const std::string& content, const std::string& prefix) {
    auto* sfp = dynamic_cast<SFPCommunicator*>(&link);
    // Links of another type have no such copy to make, so this is a quiet no-op for them and
    // callers need not check the type first.
    if (sfp == nullptr) return;
    try {
        sfp->_save_json_payload_to_temp(content, prefix);
    } catch (const std::exception&) {
        // A debug copy is never worth a failed send.
    }
}

// The text in single quotes with its line ends written as escapes, so the log shows one line.
std::string quoted_one_line(const std::string& text) {
    // For example, the text tgtset followed by a line feed is logged as 'tgtset\n', with a visible
    // backslash and n. Only the returned copy is changed, so the text to be sent keeps its real
    // line ends.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// Works on a view and copies once at the end. The casts to unsigned char matter because isspace is
// undefined for negative char values, which bytes above 127 can be. A text of blanks alone comes
// back empty.
std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// Fills both the waypoint and the record's current state from the same fields, so the two must be
// changed together if a field is added.
TargetRecord make_test_target_record(const InspectorTestTarget& fields) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::FLY_TO_POINT;
    waypoint.target_range_nm = fields.range_nm;
    waypoint.target_azimuth_deg = fields.azimuth_deg;
    waypoint.target_altitude_ft = fields.altitude_ft;
    // The operator enters knots but the model works in feet per second; the default 300 kn becomes
    // roughly 506 ft/s. The same conversion is repeated for the current velocity below.
    waypoint.target_velocity_fps = fields.velocity_kn * KNOTS_TO_FPS;
    waypoint.target_heading_deg = fields.heading_deg;
    // Built before the record because an id out of range is rejected by an exception, which
    // send_target reports as an input error.
    const Target target(fields.target_id, {waypoint});

    TargetRecord record(target);
    record.active = fields.active;
    record.traceable = fields.traceable;
    record.restart = fields.restart;
    record.rcs = fields.rcs;
    record.amplitude = fields.amplitude;
    // The current state is set explicitly from the fields, so what the command builders receive
    // does not depend on how a record derives its start from a waypoint.
    record.current_range_nm = fields.range_nm;
    record.current_azimuth_deg = fields.azimuth_deg;
    record.current_velocity_fps = fields.velocity_kn * KNOTS_TO_FPS;
    record.current_heading_deg = fields.heading_deg;
    record.current_altitude_ft = fields.altitude_ft;
    return record;
}

std::string ensure_legacy_prefixed(std::string_view text) {
    // Trimming first removes any line end already present, so the result ends in exactly one: "
    // tgtset 1 \r\n" becomes "tgtset 1\n". Running the function again on its own result changes
    // nothing.
    std::string out = trimmed(text);
    if (!out.empty()) out.push_back('\n');
    return out;
}

std::optional<int> parse_port_number(std::string_view text) {
    int port = 0;
    // The range is tested only after the parse succeeded. "65535" and "0" are accepted, while
    // "65536", "-1" and a text that is not a whole number give nullopt.
    if (!parse_whole_number(text, port) || port < 0 || port > MAX_PORT) return std::nullopt;
    return port;
}

// The log and dialog callbacks are called without a check, so both must hold a function. The link
// source may be empty, which counts as having no link.
SfpInspectorActions::SfpInspectorActions(LinkSource link, LogLine log, ErrorDialog error_dialog)
    : link_(std::move(link)), log_(std::move(log)), error_dialog_(std::move(error_dialog)) {}

// Returns null alike for a missing source, a missing link and a closed one. The shared pointer
// keeps the link object alive while the caller sends, though the link may still close in the
// meantime.
std::shared_ptr<CommunicatorInterface> SfpInspectorActions::open_link() const {
    auto link = link_ ? link_() : nullptr;
    if (!link || !link->is_open()) return nullptr;
    return link;
}

// `what` is put into the log sentence, so it must read well after "Cannot send". The log line is
// written in either case; only the dialog is optional.
void SfpInspectorActions::refuse_not_connected(const char* what, bool with_dialog) {
    log_("ERROR", fmt::format("ERROR: Cannot send {}, not connected.", what));
    if (with_dialog) error_dialog_(CONNECTION_ERROR_TITLE, NOT_CONNECTED_TEXT);
}

// Does the whole job for one text: link check, normalising, sending and logging. Standard
// exceptions from these steps end as a false result, so the reset methods can chain calls and look
// only at the returned bool.
bool SfpInspectorActions::send_simple_command(const std::string& command) {
    try {
        const auto link = open_link();
        if (!link) {
            refuse_not_connected("command");
            return false;
        }
        // A blank command becomes an empty text here and is still passed to the link, whose answer
        // decides whether it counts as sent.
        const std::string text = ensure_legacy_prefixed(command);
        const bool sent = send_single_command(*link, text);
        if (sent) {
            log_("INFO", "Successfully sent command: " + text);
        } else {
            log_("ERROR", "Failed to send command: " + text);
        }
        return sent;
    } catch (const std::exception& e) {
        window_logger().log_exception(logging::Level::ERROR, e, "Sending a command failed");
        log_("ERROR", fmt::format("ERROR: {}", e.what()));
        return false;
    }
}

bool SfpInspectorActions::send_tgtreset() {
    return send_simple_command(build_tgtreset());
}

bool SfpInspectorActions::send_pause() {
    return send_simple_command(build_pause());
}

bool SfpInspectorActions::send_continue() {
    return send_simple_command(build_continue());
}

// The link is checked before the fields are read, so with no connection the operator hears about
// that and not about a mistyped number.
void SfpInspectorActions::send_target(const TargetFields& fields, bool json) {
    const auto link = open_link();
    if (!link) {
        refuse_not_connected("target");
        return;
    }
    try {
        // fields() runs inside the try because it throws for a field that holds no number. The
        // record is complete before anything is sent, so bad input sends nothing.
        const TargetRecord target = make_test_target_record(fields());
        if (json) {
            send_target_as_json(*link, target);
        } else {
            send_target_as_legacy(*link, target);
        }
    } catch (const std::invalid_argument& e) {
        // This handler has to stand before the one for std::exception, its base class, or input
        // errors would be shown as unexpected ones.
        const std::string text = fmt::format("Invalid input value: {}", e.what());
        log_("ERROR", "ERROR: " + text);
        error_dialog_("Input Error", text);
    } catch (const std::exception& e) {
        window_logger().log_exception(logging::Level::ERROR, e, "Sending the test target failed");
        log_("CRITICAL", fmt::format("ERROR: {}", e.what()));
        error_dialog_("Unexpected Error", e.what());
    }
}

// Handles its own exceptions, so a failure while building or sending JSON is logged here and does
// not reach the dialogs of send_target. The legacy counterpart lets them through.
void SfpInspectorActions::send_target_as_json(CommunicatorInterface& link, const TargetRecord& target) {
    try {
        std::string payload = build_json_update({target});
        // Saved before the line feed is added, so the copy holds the payload just as the builder
        // returned it.
        save_json_payload_copy(link, payload, "sfp_debug_send");
        // The empty test comes first because back() on an empty string is undefined. A payload
        // that already ends in a line feed does not get a second one.
        if (payload.empty() || payload.back() != '\n') payload.push_back('\n');
        log_("INFO", fmt::format("Built JSON payload for target {}.", target.target_id));
        if (send_single_command(link, payload)) {
            log_("INFO", fmt::format("Successfully sent JSON payload for target {}.", target.target_id));
        } else {
            log_("ERROR", fmt::format("Failed to send JSON payload for target {}.", target.target_id));
        }
    } catch (const std::exception& e) {
        window_logger().log_exception(logging::Level::ERROR, e, "Building or sending the JSON payload failed");
        log_("ERROR", "ERROR: Failed to build/send JSON payload.");
    }
}

// Has no handler of its own: an exception from the builder or the link goes up to send_target,
// which logs it and opens a dialog.
void SfpInspectorActions::send_target_as_legacy(CommunicatorInterface& link, const TargetRecord& target) {
    const std::string text = ensure_legacy_prefixed(build_tgtset_from_target_state(target, true));
    // Logged before the send, so the exact text is on record even when the link refuses it.
    log_("INFO", "Built command: " + quoted_one_line(text));
    if (send_single_command(link, text)) {
        log_("INFO", fmt::format("Successfully sent command for target {}.", target.target_id));
    } else {
        log_("ERROR", fmt::format("Failed to send command for target {}.", target.target_id));
    }
}

bool SfpInspectorActions::send_legacy_reset() {
    // Checked up front so that a closed link gives one refusal naming the reset, not one for each
    // of the two commands. The sends below look the link up again themselves.
    if (!open_link()) {
        refuse_not_connected("reset");
        return false;
    }
    try {
        log_("INFO", "Sending legacy reset sequence...");
        // Both results are stored before they are combined. Writing the calls directly into the &&
        // would skip the second command whenever the first failed.
        const bool preamble_sent = send_simple_command(LEGACY_RESET_PREAMBLE_COMMAND);
        const bool reset_sent = send_simple_command(LEGACY_RESET_ALL_COMMAND);
        return preamble_sent && reset_sent;
    } catch (const std::exception& e) {
        window_logger().log_exception(logging::Level::ERROR, e, "Sending the legacy reset failed");
        log_("ERROR", "ERROR: Failed to send reset.");
        return false;
    }
}

bool SfpInspectorActions::send_json_reset() {
    if (!open_link()) {
        refuse_not_connected("reset");
        return false;
    }
    try {
        log_("INFO", "Sending JSON reset payload...");
        // The constant passes through the same trimming as a typed command, so it leaves with a
        // single line feed at its end.
        return send_simple_command(JSON_GLOBAL_RESET_COMMAND);
    } catch (const std::exception& e) {
        window_logger().log_exception(logging::Level::ERROR, e, "Sending the JSON reset failed");
        log_("ERROR", "ERROR: Failed to send reset.");
        return false;
    }
}

bool SfpInspectorActions::send_reset_ids() {
    const auto link = open_link();
    if (!link) {
        refuse_not_connected("reset IDs");
        return false;
    }
    try {
        const std::vector<std::string> payloads = build_json_reset_ids(31, RESET_IDS_MAX_BYTES);
        // No payloads counts as a failure; without this test front() below would be undefined, and
        // the loop would report success after sending nothing.
        if (payloads.empty()) {
            log_("ERROR", "ERROR: Cannot build reset ID payloads.");
            return false;
        }
        // Only the first part is copied to the temp folder. Its name counts from 0, while the log
        // lines below count from 1.
        save_json_payload_copy(*link, payloads.front(), "sfp_debug_reset_ids_part_0");
        bool all_sent = true;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            log_("INFO", fmt::format("Sending Reset IDs JSON payload part {}/{}...", i + 1, payloads.size()));
            // Parts go out exactly as built, without trimming or an added line feed, so the size
            // limit given to the builder still holds for what is sent. If part 2 of 3 fails, part
            // 3 is still sent and the result is false.
            if (!send_single_command(*link, payloads[i])) {
                log_("ERROR", fmt::format("Failed to send Reset IDs payload part {}.", i + 1));
                all_sent = false;
            }
        }
        if (all_sent) {
            log_("INFO", "Successfully sent all Reset IDs JSON payloads.");
        } else {
            log_("ERROR", "One or more Reset IDs JSON payloads failed.");
        }
        return all_sent;
    } catch (const std::exception& e) {
        window_logger().log_exception(logging::Level::ERROR, e, "Sending the Reset IDs payloads failed");
        log_("ERROR", "ERROR: Failed to send Reset IDs.");
        return false;
    }
}

// Sends the script as one text: the ends are trimmed but inner line breaks stay, so "a\n b \n"
// goes out as "a\n b\n". A missing link is only logged, without a dialog.
void SfpInspectorActions::send_script(const std::string& text) {
    const auto link = open_link();
    if (!link) {
        refuse_not_connected("script", false);
        return;
    }
    try {
        send_single_command(*link, ensure_legacy_prefixed(text));
    } catch (const std::exception& e) {
        log_("ERROR", fmt::format("ERROR: Invalid input for script sending: {}", e.what()));
    }
}

void SfpInspectorActions::toggle_connection(const std::string& ip, const std::string& local_port,
                                            const std::string& server_port, const nlohmann::ordered_json& base_config) {
    // Asks the source directly because open_link would return null for a closed link, which is the
    // very case that needs connecting.
    const auto link = link_ ? link_() : nullptr;
    if (!link) {
        log_("ERROR", "ERROR: No shared communicator available.");
        error_dialog_("Error", "No shared communicator available.");
        return;
    }
    // Disconnecting comes before the ports are parsed, so a bad port text cannot stop the operator
    // from closing the link.
    if (link->is_open()) {
        link->disconnect();
        return;
    }
    const auto port = parse_port_number(server_port);
    const auto local = parse_port_number(local_port);
    if (!port || !local) {
        // Names one bad field at a time, the server port first when both are wrong.
        const std::string text = fmt::format("Invalid connection settings: '{}' is not a port number",
                                             printable_text(!port ? server_port : local_port, 40));
        log_("ERROR", "ERROR: " + text);
        error_dialog_("Input Error", text);
        return;
    }
    // Works on a copy, so the caller's settings stay as they were. The typed address and ports
    // replace the saved ones and other keys survive; a base that is not an object, such as null,
    // starts from an empty one.
    nlohmann::ordered_json config = base_config.is_object() ? base_config : nlohmann::ordered_json::object();
    config["ip"] = ip;
    config["port"] = *port;
    config["local_port"] = *local;
    if (!link->connect(config)) {
        log_("ERROR", fmt::format("ERROR: Could not connect to {}:{} from local port {}.", printable_text(ip, 80),
                                  *port, *local));
    }
}

void SfpInspectorActions::send_probe(const std::string& ip, const std::string& server_port) {
    const auto port = parse_port_number(server_port);
    if (!port) {
        log_("ERROR", "ERROR: Invalid port number for probe.");
        return;
    }
    const std::string shown_ip = printable_text(ip, 80);
    try {
        UdpSocketOptions options;
        options.receive_buffer_bytes = std::nullopt;
        options.receive_timeout_s = PROBE_SOCKET_TIMEOUT_S;
        // Port 0 on the wildcard address lets the system pick a free local port, so the probe does
        // not compete with the link for its configured one.
        auto socket = create_udp_socket("0.0.0.0", 0, options);
        if (!socket) throw std::runtime_error("no socket could be opened");
        // The view's length leaves out the terminating zero, so ten bytes are sent: nine
        // characters and the line feed.
        const std::string_view probe = SFP_PROBE_TEXT;
        const bool sent =
            udp_send_to(*socket, std::span(reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()),
                        UdpEndpoint{ip, static_cast<std::uint16_t>(*port)});
        // Closed before the result is examined, so the throw on the next line does not leave the
        // socket open.
        close_udp_socket(*socket);
        if (!sent) throw std::runtime_error("the system refused the datagram");
        // Means only that the system accepted the datagram; UDP gives no sign of whether it
        // arrived.
        log_("INFO", fmt::format("Sent probe to {}:{}", shown_ip, *port));
    } catch (const std::exception& e) {
        log_("ERROR", fmt::format("Failed to send probe to {}:{}: {}", shown_ip, *port, e.what()));
    }
}

}  // namespace rts
