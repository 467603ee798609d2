#include "analysis/trail_record_scanner.hpp"

#include "analysis/plain_decimal.hpp"
#include "analysis/run_analysis_numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

namespace rts {

namespace {

bool is_field_end(char c) {
    return c == ',' || c == '\r' || c == '\n';
}

// Whether a value read up to `end` took the whole field: the field ends there, or the file does.
bool ends_field(const char* end, const char* limit, bool at_eof) {
    return end == limit ? at_eof : is_field_end(*end);
}

const char* field_end(const char* p, const char* limit) {
    while (p != limit && !is_field_end(*p)) ++p;
    return p;
}

const char* line_end(const char* p, const char* limit) {
    while (p != limit && *p != '\r' && *p != '\n') ++p;
    return p;
}

std::string_view text_between(const char* first, const char* last) {
    return {first, static_cast<std::size_t>(last - first)};
}

// The number of a field as read_analysis_real reads it; false when it is none. The common case, a
// bare number, is read in place (a plain decimal by read_plain_decimal, any other by from_chars);
// anything else (blanks, a sign, no number at all) is handed to read_analysis_real. (A flag and an
// out-parameter rather than an optional: returned through memory, an optional's flag byte stalls
// the load of the whole.)
bool read_real(const char*& p, const char* limit, bool at_eof, double& value) {
    // The plainest numbers, nearly all of a trail's, take a shorter way to the same value.
    if (const char* plain_end = read_plain_decimal(p, limit, value); plain_end != nullptr && plain_end != limit &&
                                                                     is_field_end(*plain_end)) {
        p = plain_end;
        return true;
    }
    const auto [end, error] = std::from_chars(p, limit, value);
    if (error == std::errc() && ends_field(end, limit, at_eof)) {
        p = end;
        return std::isfinite(value);
    }
    const char* last = field_end(p, limit);
    const auto read = read_analysis_real(text_between(p, last));
    p = last;
    if (read) value = *read;
    return read.has_value();
}

bool read_integer(const char*& p, const char* limit, bool at_eof, std::int64_t& value) {
    // A target id is a digit or two: read in place, up to 18 digits, which cannot overflow.
    const char* digits = p != limit && *p == '-' ? p + 1 : p;
    const char* end = digits;
    std::int64_t magnitude = 0;
    while (end != limit && end - digits < 18 && static_cast<unsigned char>(*end - '0') < 10) {
        magnitude = magnitude * 10 + (*end - '0');
        ++end;
    }
    if (end != digits && ends_field(end, limit, at_eof)) {
        value = digits == p ? magnitude : -magnitude;
        p = end;
        return true;
    }
    const char* last = field_end(p, limit);
    const auto read = read_analysis_integer(text_between(p, last));
    p = last;
    if (read) value = *read;
    return read.has_value();
}

// Whether the `length` bytes at a and b are the same; a short comparison in place, without a call.
bool same_text(const char* a, const char* b, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool starts_with_field(const char* p, const char* limit, std::string_view word) {
    return static_cast<std::size_t>(limit - p) > word.size() && std::memcmp(p, word.data(), word.size()) == 0 &&
           is_field_end(p[word.size()]);
}

// Where the record whose line end (or the end of the text) is at `end` stops.
TrailRecordScanner::Result finish_record(const char* start, const char* end, const char* limit, bool at_eof,
                                         TrailRecordScanner::Record& record) {
    if (end == limit) {
        if (!at_eof) return TrailRecordScanner::Result::NEED_MORE;
        record.next = limit;
        record.decided_bytes = static_cast<std::size_t>(limit - start) + 1;
        return TrailRecordScanner::Result::ROW;
    }
    if (*end == '\n') {
        record.next = end + 1;
        record.decided_bytes = static_cast<std::size_t>(record.next - start);
        return TrailRecordScanner::Result::ROW;
    }
    // A CR: the record ends here whatever follows, but only the next byte tells whether it is CR LF.
    if (end + 1 == limit) {
        if (!at_eof) return TrailRecordScanner::Result::NEED_MORE;
        record.next = limit;
    } else {
        record.next = end[1] == '\n' ? end + 2 : end + 1;
    }
    record.decided_bytes = static_cast<std::size_t>(end - start) + 2;
    return TrailRecordScanner::Result::ROW;
}

}  // namespace

TrailRecordScanner::TrailRecordScanner(const TrailColumns& columns, const TrailSelection& selection)
    : _columns(columns), _selection(selection), _pairable(columns.pairable()) {
    const auto assign = [&](std::size_t column, Role role) {
        if (column == TrailColumns::NONE) return;
        if (_roles.size() <= column) _roles.resize(column + 1, Role::OTHER);
        _roles[column] = role;
    };
    assign(columns.target_id, Role::TARGET_ID);
    // Positions are read only when they can count.
    if (columns.pairable() && selection.pairs_any()) {
        assign(columns.timestamp, Role::TIMESTAMP);
        assign(columns.source, Role::SOURCE);
        assign(columns.x, Role::X);
        assign(columns.y, Role::Y);
        assign(columns.z, Role::Z);
    }
}

bool TrailRecordScanner::_read_timestamp(const char*& p, const char* limit, bool at_eof, double& value) {
    const std::size_t length = _timestamp_length;
    if (length > 0 && static_cast<std::size_t>(limit - p) > length && is_field_end(p[length]) &&
        same_text(p, _timestamp_text.data(), length)) {
        p += length;
        value = _timestamp_value;
        return _timestamp_readable;
    }
    const char* start = p;
    const bool readable = read_real(p, limit, at_eof, value);
    const auto read_length = static_cast<std::size_t>(p - start);
    // Only a field known to be whole is remembered.
    if (p != limit && read_length > 0 && read_length <= TIMESTAMP_MEMO_BYTES) {
        std::memcpy(_timestamp_text.data(), start, read_length);
        _timestamp_length = read_length;
        _timestamp_value = value;
        _timestamp_readable = readable;
    }
    return readable;
}

TrailRecordScanner::Result TrailRecordScanner::scan(const char* p, const char* limit, bool at_eof, Record& record) {
    const char* const start = p;
    if (*p == '#') {
        const Result result = finish_record(start, line_end(p, limit), limit, at_eof, record);
        return result == Result::ROW ? Result::NO_ROW : result;
    }
    if (*p == '\r' || *p == '\n') {
        const Result result = finish_record(start, p, limit, at_eof, record);
        return result == Result::ROW ? Result::NO_ROW : result;
    }

    std::size_t fields = 0;
    std::int64_t id = 0;
    bool has_id = false;
    // Which of timestamp, x, y and z were read as numbers, one bit each.
    unsigned readable = 0;
    double timestamp = 0.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    TrailRow::Kind kind = TrailRow::Kind::NO_POSITION;
    // Once the row's target is known not to be selected, its position is not read.
    bool positions = true;
    while (true) {
        if (p != limit && *p == '"') return Result::QUOTED;
        const Role role = fields < _roles.size() ? _roles[fields] : Role::OTHER;
        switch (role) {
            case Role::TARGET_ID:
                has_id = read_integer(p, limit, at_eof, id);
                if (has_id && !_selection.includes(id)) positions = false;
                break;
            case Role::TIMESTAMP:
                if (positions) {
                    readable |= _read_timestamp(p, limit, at_eof, timestamp) ? 1u : 0u;
                } else {
                    p = field_end(p, limit);
                }
                break;
            case Role::SOURCE:
                if (starts_with_field(p, limit, "simulated")) {
                    kind = TrailRow::Kind::SIMULATED;
                    p += 9;
                } else if (starts_with_field(p, limit, "real")) {
                    kind = TrailRow::Kind::REAL;
                    p += 4;
                } else {
                    const char* last = field_end(p, limit);
                    const std::string_view source = text_between(p, last);
                    if (source == "simulated") kind = TrailRow::Kind::SIMULATED;
                    if (source == "real") kind = TrailRow::Kind::REAL;
                    p = last;
                }
                break;
            case Role::X:
                if (positions) {
                    readable |= read_real(p, limit, at_eof, x) ? 2u : 0u;
                } else {
                    p = field_end(p, limit);
                }
                break;
            case Role::Y:
                if (positions) {
                    readable |= read_real(p, limit, at_eof, y) ? 4u : 0u;
                } else {
                    p = field_end(p, limit);
                }
                break;
            case Role::Z:
                if (positions) {
                    readable |= read_real(p, limit, at_eof, z) ? 8u : 0u;
                } else {
                    p = field_end(p, limit);
                }
                break;
            case Role::OTHER:
                p = field_end(p, limit);
                break;
        }
        ++fields;
        if (p != limit && *p == ',') {
            ++p;
            continue;
        }
        const Result result = finish_record(start, p, limit, at_eof, record);
        if (result != Result::ROW) return result;
        break;
    }

    if (fields <= _columns.target_id || !has_id) return Result::NO_ROW;
    record.row = TrailRow{};
    record.row.target_id = id;
    // A row too short to hold every position column lacks one of the readings.
    if (!_pairable || !_selection.includes(id)) return Result::ROW;
    if (kind == TrailRow::Kind::NO_POSITION || readable != 15u) return Result::ROW;
    record.row.kind = kind;
    record.row.point = {timestamp, x, y, z};
    return Result::ROW;
}

}  // namespace rts
