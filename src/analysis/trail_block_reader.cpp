/*
 * Turns one byte range of a trail file into rows, independently of the other ranges. It loads the
 * range with some bytes around it, finds the first record that starts inside, then scans record by
 * record, loading again from the current record whenever the held bytes run out. Positions are
 * kept as file offsets, because each load replaces the buffer's contents. The offsets left in the
 * block let the pipeline check that neighbouring blocks meet.
 */
#include "analysis/trail_block_reader.hpp"

#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_file_error.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rts {

namespace {

// A record still unfinished after this many bytes is refused, as the general reader refuses it.
constexpr std::uint64_t MAX_RECORD_BYTES = CsvFileStream::MAX_RECORD_BYTES;
// The least a record that runs past what is held grows the held bytes by.
constexpr std::uint64_t MIN_GROWTH_BYTES = std::uint64_t{64} << 10;

}  // namespace

TrailBlockReader::TrailBlockReader(const std::filesystem::path& path, int fd, std::uint64_t data_begin,
                                   std::uint64_t file_size, const TrailRecordScanner& scanner)
    : _path(path), _fd(fd), _data_begin(data_begin), _file_size(file_size), _scanner(scanner) {}

bool TrailBlockReader::_load(std::uint64_t offset, std::uint64_t length, TrailBlock& block) {
    // An offset at or past the end of the file gives a length of 0 instead of wrapping around.
    length = std::min(length, _file_size > offset ? _file_size - offset : 0);
    // The buffer never shrinks, so `_available`, not its size, tells how many bytes are valid.
    if (_buffer.size() < length) _buffer.resize(static_cast<std::size_t>(length));
    _buffer_offset = offset;
    _available = 0;
    _at_eof = false;
    while (_available < length) {
        const ssize_t got = ::pread(_fd, _buffer.data() + _available, static_cast<std::size_t>(length) - _available,
                                    static_cast<off_t>(offset + _available));
        if (got > 0) {
            _available += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) break;  // the file is shorter than it was: it ends here
        if (errno == EINTR) continue;
        block.status = TrailBlock::Status::FAILED;
        block.error = analysis_file_error(errno, _path);
        return false;
    }
    _at_eof = _available < length || _loaded_end() >= _file_size;
    return true;
}

// Needs the byte at `begin - 1` loaded, as a line end there makes `begin` itself a record start.
// With `end` at 200, a LF at 199 gives 200, which the caller leaves to the next block.
std::uint64_t TrailBlockReader::_first_record_from(std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t last = std::min(end, _loaded_end());
    for (std::uint64_t i = begin - 1; i < last; ++i) {
        const char c = _byte_at(i);
        if (c == '\n') return i + 1;
        if (c != '\r') continue;
        // What was loaded runs past the block's end unless the file ends first.
        if (i + 1 >= _loaded_end()) return i + 1;
        return _byte_at(i + 1) == '\n' ? i + 2 : i + 1;
    }
    return TrailBlock::NO_RECORD;
}

void TrailBlockReader::read(std::uint64_t begin, std::uint64_t end, TrailBlock& block) {
    block.status = TrailBlock::Status::READ;
    block.first_record = TrailBlock::NO_RECORD;
    block.next_record = TrailBlock::NO_RECORD;
    block.rows.clear();
    block.error.clear();

    // One byte earlier, for the line end that `_first_record_from` looks for.
    const std::uint64_t load_from = begin > _data_begin ? begin - 1 : begin;
    if (!_load(load_from, end + TrailBlockReader::LOOK_AHEAD_BYTES - load_from, block)) return;
    std::uint64_t p = begin > _data_begin ? _first_record_from(begin, end) : begin;
    if (p == TrailBlock::NO_RECORD || p >= end || p >= _loaded_end()) return;
    // Set before scanning, so that a block that turns out quoted or failed still tells where it
    // began.
    block.first_record = p;

    TrailRecordScanner::Record record;
    while (p < end) {
        if (p >= _loaded_end()) {
            if (_at_eof) break;
            if (!_load(p, MIN_GROWTH_BYTES, block)) return;
            continue;
        }
        // Taken anew on each pass, since `_load` may move the buffer.
        const char* text = _buffer.data();
        const char* at = text + (p - _buffer_offset);
        const char* limit = text + _available;
        const auto result = _scanner.scan(at, limit, _at_eof, record);
        if (result == TrailRecordScanner::Result::NEED_MORE) {
            const std::uint64_t held = _loaded_end() - p;
            if (held >= MAX_RECORD_BYTES) {
                block.status = TrailBlock::Status::FAILED;
                block.error = record_too_long_error(_path, CsvFileStream::MAX_RECORD_BYTES);
                return;
            }
            // Holding MAX_RECORD_BYTES of it is enough to tell whether it is too long.
            if (!_load(p, std::min(std::max(2 * held, MIN_GROWTH_BYTES), MAX_RECORD_BYTES), block)) return;
            continue;
        }
        if (result == TrailRecordScanner::Result::QUOTED) {
            block.status = TrailBlock::Status::QUOTED;
            return;
        }
        // A large buffer can hold an overlong record whole, without the check above being reached.
        if (record.decided_bytes > MAX_RECORD_BYTES) {
            block.status = TrailBlock::Status::FAILED;
            block.error = record_too_long_error(_path, CsvFileStream::MAX_RECORD_BYTES);
            return;
        }
        if (result == TrailRecordScanner::Result::ROW) block.rows.push_back(record.row);
        p = _buffer_offset + static_cast<std::uint64_t>(record.next - text);
    }
    // May lie past `end` when the last record runs over; the next block that has a record must
    // start exactly there.
    block.next_record = p;
}

}  // namespace rts
