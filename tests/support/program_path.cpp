/*
 * Lists the folders of PATH, then five fixed ones, and returns the first candidate that access()
 * reports as executable, so PATH wins when a name exists in both.
 */
#include "support/program_path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace rts::testing {

std::optional<std::string> find_program(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream entries(path);
        for (std::string folder; std::getline(entries, folder, ':');) {
            // Empty entries are dropped: "/a::/b" yields just "/a" and "/b".
            if (!folder.empty()) folders.push_back(folder);
        }
    }
    for (const char* folder : {"/usr/local/sbin", "/usr/sbin", "/sbin", "/usr/bin", "/bin"})
        folders.emplace_back(folder);
    for (const auto& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace rts::testing
