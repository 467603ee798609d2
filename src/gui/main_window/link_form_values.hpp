#pragma once

// What the connection settings dialog shows for one link, as plain values: read from the link's
// block of the connection settings with the defaults for whatever is missing, and written back as
// a block that always holds all three kinds of link, whichever is chosen.

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace rts {

// The types as the dialog shows them, in the order of its tabs.
inline constexpr std::array<const char*, 3> SHOWN_LINK_TYPES{"SFP", "TFTP", "Serial"};

struct LinkFormValues {
    static constexpr int DEFAULT_TFTP_PORT = 69;
    static constexpr int DEFAULT_SERIAL_BAUDRATE = 9600;
    static constexpr int DEFAULT_SFP_SERVER_PORT = 60003;
    static constexpr int DEFAULT_SFP_LOCAL_PORT = 60002;

    std::string shown_type = "SFP";
    std::string tftp_ip = "127.0.0.1";
    int tftp_port = DEFAULT_TFTP_PORT;
    std::string serial_port = "COM1";
    // As typed in an editable field: it becomes a number only when the block is built.
    std::string serial_baudrate = "9600";
    std::string sfp_ip = "127.0.0.1";
    int sfp_port = DEFAULT_SFP_SERVER_PORT;
    int sfp_local_port = DEFAULT_SFP_LOCAL_PORT;
    bool use_json_protocol = false;
    double prediction_offset_ms = 0.0;
    // Datagrams from an address other than the radar's are dropped unless this is on.
    bool accept_any_sender = false;

    bool operator==(const LinkFormValues&) const = default;
};

// The stored `type` as shown: "serial" as "Serial", any other text upper-cased, nothing as "SFP".
std::string shown_link_type(const nlohmann::ordered_json& type);
// The tab of a shown type; none for a type the dialog does not know.
int link_type_tab(const std::string& shown_type);

// The values of one link block (`target` or `lru`); a missing block or member takes its default.
LinkFormValues read_link_form(const nlohmann::ordered_json& link_block);

// The block to store, or the reason it cannot be built (a baud rate that is not a whole number).
struct LinkBlockResult {
    nlohmann::ordered_json block;
    std::string error;
    bool ok() const { return error.empty(); }
};
LinkBlockResult build_link_block(const LinkFormValues& values);

}  // namespace rts
