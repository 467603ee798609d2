#pragma once

// Splitting the analysis files (trail, latency, performance) into CSV records, the way a plain CSV
// reader does: fields separated by commas, a field that starts with a double quote runs to the
// closing quote (a doubled quote inside stands for one, line breaks inside are kept), records end
// at CR LF, LF or CR. A line that begins with '#' can be taken as a comment without being split.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

struct CsvRecord {
    // A line beginning with '#' while comments were asked for: `raw` is the line without its line
    // end and `fields` is empty.
    bool comment = false;
    // The record's text without its line end.
    std::string_view raw;
    // Empty for an empty line. Valid until the next record is read.
    std::vector<std::string_view> fields;
    // Whether the first field was enclosed in quotes.
    bool first_field_quoted = false;
};

enum class CsvParseStatus {
    RECORD,      // `record` holds the next record; `consumed` bytes were used
    INCOMPLETE,  // the text ends inside a record and more may follow: nothing was used
    END,         // no text left
};

// Reads one record from the start of `text`. With `at_end` the text is the rest of the file, so a
// record without a line end is complete; otherwise a record must end in a line end (and a CR at the
// very end waits for a possible LF) to count. Unquoted fields point into `text`, quoted ones into
// `scratch`.
CsvParseStatus parse_csv_record(std::string_view text, bool at_end, bool hash_lines_are_comments, CsvRecord& record,
                                std::string& scratch, std::size_t& consumed);

}  // namespace rts
