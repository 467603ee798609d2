#pragma once

// Writing a run archive without holding its text in memory: a file written in large blocks, and a
// JSON writer that produces, piece by piece, exactly the text dump_indented gives for the whole
// document (4 blanks per level, ": " after names, \u escapes, shortest round-trip reals, NaN and
// infinities as null).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

// Buffered writes to one file; the first failure is kept and later writes do nothing.
class BlockFileWriter {
public:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;

    BlockFileWriter() = default;
    ~BlockFileWriter();
    BlockFileWriter(const BlockFileWriter&) = delete;
    BlockFileWriter& operator=(const BlockFileWriter&) = delete;

    // Creates or truncates the file.
    bool open(const std::filesystem::path& path);
    void write(std::string_view text) {
        _buffer.append(text);
        if (_buffer.size() >= BLOCK_SIZE) _write_buffer();
    }
    void write(char c) {
        _buffer.push_back(c);
        if (_buffer.size() >= BLOCK_SIZE) _write_buffer();
    }
    // Writes what is buffered, syncs the file to disk and closes it.
    bool finish();
    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }

private:
    void _write_buffer();
    void _fail(int code, std::string_view action);

    int _fd = -1;
    std::filesystem::path _path;
    std::string _buffer;
    std::string _error;
};

class IndentedJsonWriter {
public:
    explicit IndentedJsonWriter(BlockFileWriter& out) : _out(out) {}

    // Containers and values go where the last call left off: the document itself, the next element
    // of the open array, or the value of the member named by the last key().
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Names the next member of the open object.
    void key(std::string_view name);
    // A whole value laid out by dump_indented and shifted to the current depth.
    void value(const nlohmann::ordered_json& value);
    void number(double value);
    // An array of reals, the hot path of a run's millions of states.
    void number_array(const double* values, std::size_t count);

private:
    struct Level {
        bool empty = true;
    };
    void _before_value();
    void _new_line(std::size_t depth);
    void _write_number(double value);
    void _end(char bracket);

    BlockFileWriter& _out;
    std::vector<Level> _levels;
    bool _after_key = false;
};

// Writes `target` through a temporary file beside it that is synced and then renamed over it, so the
// target is either absent/old or complete. `fill` writes the content; false with `error` when any
// step fails, and the temporary file is removed.
bool write_file_streamed(const std::filesystem::path& target, const std::function<void(BlockFileWriter&)>& fill,
                         std::string& error);

}  // namespace rts
