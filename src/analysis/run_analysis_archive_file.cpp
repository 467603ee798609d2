#include "analysis/run_analysis_archive_file.hpp"

#include "analysis/run_analysis_archive_scan.hpp"
#include "analysis/run_analysis_file_error.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* NOT_AN_OBJECT = "the archive is not a JSON object";

// Watches the parse for metadata.scenario_name and otherwise only follows the nesting.
class ScenarioNameFinder : public nlohmann::json_sax<Json> {
public:
    std::optional<std::string> scenario_name;
    bool top_level_object = false;
    std::string error;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (at_scenario_name()) {
            scenario_name = value;
            return true;
        }
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override {
        if (_depth == 0) top_level_object = true;
        forget_replaced_metadata();
        _in_metadata.push_back(_depth == 1 && _key == "metadata");
        return enter();
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override {
        forget_replaced_metadata();
        _in_metadata.push_back(false);
        return enter();
    }
    bool end_array() override { return leave(); }
    bool key(string_t& value) override {
        _key = value;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
        error = failure.what();
        return false;
    }

private:
    bool at_scenario_name() const {
        return _depth == 2 && _in_metadata.size() == 2 && _in_metadata[1] && _key == "scenario_name";
    }
    // A repeated "metadata" member replaces the earlier one, name and all.
    void forget_replaced_metadata() {
        if (_depth == 1 && _key == "metadata") scenario_name.reset();
    }
    bool scalar() {
        forget_replaced_metadata();
        return true;
    }
    bool enter() {
        if (_depth >= MAX_JSON_DEPTH) {
            error = json_depth_error();
            return false;
        }
        ++_depth;
        _key.clear();
        return true;
    }
    bool leave() {
        --_depth;
        _in_metadata.pop_back();
        _key.clear();
        return true;
    }

    std::size_t _depth = 0;
    std::vector<bool> _in_metadata;  // per open container: is it the top level's "metadata" object
    std::string _key;
};

// The file fed to the parser block by block, so that an archive of a gigabyte costs no more memory
// than a small one. A read error ends the input early; the caller reports it instead of the
// parser's complaint about the truncated text.
class BlockReader {
public:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;

    BlockReader(const std::filesystem::path& path, ReadProgress* progress) : _path(path), _progress(progress) {
        _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0) {
            _error = analysis_file_error(errno, path);
            return;
        }
        ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        _block.resize(BLOCK_SIZE);
    }
    ~BlockReader() {
        if (_fd >= 0) ::close(_fd);
    }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    const std::string& error() const { return _error; }

    // Called for every character: the refill stays out of line.
    bool exhausted() { return _position < _size ? false : !_refill(); }
    char current() const { return _block[_position]; }
    void advance() { ++_position; }

private:
    [[gnu::noinline]] bool _refill() {
        if (_fd < 0 || !_error.empty()) return false;
        while (true) {
            const ssize_t got = ::read(_fd, _block.data(), _block.size());
            if (got > 0 && !report_bytes_read(_progress, static_cast<std::uint64_t>(got))) {
                _error = READ_CANCELLED;
            } else if (got > 0) {
                _position = 0;
                _size = static_cast<std::size_t>(got);
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) _error = analysis_file_error(errno, _path);
            ::close(_fd);
            _fd = -1;
            return false;
        }
    }

    std::filesystem::path _path;
    ReadProgress* _progress;
    int _fd = -1;
    std::vector<char> _block;
    std::size_t _position = 0;
    std::size_t _size = 0;
    std::string _error;
};

// The input iterator the parser walks; it is only ever compared with the end iterator.
class BlockIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    BlockIterator() = default;
    explicit BlockIterator(BlockReader& reader) : _reader(&reader) {}

    char operator*() const { return _reader->current(); }
    BlockIterator& operator++() {
        _reader->advance();
        return *this;
    }
    bool operator==(const BlockIterator& other) const { return at_end() == other.at_end(); }
    bool operator!=(const BlockIterator& other) const { return !(*this == other); }

private:
    bool at_end() const { return _reader == nullptr || _reader->exhausted(); }
    BlockReader* _reader = nullptr;
};

}  // namespace

RunFiles run_files_for(const std::filesystem::path& archive_path) {
    std::filesystem::path base = archive_path;
    base.replace_extension();
    const std::string stem = base.string();
    return {archive_path, stem + ".trail.csv", stem + ".latency.csv", stem + ".perf.csv"};
}

AnalysisOutcome<std::string> read_archive_scenario_name(const std::filesystem::path& archive_path,
                                                        ReadProgress* progress) {
    const auto fail = [](const std::string& error) {
        return AnalysisOutcome<std::string>::failure("Could not load archive file: " + error);
    };
    const ArchiveScan scan = scan_archive_file(archive_path, progress);
    if (scan.verdict == ArchiveScan::Verdict::READ_FAILED) return fail(scan.error);
    if (scan.verdict == ArchiveScan::Verdict::VALID) {
        if (!scan.top_level_object) return fail(NOT_AN_OBJECT);
        if (!scan.scenario_name_literal) return AnalysisOutcome<std::string>::success(UNKNOWN_SCENARIO_NAME);
        // The check has validated the literal, so decoding it cannot fail; should the two ever
        // disagree, the full parser below decides.
        try {
            return AnalysisOutcome<std::string>::success(Json::parse(*scan.scenario_name_literal).get<std::string>());
        } catch (const nlohmann::json::exception&) {
        }
    }

    // Not JSON by the fast check: the full parser says where and why (and has the last word).
    BlockReader reader(archive_path, progress);
    if (!reader.error().empty()) return fail(reader.error());
    ScenarioNameFinder finder;
    const bool parsed = Json::sax_parse(BlockIterator(reader), BlockIterator(), &finder);
    if (!reader.error().empty()) return fail(reader.error());
    if (!parsed) return fail(finder.error.empty() ? "invalid JSON" : finder.error);
    if (!finder.top_level_object) return fail(NOT_AN_OBJECT);
    return AnalysisOutcome<std::string>::success(finder.scenario_name.value_or(UNKNOWN_SCENARIO_NAME));
}

}  // namespace rts
