/*
 * Produces indented JSON piece by piece and sends it to disk in blocks, so a large document never
 * has to sit in memory as one text. IndentedJsonWriter decides commas, line breaks and blanks from
 * a stack of open containers and passes the text to a BlockFileWriter, which gathers it until a
 * block is full. The first failure sticks there: later text is dropped, and finish() reports the
 * outcome. write_file_streamed runs a caller's fill function against a temporary file and renames
 * it over the target only once finish() has succeeded.
 */
#include "analysis/archive_json_writer.hpp"

#include "utils/atomic_file.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace rts {

namespace {

constexpr std::string_view SPACES = "                                                                ";

}  // namespace

// Only closes the descriptor; text still buffered is dropped, so finish() has to run for a
// complete file.
BlockFileWriter::~BlockFileWriter() {
    if (_fd >= 0) ::close(_fd);
}

bool BlockFileWriter::open(const std::filesystem::path& path) {
    _path = path;
    _buffer.clear();
    // write() appends before it tests the size, so the extra quarter lets a piece overshoot the
    // block without a reallocation.
    _buffer.reserve(BLOCK_SIZE + BLOCK_SIZE / 4);
    _error.clear();
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (_fd < 0) _fail(errno, "open for writing");
    return _fd >= 0;
}

void BlockFileWriter::_write_buffer() {
    // Emptying the buffer even after a failure keeps memory bounded while the caller goes on
    // producing text.
    if (_fd < 0 || failed()) {
        _buffer.clear();
        return;
    }
    const char* data = _buffer.data();
    std::size_t left = _buffer.size();
    // write() may take fewer bytes than asked: if 600 of 1000 go out, the next pass sends the
    // remaining 400.
    while (left > 0) {
        const ssize_t written = ::write(_fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            _fail(errno, "write");
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    _buffer.clear();
}

bool BlockFileWriter::finish() {
    _write_buffer();
    if (_fd >= 0) {
        // The sync comes before the close because it needs the open descriptor; after an earlier
        // failure it is skipped, but the descriptor is still closed.
        if (!failed() && ::fsync(_fd) != 0) _fail(errno, "sync");
        if (::close(_fd) != 0 && !failed()) _fail(errno, "close");
        _fd = -1;
    }
    return !failed();
}

void BlockFileWriter::_fail(int code, std::string_view action) {
    if (_error.empty()) {
        _error = fmt::format("cannot {} '{}': {}", action, _path.string(), std::system_category().message(code));
    }
}

void IndentedJsonWriter::_new_line(std::size_t depth) {
    _out.write('\n');
    for (std::size_t blanks = depth * 4; blanks > 0;) {
        const std::size_t chunk = std::min(blanks, SPACES.size());
        _out.write(SPACES.substr(0, chunk));
        blanks -= chunk;
    }
}

void IndentedJsonWriter::_before_value() {
    // A value after its key stays on the key's line, and the root starts the text; anything else
    // gets a comma unless it is first, then its own line.
    if (_after_key || _levels.empty()) {
        _after_key = false;
        return;
    }
    Level& level = _levels.back();
    if (!level.empty) _out.write(',');
    level.empty = false;
    _new_line(_levels.size());
}

void IndentedJsonWriter::begin_object() {
    _before_value();
    _out.write('{');
    _levels.push_back({});
}

void IndentedJsonWriter::begin_array() {
    _before_value();
    _out.write('[');
    _levels.push_back({});
}

void IndentedJsonWriter::end_object() {
    _end('}');
}

void IndentedJsonWriter::end_array() {
    _end(']');
}

void IndentedJsonWriter::_end(char bracket) {
    // The level is popped before the line break, so the bracket aligns with the line that opened
    // the container; an empty one closes on the same line.
    const bool empty = _levels.back().empty;
    _levels.pop_back();
    if (!empty) _new_line(_levels.size());
    _out.write(bracket);
}

void IndentedJsonWriter::key(std::string_view name) {
    _before_value();
    _out.write(dump_compact(nlohmann::ordered_json(std::string(name))));
    _out.write(": ");
    // Makes the next value skip the comma and line break that this name has already received.
    _after_key = true;
}

void IndentedJsonWriter::value(const nlohmann::ordered_json& value) {
    _before_value();
    const std::string text = dump_indented(value);
    // A dumped string holds its line breaks escaped, so every raw line break is layout.
    std::size_t start = 0;
    // With one level open, a line the dump indents by 4 blanks gets 4 more from _new_line and ends
    // up at 8.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        _out.write(std::string_view(text).substr(start, end - start));
        _new_line(_levels.size());
        start = end + 1;
    }
    _out.write(std::string_view(text).substr(start));
}

void IndentedJsonWriter::number(double value) {
    _before_value();
    _write_number(value);
}

// Pushes no level, so elements are indented at one more than the current depth: with one level
// open, numbers stand at 8 blanks and the closing bracket at 4.
void IndentedJsonWriter::number_array(const double* values, std::size_t count) {
    _before_value();
    if (count == 0) {
        _out.write("[]");
        return;
    }
    _out.write('[');
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) _out.write(',');
        _new_line(_levels.size() + 1);
        _write_number(values[i]);
    }
    _new_line(_levels.size());
    _out.write(']');
}

void IndentedJsonWriter::_write_number(double value) {
    if (!std::isfinite(value)) {
        _out.write("null");
        return;
    }
    // The library's own conversion, the one dump_indented uses, so that both give the same digits.
    std::array<char, 64> text{};
    const char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value);
    _out.write(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

bool write_file_streamed(const std::filesystem::path& target, const std::function<void(BlockFileWriter&)>& fill,
                         std::string& error) {
    const auto temporary = temporary_path_for(target);
    bool ok = false;
    {
        BlockFileWriter out;
        if (out.open(temporary)) {
            try {
                fill(out);
            } catch (const std::exception& failure) {
                error = failure.what();
                // Closes the file before it is removed; the result is ignored because `error`
                // already holds the exception's text.
                out.finish();
                remove_file_quietly(temporary);
                return false;
            }
        }
        // Also runs when open() failed, which is how that error reaches the caller.
        ok = out.finish();
        if (!ok) error = out.error();
    }
    if (ok) ok = rename_over(temporary, target, error);
    if (!ok) remove_file_quietly(temporary);
    return ok;
}

}  // namespace rts
