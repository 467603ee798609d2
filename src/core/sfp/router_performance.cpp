/*
 * Gathers processing times per packet and turns them into a periodic log line and a bounded list
 * of samples. A packet is numbered by count_packet, its stage times go into the period's totals
 * through add_stage_times, and finish_packet takes that number to decide on a sample and on the
 * report. The period's figures start again with each report, while the samples and the whole-run
 * counter last until reset. The public methods of the class lock one mutex; the helpers ending in
 * _locked expect it to be held already, since it cannot be locked twice by one thread.
 */
#include "core/sfp/router_performance.hpp"

#include <fmt/format.h>

#include <cmath>

namespace rts {

namespace {

// Milliseconds rounded to three decimals, that is to whole microseconds: 0.0123456 s gives 12.346.
double ms_3(double seconds) {
    return std::round(seconds * 1000.0 * 1000.0) / 1000.0;
}

}  // namespace

nlohmann::ordered_json PerformanceSample::to_json() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = timestamp;
    object["total_ms"] = total_ms;
    object["parse_ms"] = parse_ms;
    object["hub_ms"] = hub_ms;
    object["archive_ms"] = archive_ms;
    object["listener_ms"] = listener_ms;
    object["clock_ms"] = clock_ms;
    return object;
}

void RouterPerformance::reset(double wall_now_s) {
    std::lock_guard lock(mutex_);
    clear_period_locked();
    total_packet_count_ = 0;
    samples_.clear();
    // Must go back to 0 together with the cleared samples: samples() uses it as an offset into the
    // vector, and a leftover value would lie past the end.
    next_sample_slot_ = 0;
    last_report_time_s_ = wall_now_s;
}

std::uint64_t RouterPerformance::count_packet() {
    std::lock_guard lock(mutex_);
    // This counter belongs to the report period. The one returned runs on across reports, so the
    // sampling rhythm does not restart with each log line.
    ++packet_count_;
    return ++total_packet_count_;
}

void RouterPerformance::add_stage_times(const PacketStageTimes& times) {
    std::lock_guard lock(mutex_);
    totals_.parse_s += times.parse_s;
    totals_.hub_s += times.hub_s;
    totals_.archive_s += times.archive_s;
    totals_.listener_s += times.listener_s;
    totals_.clock_s += times.clock_s;
}

std::optional<std::string> RouterPerformance::finish_packet(double reception_time_s, double total_s,
                                                            const PacketStageTimes& times, std::uint64_t packet_number,
                                                            double wall_now_s) {
    std::lock_guard lock(mutex_);
    if (total_s > max_processing_time_s_) max_processing_time_s_ = total_s;
    // Numbers start at 1, so the first periodic sample is packet 100. A packet of exactly the
    // threshold does not count as slow.
    if (total_s > SLOW_PACKET_THRESHOLD_S || packet_number % PERFORMANCE_SAMPLE_EVERY == 0) {
        const PerformanceSample sample{reception_time_s,   ms_3(total_s),         ms_3(times.parse_s),
                                       ms_3(times.hub_s),  ms_3(times.archive_s), ms_3(times.listener_s),
                                       ms_3(times.clock_s)};
        // A full buffer keeps the newest samples, oldest overwritten first.
        if (samples_.size() < PERFORMANCE_SAMPLES_BUFFER_SIZE) {
            samples_.push_back(sample);
        } else {
            // Once the buffer is full, the slot to overwrite is also the position of the oldest
            // sample, which samples() relies on.
            samples_[next_sample_slot_] = sample;
            next_sample_slot_ = (next_sample_slot_ + 1) % PERFORMANCE_SAMPLES_BUFFER_SIZE;
        }
    }
    if (wall_now_s - last_report_time_s_ < PERFORMANCE_REPORT_PERIOD_S) return std::nullopt;
    auto report = report_locked();
    // The period starts again even when the report is absent because no packet was counted.
    clear_period_locked();
    last_report_time_s_ = wall_now_s;
    return report;
}

std::vector<PerformanceSample> RouterPerformance::samples() const {
    std::lock_guard lock(mutex_);
    std::vector<PerformanceSample> ordered;
    ordered.reserve(samples_.size());
    // Puts the ring back in order of arrival: with the next slot at 3 in a full buffer, entries 3
    // to 9999 come first, then 0 to 2. Before the buffer is full the slot is 0 and the second
    // insert adds nothing.
    ordered.insert(ordered.end(), samples_.begin() + static_cast<std::ptrdiff_t>(next_sample_slot_), samples_.end());
    ordered.insert(ordered.end(), samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(next_sample_slot_));
    return ordered;
}

std::uint64_t RouterPerformance::packet_count() const {
    std::lock_guard lock(mutex_);
    // Packets since the last report or reset, not those of the whole run.
    return packet_count_;
}

std::optional<std::string> RouterPerformance::report_locked() const {
    // Also guards the divisions below against a count of zero.
    if (packet_count_ == 0) return std::nullopt;
    const double count = static_cast<double>(packet_count_);
    const double parse = totals_.parse_s / count * 1000.0;
    const double hub = totals_.hub_s / count * 1000.0;
    const double archive = totals_.archive_s / count * 1000.0;
    const double listener = totals_.listener_s / count * 1000.0;
    const double clock = totals_.clock_s / count * 1000.0;
    return fmt::format(
        "[PERF] Pkts: {} | Avg: {:.2f}ms (parse:{:.2f} hub:{:.2f} arch:{:.2f} listen:{:.2f} sync:{:.2f}) | Max: "
        "{:.2f}ms",
        packet_count_, parse + hub + archive + listener + clock, parse, hub, archive, listener, clock,
        max_processing_time_s_ * 1000.0);
}

// Leaves the samples, the whole-run counter and the time of the last report alone; callers set
// those themselves.
void RouterPerformance::clear_period_locked() {
    packet_count_ = 0;
    totals_ = {};
    max_processing_time_s_ = 0.0;
}

}  // namespace rts
