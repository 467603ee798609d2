/*
 * Reads a performance CSV in one forward pass: leading comment lines as metadata, then a header,
 * then data rows. Each row adds one value to every series, so the series and the sample count stay
 * the same length. The stream returns false both at its end and on an error, which is why failed()
 * is asked after each reading stage. Any failure discards what was read and returns an error text
 * instead.
 */
#include "analysis/performance_analysis_file.hpp"

#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_numbers.hpp"
#include "utils/input_file.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace rts {

namespace {

constexpr const char* READ_FAILURE = "Failed to read or parse performance CSV file:\n";
// The largest possible index, so the range check in the row loop treats a column missing from the
// header like a field missing from a row.
constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

// The text of a comment record: a line beginning with '#', or a one-field quoted row whose text
// does. None for any other record.
std::optional<std::string_view> comment_text(const CsvRecord& record) {
    // The text returned belongs to the record, so it must be used before the next record is read.
    if (record.comment) return record.raw;
    if (record.first_field_quoted && record.fields.size() == 1 && record.fields.front().starts_with('#')) {
        return record.fields.front();
    }
    return std::nullopt;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Strips blanks from both ends, and with also_hash any mix of blanks and '#'.
std::string_view trim(std::string_view text, bool also_hash) {
    const auto strip = [also_hash](char c) { return is_blank(c) || (also_hash && c == '#'); };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return text;
}

// Where each series comes from, in the order of PerformanceData's series.
constexpr std::array<std::string_view, 7> SERIES_COLUMNS{"timestamp",  "total_ms",    "parse_ms", "hub_ms",
                                                         "archive_ms", "listener_ms", "clock_ms"};

// The order must match SERIES_COLUMNS, since the two are paired by index. The pointers lead into
// the given data and hold only as long as it stays in place.
std::array<std::vector<double>*, 7> series_of(PerformanceData& data) {
    return {&data.timestamps, &data.total_ms,    &data.parse_ms, &data.hub_ms,
            &data.archive_ms, &data.listener_ms, &data.clock_ms};
}

AnalysisOutcome<PerformanceData> fail(const std::string& error) {
    return AnalysisOutcome<PerformanceData>::failure(READ_FAILURE + error);
}

}  // namespace

std::string performance_failure_text(const std::string& error) {
    return "An error occurred:\n" + error;
}

bool parse_performance_comment(std::string_view line, std::string& key, std::string& value) {
    // "#" and blanks go from both ends first ("# Key: value #" reads like "# Key: value").
    const std::string_view text = trim(line, true);
    // Only the first colon separates, so "Start: 10:30" gives the key "Start" and the value
    // "10:30". A line without a colon leaves key and value untouched.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    key = std::string(trim(text.substr(0, colon), false));
    value = std::string(trim(text.substr(colon + 1), false));
    return true;
}

AnalysisOutcome<PerformanceData> read_performance_file(const std::filesystem::path& path, ReadProgress* progress) {
    // The size limit is checked before the stream is created, so a file that exceeds it is never
    // parsed.
    if (std::string too_large; !check_input_file_size(path, MAX_PERFORMANCE_FILE_BYTES, too_large)) {
        return fail(too_large);
    }
    PerformanceData data;
    CsvFileStream stream(path);
    stream.set_comment_lines(true);
    stream.set_progress(progress);
    CsvRecord record;

    // The metadata block: comment lines from the top.
    bool have_record = false;
    // The loop ends either with no record or with the first one that is not a comment. That record
    // is still unprocessed, so the header search starts from it instead of reading on.
    while ((have_record = stream.next(record))) {
        const auto comment = comment_text(record);
        if (!comment) break;
        std::string key;
        std::string value;
        // A key that appears again replaces the earlier value, and a comment without a colon is
        // ignored.
        if (parse_performance_comment(*comment, key, value)) data.metadata[key] = value;
    }
    if (stream.failed()) return fail(stream.error());
    const auto name = data.metadata.find("Scenario Name");
    data.scenario_name = name != data.metadata.end() ? name->second : "Unknown";

    // The header: the first record that is neither a comment nor empty.
    while (have_record && (comment_text(record) || record.fields.empty())) have_record = stream.next(record);
    if (stream.failed()) return fail(stream.error());
    if (!have_record) return fail(PERFORMANCE_NO_DATA_ROWS);

    // The header is copied because the same record object is refilled by every later read.
    const std::vector<std::string> header(record.fields.begin(), record.fields.end());
    std::array<std::size_t, 7> columns{};
    columns.fill(NO_COLUMN);
    for (std::size_t i = 0; i < header.size(); ++i) {
        for (std::size_t s = 0; s < SERIES_COLUMNS.size(); ++s) {
            // If a name appears twice in the header, the later column wins.
            if (header[i] == SERIES_COLUMNS[s]) columns[s] = i;
        }
    }
    const auto series = series_of(data);

    std::size_t row_number = 0;
    while (stream.next(record)) {
        if (comment_text(record) || record.fields.empty()) continue;
        // Comments and empty lines are not counted, so the number in an error message is that of
        // the data row, starting at 1, and not the line in the file.
        ++row_number;
        // Only rows longer than the header are refused; a shorter one is accepted, and its missing
        // fields become zero below.
        if (record.fields.size() > header.size()) {
            return fail("data row " + std::to_string(row_number) + " has " + std::to_string(record.fields.size()) +
                        " fields, the header " + std::to_string(header.size()));
        }
        // Every non-empty field must read as a number, also in columns nobody looks at.
        for (const std::string_view field : record.fields) {
            if (!field.empty() && !read_analysis_real(field)) {
                return fail("could not convert string to float: '" + std::string(field) + "'");
            }
        }
        for (std::size_t s = 0; s < series.size(); ++s) {
            const std::size_t column = columns[s];
            double value = 0.0;
            // An absent column, a short row and an empty field all leave the value at 0.0, so a
            // series whose column is not in the header is filled with zeros.
            if (column < record.fields.size() && !record.fields[column].empty()) {
                // The result can be used unchecked because the loop above has already parsed every
                // non-empty field of this row.
                value = *read_analysis_real(record.fields[column]);
            }
            series[s]->push_back(value);
        }
        ++data.sample_count;
    }
    if (stream.failed()) return fail(stream.error());
    // The series pointers refer to this data, so they must not be used after the move.
    return AnalysisOutcome<PerformanceData>::success(std::move(data));
}

}  // namespace rts
