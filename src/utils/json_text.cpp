#include "utils/json_text.hpp"

namespace rts {

std::string dump_indented(const nlohmann::ordered_json& value) {
    return value.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dump_compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace rts
