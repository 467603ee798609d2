/*
 * Stores a row's fields as tagged values and turns them into CSV text only when append_to runs.
 * Each adder goes through _next, which claims the following slot and records its kind, so
 * append_to reads the union member that was written. Copied texts share one string, while a record
 * made by formatted_row holds finished text and takes no more fields.
 */
#include "utils/csv_record.hpp"

#include "utils/csv_format.hpp"
#include "utils/number_text.hpp"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace rts {

CsvRecord& CsvRecord::real(double value) {
    _next(Kind::Real).real = value;
    return *this;
}

CsvRecord& CsvRecord::integer(std::int64_t value) {
    _next(Kind::Integer).integer = value;
    return *this;
}

CsvRecord& CsvRecord::_add_literal(const char* text) {
    _next(Kind::Literal).literal = text;
    return *this;
}

CsvRecord& CsvRecord::text(std::string_view value) {
    // The span is taken before the append, so its offset is the old length: "ab" then "cde" gives
    // {0, 2} and {2, 3}. Offsets, unlike pointers, stay right when _texts reallocates.
    const TextSpan span{static_cast<std::uint32_t>(_texts.size()), static_cast<std::uint32_t>(value.size())};
    _next(Kind::Text).text = span;
    _texts.append(value);
    return *this;
}

CsvRecord CsvRecord::formatted_row(std::string row_text) {
    CsvRecord record;
    record._formatted = true;
    record._texts = std::move(row_text);
    return record;
}

CsvRecord::Value& CsvRecord::_next(Kind kind) {
    if (_formatted || _size == MAX_FIELDS) throw std::length_error("CSV record is full");
    _kinds[_size] = kind;
    return _values[_size++];
}

void CsvRecord::append_to(std::string& out) const {
    if (_formatted) {
        out += _texts;
        return;
    }
    for (std::size_t i = 0; i < _size; ++i) {
        if (i > 0) out += CSV_SEPARATOR;
        const Value& value = _values[i];
        switch (_kinds[i]) {
            case Kind::Real:
                append_real(out, value.real);
                break;
            case Kind::Integer: {
                // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars
                // always has room.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
                out.append(digits, end);
                break;
            }
            case Kind::Literal:
                append_csv_field(out, value.literal);
                break;
            case Kind::Text:
                append_csv_field(out, std::string_view(_texts).substr(value.text.offset, value.text.length));
                break;
        }
    }
    out += CSV_ROW_END;
}

std::string CsvRecord::to_text() const {
    std::string text;
    append_to(text);
    return text;
}

}  // namespace rts
