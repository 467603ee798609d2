#pragma once

// Reading a run's performance file (<base>.perf.csv): the comment lines at its top ("# Key: value")
// as metadata, then the packet-processing samples as CSV with a header row. Every non-empty field
// must be a number; a column a row leaves empty, or a known column the file lacks, counts as 0.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

inline constexpr const char* PERFORMANCE_ERROR_TITLE = "Performance Analysis Error";
// Every sample is held in memory (the window plots them all), so a file beyond this is refused
// before it is read: 256 MiB is days of samples at the radar's report rate.
inline constexpr std::uintmax_t MAX_PERFORMANCE_FILE_BYTES = std::uintmax_t{256} << 20;
inline constexpr const char* PERFORMANCE_NO_DATA_ROWS = "CSV file contains no data rows.";

// "An error occurred:\n{e}", the text of the "Performance Analysis Error" dialog.
std::string performance_failure_text(const std::string& error);

struct PerformanceData {
    std::map<std::string, std::string> metadata;
    std::string scenario_name;  // metadata "Scenario Name", "Unknown" when absent
    std::size_t sample_count = 0;
    // One value per sample, in file order, in seconds (timestamps) and milliseconds.
    std::vector<double> timestamps;
    std::vector<double> total_ms;
    std::vector<double> parse_ms;
    std::vector<double> hub_ms;
    std::vector<double> archive_ms;
    std::vector<double> listener_ms;
    std::vector<double> clock_ms;
};

// Key and value of one comment line's text ("# Scenario Name: Alpha" gives "Scenario Name" and
// "Alpha"); false for a line without a colon.
bool parse_performance_comment(std::string_view line, std::string& key, std::string& value);

// Fails with "Failed to read or parse performance CSV file:\n{e}", where e is
// "CSV file contains no data rows." for a file with nothing but comment lines, and says so for a
// file larger than MAX_PERFORMANCE_FILE_BYTES.
//
// The comment lines are written as one-field CSV rows, so a scenario name holding a comma or a
// double quote gives a quoted line ("\"# Scenario Name: a, b\""); such a line is taken as the
// comment it is rather than as the header of the data.
//
// `progress` is told of every block read and may stop the read, which then fails with the
// READ_CANCELLED text.
AnalysisOutcome<PerformanceData> read_performance_file(const std::filesystem::path& path,
                                                       ReadProgress* progress = nullptr);

}  // namespace rts
