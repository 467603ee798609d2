#pragma once

// What every link to the radar's signal processor offers, whatever carries the bytes (SFP over UDP,
// a serial line, TFTP uploads). Callers never depend on the kind of link.
//
// Besides these operations each concrete link provides two class-level ones that need no
// instance: `static bool test_connection(const nlohmann::ordered_json& config)` and
// `static std::vector<std::string> list_available_ports()`.

#include "utils/callback_list.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rts {

class Scenario;

// The base send_commands: a link that cannot send live updates must say so loudly.
class NotImplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class CommunicatorInterface {
public:
    using ConnectionStateCallback = Callback<void(bool is_open)>;
    using CallbackId = std::uint64_t;

    virtual ~CommunicatorInterface() = default;

    // Establishes or configures the link from its type's configuration block; true when usable.
    virtual bool connect(const nlohmann::ordered_json& config) = 0;
    // Closes the link; safe when it is not open.
    virtual void disconnect() = 0;
    virtual bool is_open() const = 0;
    // The whole initial state of every target; true when everything was sent.
    virtual bool send_scenario(const Scenario& scenario) = 0;
    // Live updates; true when everything was sent. Called from the engine thread while the GUI
    // thread may disconnect: a send cut short that way returns false.
    virtual bool send_commands(const std::vector<std::string>& commands);

    // Optional capabilities; the base answers mean "not offered".
    // The link sends JSON payloads rather than legacy text commands.
    virtual bool _use_json_protocol() const { return false; }
    // True for a link over which the radar reports what it sees (status reports that a reset can
    // be confirmed by); the others only carry commands to it.
    virtual bool carries_radar_reports() const { return false; }
    virtual bool offers_connection_state_callbacks() const { return false; }
    // Registers a function told the open state after every connect and disconnect; the same
    // function registered again is kept once and keeps its id (see Callback). 0 when the link
    // offers no such callbacks.
    virtual CallbackId add_connection_state_callback(ConnectionStateCallback /*callback*/) { return 0; }
    virtual void remove_connection_state_callback(CallbackId /*id*/) {}
};

}  // namespace rts
