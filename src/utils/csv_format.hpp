#pragma once

// The text rules of every CSV file this program writes: UTF-8, comma-separated, rows ended by
// CR LF, a field quoted only when it must be, reals in the shortest form that reads back.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace rts {

inline constexpr char CSV_SEPARATOR = ',';
inline constexpr std::string_view CSV_ROW_END = "\r\n";

// One value of a row. Integers and reals keep their kind, so a real is always written with a point
// or an exponent (5.0) and an integer never is (5), whatever the value. The constructors are
// implicit so that callers can write a row as a brace list: {timestamp, "simulated", id, x, y, z}.
class CsvField {
public:
    using Value = std::variant<std::int64_t, std::uint64_t, double, std::string>;

    template <std::integral T>
    CsvField(T value) {
        if constexpr (std::is_signed_v<T>) {
            _value = static_cast<std::int64_t>(value);
        } else {
            _value = static_cast<std::uint64_t>(value);
        }
    }
    CsvField(double value) : _value(value) {}
    CsvField(std::string value) : _value(std::move(value)) {}
    CsvField(std::string_view value) : _value(std::string(value)) {}
    CsvField(const char* value) : _value(std::string(value)) {}

    // No rule says how a truth value or a character reads in these files; refusing them at compile
    // time beats writing true as 1 or 'A' as 65 without anyone noticing.
    CsvField(bool) = delete;
    CsvField(char) = delete;
    CsvField(std::nullptr_t) = delete;

    const Value& value() const { return _value; }

private:
    Value _value;
};

// The field's text before quoting: integers in plain decimal, reals by format_real (5.0, 0.1,
// 1e-05, nan, inf), text unchanged.
std::string csv_field_text(const CsvField& field);

// `text` as one field: enclosed in double quotes, with each inner double quote doubled, only when
// it holds a comma, a double quote, CR or LF; otherwise unchanged.
std::string csv_quote(std::string_view text);
// The same, appended to `out`.
void append_csv_field(std::string& out, std::string_view text);

// A whole row, CR LF included.
std::string csv_row(const std::vector<CsvField>& fields);
std::string csv_header_row(const std::vector<std::string>& names);

}  // namespace rts
