/*
 * Formats a run's performance samples as CSV text below three title lines. The first sample fixes
 * the columns, and each sample is then looked up by those keys, so rows stay aligned with the
 * header whatever order a later sample has its keys in. Values are turned into text one by one
 * before the row is put together.
 */
#include "analysis/archive_performance_file.hpp"

#include "utils/csv_format.hpp"
#include "utils/json_text.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rts {

namespace {

// How a sample's value reads in the file: numbers keep their kind (5.0 stays a real), text is
// written as it is, a missing or null value leaves the field empty.
std::string field_text(const nlohmann::ordered_json& value) {
    // Signed and unsigned integers are read separately because an unsigned value above the signed
    // 64-bit maximum would turn negative if it were read as std::int64_t. Arrays and objects end
    // in the default case and are written as compact JSON inside one field.
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::number_float:
            return csv_field_text(CsvField(value.get<double>()));
        case nlohmann::ordered_json::value_t::number_integer:
            return csv_field_text(CsvField(value.get<std::int64_t>()));
        case nlohmann::ordered_json::value_t::number_unsigned:
            return csv_field_text(CsvField(value.get<std::uint64_t>()));
        case nlohmann::ordered_json::value_t::string:
            return value.get<std::string>();
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case nlohmann::ordered_json::value_t::null:
        case nlohmann::ordered_json::value_t::discarded:
            return {};
        default:
            return dump_compact(value);
    }
}

// The title goes through csv_row as a single field, so it is formatted by the same rules as the
// data rows.
std::string comment_row(std::string_view text) {
    return csv_row({CsvField(text)});
}

}  // namespace

std::string performance_csv_text(std::string_view scenario_name, std::string_view start_timestamp_utc,
                                 std::string_view source_file, const nlohmann::ordered_json& samples) {
    std::string text = comment_row(std::string("# Scenario Name: ").append(scenario_name));
    text += comment_row(std::string("# Start Timestamp (UTC): ").append(start_timestamp_utc));
    text += comment_row(std::string("# Source File: ").append(source_file));
    // Without a first sample there are no column names, so the text ends after the title lines,
    // with no header row. The check also protects front(), which must not be called on an empty
    // array.
    if (!samples.is_array() || samples.empty()) return text;

    const auto& first = samples.front();
    if (!first.is_object()) throw std::invalid_argument("performance sample is not an object");
    std::vector<std::string> columns;
    for (const auto& item : first.items()) columns.push_back(item.key());
    text += csv_header_row(columns);

    for (const auto& sample : samples) {
        if (!sample.is_object()) throw std::invalid_argument("performance sample is not an object");
        std::vector<CsvField> row;
        row.reserve(columns.size());
        for (const auto& column : columns) {
            const auto found = sample.find(column);
            // With columns a and b, a sample holding only b = 2 and c = 3 gives an empty field and
            // then 2.
            row.emplace_back(found == sample.end() ? std::string() : field_text(*found));
        }
        text += csv_row(row);
    }
    return text;
}

}  // namespace rts
