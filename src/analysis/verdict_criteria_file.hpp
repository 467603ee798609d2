#pragma once

// Reading a criteria file (the operator's own JSON, read whole up to the size any input file may
// have) into the limits that judge a run.

#include "analysis/verdict_criteria.hpp"

#include <filesystem>
#include <string>

namespace rts {

// False with the reason in `error` when the file cannot be read ("the criteria file cannot be
// read: ..."), is not JSON ("the criteria file <path> is not JSON: ...") or holds a mistake ("the
// criteria file <path>: <what is wrong>"); `criteria` is then left as it was.
bool read_verdict_criteria_file(const std::filesystem::path& path, VerdictCriteria& criteria, std::string& error);

}  // namespace rts
