#pragma once

#include <filesystem>

namespace rts {

// The folder of the running executable: settings, scenarios, target types and logger preferences
// live there. Falls back to the working folder when the executable cannot be located.
std::filesystem::path application_directory();

}  // namespace rts
