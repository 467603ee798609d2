#pragma once

#include <optional>
#include <string>

namespace rts::testing {

// The full path of an installed program, looked up in PATH and in the sbin folders (servers live
// there and are often outside a user's PATH); absent when it is not installed.
std::optional<std::string> find_program(const std::string& name);

}  // namespace rts::testing
