/*
 * Samples a process's CPU share, memory and thread count from the text files under /proc.
 * ProcessStats reads the files whole and passes their text to the parsers in proc, which report
 * missing or malformed fields as absent. CPU use is a difference between two samples, so the
 * object keeps the ticks and time of the previous one, and the constructor takes the first. That
 * state has no lock, so calls to read on one object must not overlap.
 */
#include "utils/process_stats.hpp"

#include "utils/monotonic_clock.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

namespace rts {

namespace {

constexpr double BYTES_PER_MB = 1048576.0;

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Stops at the first non-digit, so 123 kB yields 123. No digits at all, or a value beyond 64 bits,
// gives an absent result.
std::optional<std::uint64_t> first_number_after(const std::string& text, std::size_t position) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t')) ++position;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + position, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + position) return std::nullopt;
    return value;
}

// Matches the key only at the start of a line and together with its colon, so a longer name that
// merely contains the key is not taken for it.
std::optional<std::size_t> field_start(const std::string& text, const std::string& key) {
    std::size_t position = 0;
    const std::string wanted = key + ":";
    while (position < text.size()) {
        if (text.compare(position, wanted.size(), wanted) == 0) return position + wanted.size();
        const auto line_end = text.find('\n', position);
        if (line_end == std::string::npos) break;
        position = line_end + 1;
    }
    return std::nullopt;
}

// Never returns 0, because read divides by the result.
unsigned logical_processors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<unsigned>(online);
    const unsigned hinted = std::thread::hardware_concurrency();
    return hinted > 0 ? hinted : 1;
}

}  // namespace

std::string format_resource_text(const ResourceReading& reading) {
    return fmt::format("CPU {:.0f}%  \u00b7  MEM {:.0f}MB ({:.1f}%) [{}]  \u00b7  Thr {}", reading.cpu_percent,
                       reading.memory_mb, reading.memory_percent, reading.memory_tag, reading.threads);
}

namespace proc {

std::optional<std::uint64_t> cpu_ticks_of_stat(const std::string& stat_line) {
    // The command name sits in parentheses and may hold blanks or parentheses itself: count the
    // fields from the last closing parenthesis. utime and stime are fields 14 and 15.
    const auto name_end = stat_line.rfind(')');
    // For 7 (a) b) S 1 the search from the end leaves S 1, so S is read as field 3 although the
    // name holds a parenthesis.
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat_line.substr(name_end + 1));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // Field 3 (state) is the first after the name.
    for (int number = 3; number <= 15; ++number) {
        if (!(fields >> field)) return std::nullopt;
        if (number == 14 || number == 15) {
            std::uint64_t value = 0;
            const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
            (number == 14 ? utime : stime) = value;
        }
    }
    return utime + stime;
}

std::optional<std::uint64_t> kilobyte_field(const std::string& text, const std::string& key) {
    const auto start = field_start(text, key);
    if (!start) return std::nullopt;
    const auto kilobytes = first_number_after(text, *start);
    if (!kilobytes) return std::nullopt;
    return *kilobytes * 1024;
}

std::optional<std::uint64_t> number_field(const std::string& text, const std::string& key) {
    const auto start = field_start(text, key);
    if (!start) return std::nullopt;
    return first_number_after(text, *start);
}

}  // namespace proc

// process_dir_ is built before proc_root is moved from, which relies on process_dir_ being
// declared first in the class.
ProcessStats::ProcessStats(std::filesystem::path proc_root, std::string pid)
    : process_dir_(proc_root / pid), proc_root_(std::move(proc_root)) {
    // The first reading then covers one whole period instead of the process's life.
    last_ticks_ = cpu_ticks();
    last_time_s_ = monotonic_seconds();
}

bool ProcessStats::available() const {
    return std::filesystem::exists(process_dir_ / "stat");
}

std::optional<std::uint64_t> ProcessStats::cpu_ticks() const {
    const auto stat = read_whole(process_dir_ / "stat");
    return stat ? proc::cpu_ticks_of_stat(*stat) : std::nullopt;
}

// The required files and fields are checked before the stored sample changes. After a failed
// reading, the next success therefore covers the longer span back to the last stored sample.
std::optional<ResourceReading> ProcessStats::read() {
    const auto ticks = cpu_ticks();
    const double now_s = monotonic_seconds();
    const auto status = read_whole(process_dir_ / "status");
    const auto meminfo = read_whole(proc_root_ / "meminfo");
    if (!ticks || !status || !meminfo) return std::nullopt;
    const auto rss = proc::kilobyte_field(*status, "VmRSS");
    const auto threads = proc::number_field(*status, "Threads");
    const auto total = proc::kilobyte_field(*meminfo, "MemTotal");
    if (!rss || !threads || !total || *total == 0) return std::nullopt;

    ResourceReading reading;
    const double elapsed_s = now_s - last_time_s_;
    // Without an earlier sample, or when no time has passed or the counter went backwards, the CPU
    // share stays 0. The last test also keeps the unsigned subtraction from wrapping.
    if (last_ticks_ && elapsed_s > 0.0 && *ticks >= *last_ticks_) {
        const double ticks_per_s = static_cast<double>(::sysconf(_SC_CLK_TCK));
        const double busy_s = static_cast<double>(*ticks - *last_ticks_) / ticks_per_s;
        // With 100 ticks per second, 50 ticks are 0.5 s of work; over 2 s on 4 processors that is
        // 0.5 / 2 * 100 / 4 = 6.25 percent.
        reading.cpu_percent = busy_s / elapsed_s * 100.0 / logical_processors();
    }
    last_ticks_ = ticks;
    last_time_s_ = now_s;

    // Unique memory is the sum of the private clean and dirty sizes. It is optional: when
    // smaps_rollup cannot be read or the sum is 0, the resident size and its tag are used and the
    // reading still succeeds.
    std::optional<std::uint64_t> unique;
    if (const auto rollup = read_whole(process_dir_ / "smaps_rollup")) {
        const auto clean = proc::kilobyte_field(*rollup, "Private_Clean");
        const auto dirty = proc::kilobyte_field(*rollup, "Private_Dirty");
        if (clean && dirty) unique = *clean + *dirty;
    }
    const bool use_unique = unique && *unique > 0;
    reading.memory_mb = static_cast<double>(use_unique ? *unique : *rss) / BYTES_PER_MB;
    reading.memory_tag = use_unique ? "USS" : "RSS";
    // Based on the resident size even when memory_mb holds the unique one, so the two figures need
    // not match.
    reading.memory_percent = static_cast<double>(*rss) / static_cast<double>(*total) * 100.0;
    reading.threads = *threads;
    return reading;
}

}  // namespace rts
