#pragma once

// Reading trail records straight from the file's bytes, without splitting them into fields first:
// the fast way through the millions of rows of an hour's run. It gives the same rows as splitting
// each record the general way (run_analysis_csv_record) and applying trail_row_from_fields, for
// every record it accepts; it refuses a record that has a field beginning with a double quote (a
// quoted field may hold line ends, which changes where records begin), and asks for more text when
// a record may go on beyond what it was given.

#include "analysis/trail_columns.hpp"
#include "analysis/trail_contents.hpp"
#include "analysis/trail_row.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rts {

class TrailRecordScanner {
public:
    enum class Result {
        ROW,        // `record.row` holds the record's row
        NO_ROW,     // an empty line, a comment line or a row without a readable target id
        NEED_MORE,  // the record may go on beyond `limit`
        QUOTED,     // a field begins with a double quote: the general reader must take over here
    };

    struct Record {
        const char* next = nullptr;  // where the following record starts
        // How many bytes from the record's start a reader must see to know where it ends (its line
        // end, the byte after a CR, or one past the end of the file): the measure of a record's
        // length that the general reader's limit applies to.
        std::size_t decided_bytes = 0;
        TrailRow row;
    };

    TrailRecordScanner(const TrailColumns& columns, const TrailSelection& selection);

    // Reads the record that starts at `p` (p < limit). `at_eof`: `limit` is the end of the file.
    Result scan(const char* p, const char* limit, bool at_eof, Record& record);

private:
    enum class Role : std::uint8_t { OTHER, TIMESTAMP, SOURCE, TARGET_ID, X, Y, Z };
    static constexpr std::size_t TIMESTAMP_MEMO_BYTES = 32;

    bool _read_timestamp(const char*& p, const char* limit, bool at_eof, double& value);

    TrailColumns _columns;
    TrailSelection _selection;
    bool _pairable;
    std::vector<Role> _roles;  // per field of a row; fields beyond are OTHER
    // The rows of one engine tick or one radar report share their timestamp text: it is read once.
    std::array<char, TIMESTAMP_MEMO_BYTES> _timestamp_text{};
    std::size_t _timestamp_length = 0;
    double _timestamp_value = 0.0;
    bool _timestamp_readable = false;
};

}  // namespace rts
