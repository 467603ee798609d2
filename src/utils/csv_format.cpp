/*
 * Turns typed values into CSV rows in two steps, plain text first and quoting second; header and
 * data rows share one joining routine, so both are escaped alike.
 */
#include "utils/csv_format.hpp"

#include "utils/number_text.hpp"

#include <type_traits>

namespace rts {

std::string csv_field_text(const CsvField& field) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, double>) {
                return format_real(value);
            } else {
                return std::to_string(value);
            }
        },
        field.value());
}

std::string csv_quote(std::string_view text) {
    std::string quoted;
    append_csv_field(quoted, text);
    return quoted;
}

void append_csv_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char c : text) {
        // Doubles an inner quote so that it does not end the field: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

namespace {

template <typename Item, typename ToText>
std::string join_row(const std::vector<Item>& items, ToText to_text) {
    std::string row;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) row += CSV_SEPARATOR;
        // The text from to_text may be a temporary; it lives until this statement ends, long
        // enough for csv_quote to copy it.
        row += csv_quote(to_text(items[i]));
    }
    // Added even for an empty list, which gives a bare CR LF.
    row += CSV_ROW_END;
    return row;
}

}  // namespace

std::string csv_row(const std::vector<CsvField>& fields) {
    return join_row(fields, [](const CsvField& field) { return csv_field_text(field); });
}

std::string csv_header_row(const std::vector<std::string>& names) {
    // The explicit return type gives a view into the caller's names, avoiding a string copy per
    // name.
    return join_row(names, [](const std::string& name) -> std::string_view { return name; });
}

}  // namespace rts
