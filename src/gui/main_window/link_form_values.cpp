/*
 * Turns one link's JSON block into plain form values and back. Reading goes through small helpers
 * that take a possibly null member and a fallback, so absent blocks and members leave the defaults
 * of LinkFormValues in place. Building lower-cases the type and turns the baud rate text into a
 * number, or returns an error text instead of a block. The shown spelling of a type is also the
 * key by which its tab is found.
 */
#include "gui/main_window/link_form_values.hpp"

#include "config.hpp"
#include "utils/number_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Yields a shared null for a missing key or a non-object, so lookups can be chained without
// checks: with no "sfp" block, its "port" is null too. The result may refer into `block`, which
// must outlive it.
const Json& member(const Json& block, const char* key) {
    static const Json none;
    if (!block.is_object()) return none;
    const auto found = block.find(key);
    return found != block.end() ? *found : none;
}

std::string text_or(const Json& value, const std::string& fallback) {
    if (value.is_null()) return fallback;
    // dump() on a string would add quotes; on a number it gives the digits, so a stored 115200
    // becomes the text 115200.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Settings files written by hand hold port numbers as numbers or as their text; anything else
// leaves the default in the field.
int whole_or(const Json& value, int fallback) {
    int number = 0;
    if (value.is_number_integer()) {
        const auto wide = value.get<long long>();
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return fallback;
        return static_cast<int>(wide);
    }
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Checked before the cast, since converting a double outside int's range is undefined.
        // 8080.0 gives 8080, while 8080.5 gives the fallback.
        if (!std::isfinite(real) || std::trunc(real) != real || std::fabs(real) > std::numeric_limits<int>::max())
            return fallback;
        return static_cast<int>(real);
    }
    if (value.is_string() && parse_whole_number(value.get<std::string>(), number)) return number;
    return fallback;
}

double real_or(const Json& value, double fallback) {
    if (!value.is_number()) return fallback;
    const double real = value.get<double>();
    return std::isfinite(real) ? real : fallback;
}

}  // namespace

std::string shown_link_type(const Json& type) {
    std::string text = type.is_string() ? type.get<std::string>() : (type.is_null() ? std::string() : type.dump());
    // Lower-casing first makes the comparison with "serial" ignore case: "SERIAL" ends as "Serial"
    // and "Tftp" as "TFTP". The unsigned char parameter keeps std::tolower defined for bytes above
    // 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.empty()) return "SFP";
    if (text == "serial") return "Serial";
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The match is exact, so "Serial" gives 2 but "serial" gives -1. The position in the array serves
// as the tab index.
int link_type_tab(const std::string& shown_type) {
    const auto found = std::find(SHOWN_LINK_TYPES.begin(), SHOWN_LINK_TYPES.end(), shown_type);
    return found == SHOWN_LINK_TYPES.end() ? -1 : static_cast<int>(found - SHOWN_LINK_TYPES.begin());
}

LinkFormValues read_link_form(const Json& link_block) {
    LinkFormValues values;
    values.shown_type = shown_link_type(member(link_block, "type"));

    const Json& tftp = member(link_block, "tftp");
    values.tftp_ip = text_or(member(tftp, "ip"), values.tftp_ip);
    values.tftp_port = whole_or(member(tftp, "port"), values.tftp_port);

    const Json& serial = member(link_block, "serial");
    values.serial_port = text_or(member(serial, "port"), values.serial_port);
    values.serial_baudrate = text_or(member(serial, "baudrate"), values.serial_baudrate);

    const Json& sfp = member(link_block, "sfp");
    values.sfp_ip = text_or(member(sfp, "ip"), values.sfp_ip);
    values.sfp_port = whole_or(member(sfp, "port"), values.sfp_port);
    values.sfp_local_port = whole_or(member(sfp, "local_port"), values.sfp_local_port);
    // Read as the link reads them, so that the dialog shows what the link does.
    const Json& json_flag = member(sfp, "use_json_protocol");
    values.use_json_protocol = !json_flag.is_null() && json_truthy(json_flag);
    values.prediction_offset_ms = real_or(member(sfp, "prediction_offset_ms"), values.prediction_offset_ms);
    const Json& any_sender = member(sfp, "accept_any_sender");
    values.accept_any_sender = !any_sender.is_null() && json_truthy(any_sender);
    return values;
}

LinkBlockResult build_link_block(const LinkFormValues& values) {
    int baudrate = 0;
    // Checked whatever type is chosen, because the serial block is written in any case.
    if (!parse_whole_number(values.serial_baudrate, baudrate)) {
        return {nullptr, fmt::format("Baud Rate must be a whole number, not '{}'.", values.serial_baudrate)};
    }
    std::string type = values.shown_type;
    // "Serial" is stored as "serial", which shown_link_type turns back into "Serial".
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Json block = Json::object();
    block["type"] = type;
    block["tftp"] = Json{{"ip", values.tftp_ip}, {"port", values.tftp_port}};
    block["serial"] = Json{{"port", values.serial_port}, {"baudrate", baudrate}};
    block["sfp"] = Json{{"ip", values.sfp_ip},
                        {"port", values.sfp_port},
                        {"local_port", values.sfp_local_port},
                        {"use_json_protocol", values.use_json_protocol},
                        {"prediction_offset_ms", values.prediction_offset_ms},
                        {"accept_any_sender", values.accept_any_sender}};
    return {std::move(block), {}};
}

}  // namespace rts
