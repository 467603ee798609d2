#pragma once

// The list of archived runs in the archive folder, newest first, as the main window's "Analysis"
// tab shows it: for each run archive (a ".json" file other than a ".perf.json") its date and time,
// its scenario name and its duration. The date and time come from the file name
// ("YYYYMMDD_HHMMSS_<scenario>.json"), or from the file's modification time when the name does not
// start with them. A file that cannot be read is left out with a warning; the others are listed.

#include "analysis/read_progress.hpp"

#include <compare>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rts {

inline constexpr const char* MISSING_SCENARIO_NAME = "N/A";

// A local date and time, ordered as the wall clock reads.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long nanosecond = 0;

    auto operator<=>(const LocalDateTime&) const = default;
};

// "%Y-%m-%d %H:%M:%S", e.g. "2025-03-07 14:05:09".
std::string date_time_text(const LocalDateTime& value);

// The date and time of "YYYYMMDD_HHMMSS..." file names: the first two underscore-separated parts,
// exactly 8 and 6 digits forming a valid date and time of day; none otherwise.
std::optional<LocalDateTime> date_time_from_archive_name(std::string_view file_name);

// A point in time as the local wall clock shows it.
LocalDateTime local_date_time(const std::timespec& time);

struct ArchivedRun {
    LocalDateTime date_time;
    std::string scenario_name;  // "N/A" when the metadata has none
    std::string duration_text;  // one decimal, "0.0" when the metadata has none
    std::filesystem::path path;
};

struct ArchivedRunListing {
    std::vector<ArchivedRun> runs;  // newest first; equal times in the folder's listing order
    // "Could not read or parse archive {filename}: {e}", one per file left out.
    std::vector<std::string> warnings;
    bool cancelled = false;
};

// Lists the folder, reading each archive once for as long as its size and modification time stay
// the same: the list is rebuilt after every run, and an hour's archive is a gigabyte. Not for use
// from two threads at once.
class ArchivedRunCatalog {
public:
    // An empty listing when the folder does not exist. `progress` is told of every block read and
    // may stop the listing (then `cancelled` is set and the runs are incomplete).
    ArchivedRunListing list(const std::filesystem::path& folder, ReadProgress* progress = nullptr);

private:
    struct FileStamp {
        std::uintmax_t size_bytes = 0;
        std::timespec modified{};

        bool operator==(const FileStamp& other) const {
            return size_bytes == other.size_bytes && modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    struct RunFacts {
        std::string scenario_name;
        std::string duration_text;
    };
    struct Entry {
        FileStamp stamp;
        std::variant<RunFacts, std::string> facts_or_error;
    };

    std::map<std::filesystem::path, Entry> _read;
};

}  // namespace rts
