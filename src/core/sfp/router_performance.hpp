#pragma once

// How long the payload router takes per RIS status packet, split by stage: running totals for the
// periodic "[PERF]" line and samples (slow packets and every 100th) for the run's metadata.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rts {

constexpr std::size_t PERFORMANCE_SAMPLES_BUFFER_SIZE = 10000;
constexpr double PERFORMANCE_REPORT_PERIOD_S = 5.0;
constexpr double SLOW_PACKET_THRESHOLD_S = 0.010;
constexpr std::uint64_t PERFORMANCE_SAMPLE_EVERY = 100;

// Seconds spent in each stage of one packet.
struct PacketStageTimes {
    double parse_s = 0.0;
    double hub_s = 0.0;
    double archive_s = 0.0;
    double listener_s = 0.0;
    double clock_s = 0.0;
};

struct PerformanceSample {
    // Monotonic reception time of the packet.
    double timestamp = 0.0;
    double total_ms = 0.0;
    double parse_ms = 0.0;
    double hub_ms = 0.0;
    double archive_ms = 0.0;
    double listener_ms = 0.0;
    double clock_ms = 0.0;

    nlohmann::ordered_json to_json() const;
};

// Every operation takes the object's own lock: the worker records while the controller resets and
// reads the samples.
class RouterPerformance {
public:
    // A new run: samples and counters cleared, the report period starting at `wall_now_s`.
    void reset(double wall_now_s);

    // Counts a packet that reached processing; returns the count since the last reset of the
    // whole-run counter, which decides the every-100th sample.
    std::uint64_t count_packet();

    // Adds one packet's stage times to the totals.
    void add_stage_times(const PacketStageTimes& times);

    // Called for a processed packet while a run is recorded: tracks the maximum, keeps a sample
    // for a slow or every 100th packet, and returns the report line when the period has passed
    // since the last one (the totals then start again).
    std::optional<std::string> finish_packet(double reception_time_s, double total_s, const PacketStageTimes& times,
                                             std::uint64_t packet_number, double wall_now_s);

    std::vector<PerformanceSample> samples() const;
    std::uint64_t packet_count() const;

private:
    // The "[PERF]" line for the totals so far; absent when no packet was counted.
    std::optional<std::string> report_locked() const;
    void clear_period_locked();

    mutable std::mutex mutex_;
    std::uint64_t packet_count_ = 0;
    std::uint64_t total_packet_count_ = 0;
    PacketStageTimes totals_;
    double max_processing_time_s_ = 0.0;
    double last_report_time_s_ = 0.0;
    std::vector<PerformanceSample> samples_;
    std::size_t next_sample_slot_ = 0;
};

}  // namespace rts
