#pragma once

// The tool's own resource use as the status bar shows it, read from /proc: CPU share of the whole
// machine since the previous reading, unique (or else resident) memory, memory share, threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace rts {

struct ResourceReading {
    // Percent of the whole machine (100 = every logical processor busy).
    double cpu_percent = 0.0;
    double memory_mb = 0.0;
    // "USS" or "RSS".
    std::string memory_tag;
    // Resident set in percent of the machine's physical memory.
    double memory_percent = 0.0;
    std::size_t threads = 0;
};

// "CPU 3%  ·  MEM 85MB (0.4%) [USS]  ·  Thr 12"
std::string format_resource_text(const ResourceReading& reading);

// Parsers of the /proc files, apart so they can be tested on fixed texts.
namespace proc {
// utime + stime of a /proc/<pid>/stat line, in clock ticks; absent when it cannot be read.
std::optional<std::uint64_t> cpu_ticks_of_stat(const std::string& stat_line);
// The value of a "Key:   123 kB" line, in bytes; absent when the key is missing.
std::optional<std::uint64_t> kilobyte_field(const std::string& text, const std::string& key);
// A plain number field such as "Threads:\t12".
std::optional<std::uint64_t> number_field(const std::string& text, const std::string& key);
}  // namespace proc

class ProcessStats {
public:
    // Reads the files of the process `/proc/<pid>`, by default this process; `proc_root` is "/proc"
    // except in tests.
    explicit ProcessStats(std::filesystem::path proc_root = "/proc", std::string pid = "self");

    // True when the process's files can be read at all.
    bool available() const;
    // A reading covering the time since the previous one (or since construction). Absent when any
    // part of it fails.
    std::optional<ResourceReading> read();

private:
    std::optional<std::uint64_t> cpu_ticks() const;

    std::filesystem::path process_dir_;
    std::filesystem::path proc_root_;
    std::optional<std::uint64_t> last_ticks_;
    double last_time_s_ = 0.0;
};

}  // namespace rts
