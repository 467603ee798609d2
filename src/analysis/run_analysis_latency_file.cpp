/*
 * Loads latency samples in one pass over a CsvFileStream: it finds the header, looks up the two
 * needed columns by name, then converts each later row. The outcome is told by LatencyData alone:
 * file_exists separates a missing file from an empty one, and warning marks a failure.
 */
#include "analysis/run_analysis_latency_file.hpp"

#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_numbers.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace rts {

namespace {

constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

// Searches to the end without stopping, so the last of several columns with the same name wins.
std::size_t column_of(const std::vector<std::string_view>& header, std::string_view name) {
    std::size_t found = NO_COLUMN;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name) found = i;
    }
    return found;
}

LatencyData failed(const std::string& error) {
    LatencyData data;
    data.file_exists = true;
    data.warning = "Warning: Failed to load latency data: " + error;
    return data;
}

}  // namespace

LatencyData read_latency_file(const std::filesystem::path& path, ReadProgress* progress) {
    std::error_code ignored;
    // The error_code overload does not throw; a path that cannot be examined is treated like a
    // missing file.
    if (!std::filesystem::exists(path, ignored)) return {};

    CsvFileStream stream(path);
    stream.set_progress(progress);
    stream.set_comment_lines(true);
    CsvRecord record;
    bool have_header = false;
    while (stream.next(record)) {
        if (!record.comment && !record.fields.empty()) {
            have_header = true;
            break;
        }
    }
    // next() returns false both at the end and on failure, so this must be asked before concluding
    // that there is no header.
    if (stream.failed()) return failed(stream.error());
    LatencyData data;
    data.file_exists = true;
    if (!have_header) return data;

    // Columns are kept as indexes because the header's fields are valid only until the next call
    // to next().
    const std::size_t timestamp_column = column_of(record.fields, "timestamp");
    const std::size_t latency_column = column_of(record.fields, "latency_ms");
    if (timestamp_column == NO_COLUMN) return failed("latency file has no 'timestamp' column");
    if (latency_column == NO_COLUMN) return failed("latency file has no 'latency_ms' column");
    // The fewest fields a usable row has: columns 0 and 3 need 4, and shorter rows are skipped
    // below.
    const std::size_t width = std::max(timestamp_column, latency_column) + 1;

    while (stream.next(record)) {
        if (record.comment || record.fields.size() < width) continue;
        const auto timestamp = read_analysis_real(record.fields[timestamp_column]);
        const auto latency_ms = read_analysis_real(record.fields[latency_column]);
        if (timestamp && latency_ms) data.samples.push_back({*timestamp, *latency_ms});
    }
    // A failure midway drops the samples gathered so far, so partial data is never returned.
    if (stream.failed()) return failed(stream.error());
    return data;
}

}  // namespace rts
