/*
 * Lists the run archives of a folder and remembers what was read from each, keyed by path and
 * checked against file size and modification time. For each file the listing either reuses the
 * remembered entry or reads the metadata and reduces it to a scenario name and a duration text, or
 * to an error text. That entry then becomes a row or a warning. The new set of entries replaces
 * the remembered one only after a listing that was not cancelled, which also forgets files that
 * have gone.
 */
#include "analysis/archived_run_list.hpp"

#include "analysis/archive_metadata_file.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The ".perf" names are refused first because ".perf.json" also ends in ".json". The comparison is
// case-sensitive, so "run.JSON" is not listed.
bool is_run_archive_name(std::string_view name) {
    if (ends_with(name, ".perf.csv") || ends_with(name, ".perf.json")) return false;
    return ends_with(name, ".json");
}

// Takes digits alone, with no sign or space. Nothing guards against overflow, so callers must pass
// short pieces; here they are two or four characters long. Empty text would give 0.
std::optional<int> digits_value(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table directly.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return DAYS[month - 1];
}

// A scenario name that is not a string is shown as its JSON text, so the number 42 reads "42" and
// null reads "null".
std::string metadata_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::string date_time_text(const LocalDateTime& value) {
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", value.year, value.month, value.day, value.hour,
                       value.minute, value.second);
}

std::optional<LocalDateTime> date_time_from_archive_name(std::string_view file_name) {
    const auto first_end = file_name.find('_');
    if (first_end == std::string_view::npos) return std::nullopt;
    const std::string_view date = file_name.substr(0, first_end);
    std::string_view time = file_name.substr(first_end + 1);
    // Without a second underscore the rest of the name is taken whole: "20250307_140509.json"
    // gives "140509.json", which is not six characters long, so such a file is dated by its
    // modification time.
    time = time.substr(0, time.find('_'));
    // The exact lengths also keep the substr calls below within the text, as substr throws when
    // its start lies past the end.
    if (date.size() != 8 || time.size() != 6) return std::nullopt;
    const auto year = digits_value(date.substr(0, 4));
    const auto month = digits_value(date.substr(4, 2));
    const auto day = digits_value(date.substr(6, 2));
    const auto hour = digits_value(time.substr(0, 2));
    const auto minute = digits_value(time.substr(2, 2));
    const auto second = digits_value(time.substr(4, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The month is tested before days_in_month is called, and || stops at the first failure, so
    // the table is not read out of range. 20250229 is refused, while 20240229 passes.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return LocalDateTime{*year, *month, *day, *hour, *minute, *second, 0};
}

// The nanoseconds are carried over, so files dated by modification time still sort correctly
// within one second.
LocalDateTime local_date_time(const std::timespec& time) {
    std::tm local{};
    const std::time_t seconds = time.tv_sec;
    localtime_r(&seconds, &local);
    return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min,         local.tm_sec,     time.tv_nsec};
}

ArchivedRunListing ArchivedRunCatalog::list(const std::filesystem::path& folder, ReadProgress* progress) {
    ArchivedRunListing listing;
    std::error_code error;
    // The error_code overload reports a missing or unreadable folder as false instead of throwing.
    if (!std::filesystem::is_directory(folder, error)) {
        _read.clear();
        return listing;
    }
    std::map<std::filesystem::path, Entry> still_there;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path path = it->path();
        const std::string name = path.filename().string();
        if (!is_run_archive_name(name)) continue;

        struct stat status {};
        FileStamp stamp;
        // The stamp is taken before the file is read, so a later write that changes the size or
        // time makes the next listing read the file again. If stat fails, the stamp stays at zero.
        if (::stat(path.c_str(), &status) == 0) {
            stamp.size_bytes = static_cast<std::uintmax_t>(status.st_size);
            stamp.modified = status.st_mtim;
        }
        const auto known = _read.find(path);
        Entry entry;
        // Failures are remembered too: a broken archive is not read again until its stamp changes,
        // but its warning appears in every listing.
        if (known != _read.end() && known->second.stamp == stamp) {
            // Copied: a listing that is stopped half-way keeps the catalogue as it was.
            entry = known->second;
        } else {
            entry.stamp = stamp;
            const auto metadata = read_archive_metadata(path, progress);
            // Asked before the result is looked at, so that a read cut short by the user is not
            // reported as a damaged archive.
            if (!report_bytes_read(progress, 0)) {
                listing.cancelled = true;
                break;
            }
            if (!metadata.ok()) {
                entry.facts_or_error = metadata.error();
            } else if (!metadata.value().is_object()) {
                entry.facts_or_error = std::string("the archive's metadata is not a JSON object");
            } else {
                const Json& facts = metadata.value();
                const auto scenario = facts.find("scenario_name");
                const auto duration = facts.find("duration_seconds");
                // get<double> throws on a value that is not a number, so the kind is checked
                // first. A null duration is an error here, whereas an absent one counts as 0.0.
                if (duration != facts.end() && !duration->is_number()) {
                    entry.facts_or_error = "duration_seconds is not a number: " + duration->dump();
                } else {
                    // The duration is rounded to one decimal, so 3599.96 reads "3600.0".
                    entry.facts_or_error =
                        RunFacts{scenario != facts.end() ? metadata_text(*scenario) : MISSING_SCENARIO_NAME,
                                 fmt::format("{:.1f}", duration != facts.end() ? duration->get<double>() : 0.0)};
                }
            }
        }

        if (const auto* failure = std::get_if<std::string>(&entry.facts_or_error)) {
            listing.warnings.push_back(fmt::format("Could not read or parse archive {}: {}", name, *failure));
        } else {
            const auto& facts = std::get<RunFacts>(entry.facts_or_error);
            const auto named = date_time_from_archive_name(name);
            listing.runs.push_back(
                {named ? *named : local_date_time(stamp.modified), facts.scenario_name, facts.duration_text, path});
        }
        // The move has to come last, because `failure` and `facts` above point into `entry`.
        still_there[path] = std::move(entry);
    }
    if (!listing.cancelled) _read = std::move(still_there);
    // A stable sort keeps runs with equal times in the order the folder gave them. A cancelled
    // listing is sorted as well.
    std::stable_sort(listing.runs.begin(), listing.runs.end(),
                     [](const ArchivedRun& a, const ArchivedRun& b) { return a.date_time > b.date_time; });
    return listing;
}

}  // namespace rts
