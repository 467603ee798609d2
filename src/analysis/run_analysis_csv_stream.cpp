/*
 * Serves records out of one growing buffer: next() parses the unread bytes between _start and
 * _end, and when they hold no whole record it calls _read_more() and parses again from the same
 * place. Failures are kept as text in _error, which ends the stream for good, since both next()
 * and seek() return early once it is set.
 */
#include "analysis/run_analysis_csv_stream.hpp"

#include "analysis/run_analysis_file_error.hpp"
#include "utils/input_file.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rts {

std::string record_too_long_error(const std::filesystem::path& path, std::size_t max_record_bytes) {
    return fmt::format("'{}' has a record longer than {}; it is not a file of a run", path.string(),
                       byte_size_text(max_record_bytes));
}

CsvFileStream::CsvFileStream(const std::filesystem::path& path) : _path(path) {
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
        _error = analysis_file_error(errno, path);
        _at_end = true;
        return;
    }
    ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    _buffer.resize(BLOCK_SIZE);
}

CsvFileStream::~CsvFileStream() {
    if (_fd >= 0) ::close(_fd);
}

void CsvFileStream::seek(std::uint64_t offset) {
    if (_fd < 0 || failed()) return;
    if (::lseek(_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        _error = analysis_file_error(errno, _path);
        _at_end = true;
        return;
    }
    // With both indexes at zero, offset() reports the new position at once, before any read.
    _buffer_offset = offset;
    _start = 0;
    _end = 0;
    // A stream that had already reached the end of the file can read again after a seek.
    _at_end = false;
}

bool CsvFileStream::_read_more() {
    // Keep the unread tail, then fill the rest of the buffer; a record longer than the buffer
    // doubles it.
    if (_start > 0) {
        std::memmove(_buffer.data(), _buffer.data() + _start, _end - _start);
        _end -= _start;
        // Moves by as much as _start drops, so offset() gives the same answer before and after the
        // shift.
        _buffer_offset += _start;
        _start = 0;
    }
    // What is left unread is one unfinished record.
    if (_end >= MAX_RECORD_BYTES) {
        _error = record_too_long_error(_path, MAX_RECORD_BYTES);
        _at_end = true;
        return false;
    }
    // The buffer doubles from 4 MiB up to 64 MiB and no further, because a full 64 MiB buffer has
    // already failed the check above.
    if (_end == _buffer.size()) _buffer.resize(_buffer.size() * 2);
    while (true) {
        const ssize_t got = ::read(_fd, _buffer.data() + _end, _buffer.size() - _end);
        if (got > 0) {
            _end += static_cast<std::size_t>(got);
            if (!report_bytes_read(_progress, static_cast<std::uint64_t>(got))) {
                _error = READ_CANCELLED;
                _at_end = true;
                return false;
            }
            return true;
        }
        if (got == 0) {
            // Reaching the end counts as success, so that next() parses the remaining bytes once
            // more with _at_end set.
            _at_end = true;
            return true;
        }
        if (errno == EINTR) continue;
        _error = analysis_file_error(errno, _path);
        _at_end = true;
        return false;
    }
}

bool CsvFileStream::next(CsvRecord& record) {
    if (failed()) return false;
    while (true) {
        const std::string_view text(_buffer.data() + _start, _end - _start);
        std::size_t consumed = 0;
        switch (parse_csv_record(text, _at_end, _comments, record, _scratch, consumed)) {
            case CsvParseStatus::RECORD:
                // Only the index moves; the record's bytes stay in place until a later call shifts
                // or refills the buffer.
                _start += consumed;
                return true;
            case CsvParseStatus::END:
                return false;
            case CsvParseStatus::INCOMPLETE:
                if (!_read_more()) return false;
                break;
        }
    }
}

}  // namespace rts
