#include "analysis/run_analysis_csv_record.hpp"

namespace rts {

namespace {

// Where a field's text lies while the record is being read: quoted fields are rebuilt in the scratch
// text, which may move as it grows, so places are kept as offsets until the record is complete.
struct FieldSpan {
    bool in_scratch;
    std::size_t offset;
    std::size_t length;
};

// Length of the line end starting at `i`, 0 when there is none; -1 when a CR ends the text and
// more may follow (it may be the first half of CR LF).
int line_end_length(std::string_view text, std::size_t i, bool at_end) {
    if (text[i] == '\n') return 1;
    if (text[i] != '\r') return 0;
    if (i + 1 < text.size()) return text[i + 1] == '\n' ? 2 : 1;
    return at_end ? 1 : -1;
}

}  // namespace

CsvParseStatus parse_csv_record(std::string_view text, bool at_end, bool hash_lines_are_comments, CsvRecord& record,
                                std::string& scratch, std::size_t& consumed) {
    record.comment = false;
    record.raw = {};
    record.fields.clear();
    record.first_field_quoted = false;
    consumed = 0;
    if (text.empty()) return at_end ? CsvParseStatus::END : CsvParseStatus::INCOMPLETE;

    const std::size_t size = text.size();
    if (hash_lines_are_comments && text.front() == '#') {
        for (std::size_t i = 0; i < size; ++i) {
            const int end_length = line_end_length(text, i, at_end);
            if (end_length < 0) return CsvParseStatus::INCOMPLETE;
            if (end_length > 0) {
                record.comment = true;
                record.raw = text.substr(0, i);
                consumed = i + static_cast<std::size_t>(end_length);
                return CsvParseStatus::RECORD;
            }
        }
        if (!at_end) return CsvParseStatus::INCOMPLETE;
        record.comment = true;
        record.raw = text;
        consumed = size;
        return CsvParseStatus::RECORD;
    }

    // An empty line is a record without fields.
    if (const int end_length = line_end_length(text, 0, at_end); end_length != 0) {
        if (end_length < 0) return CsvParseStatus::INCOMPLETE;
        consumed = static_cast<std::size_t>(end_length);
        return CsvParseStatus::RECORD;
    }

    // The common case, a record without quotes, is split in place.
    if (text.front() != '"') {
        std::size_t start = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const char c = text[i];
            if (c == ',') {
                record.fields.push_back(text.substr(start, i - start));
                start = i + 1;
                if (i + 1 < size && text[i + 1] == '"') break;
            } else if (c == '\r' || c == '\n') {
                const int end_length = line_end_length(text, i, at_end);
                if (end_length < 0) return CsvParseStatus::INCOMPLETE;
                record.fields.push_back(text.substr(start, i - start));
                record.raw = text.substr(0, i);
                consumed = i + static_cast<std::size_t>(end_length);
                return CsvParseStatus::RECORD;
            }
        }
        if (start >= size || text[start] != '"') {
            // The text ended inside the record.
            if (!at_end) return CsvParseStatus::INCOMPLETE;
            record.fields.push_back(text.substr(start));
            record.raw = text;
            consumed = size;
            return CsvParseStatus::RECORD;
        }
        // A quoted field further on: start again on the general path.
        record.fields.clear();
    }

    scratch.clear();
    // Kept from record to record so that quoted records, too, cost no allocation once it has grown.
    static thread_local std::vector<FieldSpan> spans;
    spans.clear();

    std::size_t i = 0;
    std::size_t record_end = size;  // where the record's text ends, before its line end
    std::size_t next = size;        // where the next record starts
    bool complete = false;

    while (!complete) {
        if (i < size && text[i] == '"') {
            if (spans.empty()) record.first_field_quoted = true;
            // Quoted field: up to the closing quote, then anything up to the separator is kept too.
            const std::size_t offset = scratch.size();
            ++i;
            bool closed = false;
            while (i < size) {
                const char c = text[i];
                if (c == '"') {
                    if (i + 1 < size && text[i + 1] == '"') {
                        scratch += '"';
                        i += 2;
                        continue;
                    }
                    if (i + 1 >= size && !at_end) return CsvParseStatus::INCOMPLETE;
                    ++i;
                    closed = true;
                    break;
                }
                scratch += c;
                ++i;
            }
            if (!closed && !at_end) return CsvParseStatus::INCOMPLETE;
            while (i < size && text[i] != ',' && text[i] != '\r' && text[i] != '\n') scratch += text[i++];
            spans.push_back({true, offset, scratch.size() - offset});
        } else {
            const std::size_t start = i;
            while (i < size && text[i] != ',' && text[i] != '\r' && text[i] != '\n') ++i;
            spans.push_back({false, start, i - start});
        }

        if (i >= size) {
            if (!at_end) return CsvParseStatus::INCOMPLETE;
            record_end = size;
            next = size;
            complete = true;
        } else if (text[i] == ',') {
            ++i;
            // A separator at the very end of the file still opens one more, empty, field.
            if (i >= size && at_end) {
                spans.push_back({false, i, 0});
                record_end = size;
                next = size;
                complete = true;
            }
        } else {
            const int end_length = line_end_length(text, i, at_end);
            if (end_length < 0) return CsvParseStatus::INCOMPLETE;
            record_end = i;
            next = i + static_cast<std::size_t>(end_length);
            complete = true;
        }
    }

    record.fields.reserve(spans.size());
    for (const auto& span : spans) {
        record.fields.push_back(span.in_scratch ? std::string_view(scratch).substr(span.offset, span.length)
                                                : text.substr(span.offset, span.length));
    }
    record.raw = text.substr(0, record_end);
    consumed = next;
    return CsvParseStatus::RECORD;
}

}  // namespace rts
