#pragma once

// Reading an analysis CSV file record by record in large blocks: an hour's trail is hundreds of
// megabytes, so it is never held whole, and no record costs an allocation once the buffers have
// grown to the longest record.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_csv_record.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace rts {

// "'<path>' has a record longer than 64.0 MiB; it is not a file of a run".
std::string record_too_long_error(const std::filesystem::path& path, std::size_t max_record_bytes);

class CsvFileStream {
public:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{4} << 20;
    // A record of a run's file is a line of a few numbers; one that runs on for tens of megabytes
    // is not such a file (a sparse or binary file), and reading on would hold all of it in memory.
    static constexpr std::size_t MAX_RECORD_BYTES = std::size_t{64} << 20;

    // Opens the file; a failure shows in error() and the stream yields no record.
    explicit CsvFileStream(const std::filesystem::path& path);
    ~CsvFileStream();
    CsvFileStream(const CsvFileStream&) = delete;
    CsvFileStream& operator=(const CsvFileStream&) = delete;

    // Whether lines beginning with '#' come back as comment records; may change between records.
    void set_comment_lines(bool on) { _comments = on; }
    // Told of every block read; stopping it ends the stream with READ_CANCELLED. None by default.
    void set_progress(ReadProgress* progress) { _progress = progress; }

    // The next record (valid until the next call); false at the end of the file, on a read error or
    // at a record longer than MAX_RECORD_BYTES (failed() then says which).
    bool next(CsvRecord& record);
    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }

    // Where in the file the next record starts.
    std::uint64_t offset() const { return _buffer_offset + _start; }
    // Goes on reading at `offset`, which must be the start of a record; forgets what was buffered.
    void seek(std::uint64_t offset);

private:
    bool _read_more();

    std::filesystem::path _path;
    int _fd = -1;
    std::string _buffer;
    std::uint64_t _buffer_offset = 0;  // the file offset of _buffer[0]
    std::size_t _start = 0;
    std::size_t _end = 0;
    bool _at_end = false;
    bool _comments = false;
    ReadProgress* _progress = nullptr;
    std::string _scratch;
    std::string _error;
};

}  // namespace rts
