#pragma once

// Reading one block of a trail file's bytes, on its own, into rows: the unit of work when the file
// is read on several threads. A block is a byte range; its records are those that start in the
// range (the last may run on past its end). Where a record starts is told by the byte before it
// alone (a line end: LF, or CR not followed by LF) as long as no field is quoted, which the block
// reports instead of reading on.

#include "analysis/trail_record_scanner.hpp"
#include "analysis/trail_row.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rts {

struct TrailBlock {
    static constexpr std::uint64_t NO_RECORD = static_cast<std::uint64_t>(-1);

    enum class Status {
        READ,    // every record that starts in the range was read
        QUOTED,  // a record has a quoted field: from `first_record` on, the general reader must read
        FAILED,  // a read error or an overlong record, in `error`
    };

    Status status = Status::READ;
    // The offsets of the first record that starts in the range and of the record after the last one;
    // both NO_RECORD when no record starts there.
    std::uint64_t first_record = NO_RECORD;
    std::uint64_t next_record = NO_RECORD;
    std::vector<TrailRow> rows;
    std::string error;
};

class TrailBlockReader {
public:
    // Bytes read past a block's end with it, so that its last record usually needs no second read.
    static constexpr std::size_t LOOK_AHEAD_BYTES = 4096;

    // Reads the file open as `fd` (shared: only positioned reads are used), whose records begin at
    // `data_begin` and which ends at `file_size`.
    TrailBlockReader(const std::filesystem::path& path, int fd, std::uint64_t data_begin, std::uint64_t file_size,
                     const TrailRecordScanner& scanner);

    void read(std::uint64_t begin, std::uint64_t end, TrailBlock& block);

private:
    // Holds the file's bytes from `offset` on, `length` of them or up to the end of the file.
    bool _load(std::uint64_t offset, std::uint64_t length, TrailBlock& block);
    std::uint64_t _loaded_end() const { return _buffer_offset + _available; }
    char _byte_at(std::uint64_t offset) const { return _buffer[static_cast<std::size_t>(offset - _buffer_offset)]; }
    // The start of the first record at or after `begin` (not at `data_begin`), NO_RECORD for none.
    std::uint64_t _first_record_from(std::uint64_t begin, std::uint64_t end);

    std::filesystem::path _path;
    int _fd;
    std::uint64_t _data_begin;
    std::uint64_t _file_size;
    TrailRecordScanner _scanner;
    std::vector<char> _buffer;
    std::uint64_t _buffer_offset = 0;
    std::size_t _available = 0;
    bool _at_eof = false;
};

}  // namespace rts
