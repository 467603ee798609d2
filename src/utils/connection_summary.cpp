#include "utils/connection_summary.hpp"

#include "config.hpp"
#include "utils/json_text.hpp"
#include "utils/number_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

const Json& empty_object() {
    static const Json empty = Json::object();
    return empty;
}

const Json& sub_block(const Json& section, const char* key) {
    if (!section.is_object()) return empty_object();
    const auto found = section.find(key);
    return found != section.end() && found->is_object() ? *found : empty_object();
}

// A setting as text the way the settings file shows it.
std::string plain_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return format_real(value.get<double>());
    return value.dump();
}

// The value of the first key that holds something (not absent, null, empty or zero).
const Json* first_set(const Json& block, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto found = block.find(key);
        if (found != block.end() && json_truthy(*found)) return &*found;
    }
    return nullptr;
}

// The whole-number value of a port; throws when it is not a number.
long long whole_number(const Json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Beyond this a conversion to a whole number is undefined; no port is that large anyway.
        if (!std::isfinite(real) || std::fabs(real) >= 9.0e18) throw std::invalid_argument("not a port");
        return static_cast<long long>(real);
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        long long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size()) return number;
    }
    throw std::invalid_argument("not a port");
}

std::string single_port(const Json& value) {
    try {
        return std::to_string(whole_number(value));
    } catch (const std::invalid_argument&) {
        return plain_text(value);
    }
}

std::string remote_ports(const Json* value) {
    if (!value) return "?";
    if (!value->is_array()) return single_port(*value);
    std::string joined;
    for (const auto& port : *value) {
        if (!joined.empty()) joined += ',';
        joined += std::to_string(whole_number(port));
    }
    return joined;
}

std::string sfp_summary(const Json& block) {
    const Json* address = first_set(block, {"ip", "host"});
    const std::string ip = address ? plain_text(*address) : "?";
    const std::string remote = remote_ports(first_set(block, {"port", "remote_port"}));
    const auto local = block.find("local_port");
    if (local != block.end() && !local->is_null()) {
        return ip + " (remote:" + remote + " local:" + single_port(*local) + ")";
    }
    return ip + " (remote:" + remote + ")";
}

std::string serial_summary(const Json& block) {
    const Json* port = first_set(block, {"port", "device"});
    const Json* baud = first_set(block, {"baudrate", "baud"});
    return (port ? plain_text(*port) : "?") + " @" + (baud ? plain_text(*baud) : "?");
}

// The TFTP link and the connection dialog keep the server's address under `ip`; `host` and
// `server` are older spellings still found in hand-written settings.
std::string tftp_summary(const Json& block) {
    const Json* host = first_set(block, {"ip", "host", "server"});
    return host ? plain_text(*host) : "?";
}

}  // namespace

std::string format_connection_summary(const Json& section) {
    try {
        if (!section.is_object()) return "-";
        const auto type = section.find("type");
        if (type == section.end() || !type->is_string()) return "-";
        const std::string& name = type->get_ref<const std::string&>();
        if (name == "sfp") return sfp_summary(sub_block(section, "sfp"));
        if (name == "serial") return serial_summary(sub_block(section, "serial"));
        if (name == "tftp") return tftp_summary(sub_block(section, "tftp"));
        return "-";
    } catch (const std::exception&) {
        return "-";
    }
}

std::string connection_type_text(const Json& connection) {
    const Json& target = sub_block(connection, "target");
    const auto type = target.find("type");
    if (type == target.end() || type->is_null()) return "-";
    return plain_text(*type);
}

}  // namespace rts
