#pragma once

// A fast pass over a run's archive file: checks that the whole file is one JSON document (RFC 8259:
// strict numbers, escapes and UTF-8, nothing but blanks after the value) and picks out
// metadata.scenario_name on the way, without building the document or converting a single number.
// An hour's archive holds every position of the run, a gigabyte and more, and all the analysis
// needs of it is that name.

#include "analysis/read_progress.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace rts {

struct ArchiveScan {
    enum class Verdict {
        VALID,        // one well-formed JSON document
        INVALID,      // not JSON (or not readable as such); the caller finds out why
        READ_FAILED,  // the file could not be opened or read: `error` says why
    };
    Verdict verdict = Verdict::INVALID;
    bool top_level_object = false;
    // The raw JSON text of the top-level metadata object's scenario_name when it is a string, quotes
    // and escapes included; none when absent or not a string.
    std::optional<std::string> scenario_name_literal;
    std::string error;
};

// The longest single value (a string, a number) the check holds while it reads on; an archive's
// values are names and numbers, and one longer than this is not an archive of a run.
inline constexpr std::size_t MAX_ARCHIVE_TOKEN_BYTES = std::size_t{64} << 20;

// READ_FAILED, saying so, for a value longer than MAX_ARCHIVE_TOKEN_BYTES, and with READ_CANCELLED
// when `progress` stops the read.
ArchiveScan scan_archive_file(const std::filesystem::path& path, ReadProgress* progress = nullptr);

}  // namespace rts
