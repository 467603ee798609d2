#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace rts {

// Maps the radar's free-running 32-bit time tag onto this host's monotonic clock with a straight
// line fitted to recent (time tag, reception time) pairs, and keeps how late payloads arrived
// compared with that line. The counter's unit does not matter: the slope carries it (seconds per
// tick).
//
// The router's worker feeds one sample per RIS status payload and asks for the local time of each
// payload's tag; the getters may be called from any thread. Every operation takes the one lock.
class ClockSynchronizer {
public:
    // Period of the radar's counter.
    static constexpr std::int64_t COUNTER_MAX = std::int64_t{1} << 32;
    // A backward step larger than this is a wrap; a forward step larger than this is a late sample
    // from before the last wrap.
    static constexpr std::int64_t WRAP_THRESHOLD = std::int64_t{1} << 31;

    static constexpr int DEFAULT_HISTORY_SIZE = 100;
    static constexpr int DEFAULT_MIN_SAMPLES_FOR_FIT = 20;
    static constexpr int DEFAULT_UPDATE_INTERVAL = 100;

    // (local reception time, latency), both in seconds.
    using LatencySample = std::pair<double, double>;

    // `history_size` and `update_interval` below 1 count as 1, a negative `min_samples_for_fit` as 0
    // (a fit still needs two different tags).
    explicit ClockSynchronizer(int history_size = DEFAULT_HISTORY_SIZE,
                               int min_samples_for_fit = DEFAULT_MIN_SAMPLES_FOR_FIT,
                               int update_interval = DEFAULT_UPDATE_INTERVAL);

    ClockSynchronizer(const ClockSynchronizer&) = delete;
    ClockSynchronizer& operator=(const ClockSynchronizer&) = delete;

    // Records one payload's raw time tag and its monotonic reception time; refits the model every
    // `update_interval` samples. A non-finite reception time is dropped whole, so that one bad
    // reading cannot poison the next fits.
    void add_sample(std::uint32_t server_timetag, double reception_time_s);

    // Estimated local monotonic time of `server_timetag`, taken in the period nearest the last
    // sampled tag; 0.0 until the first successful fit.
    double to_client_time(std::uint32_t server_timetag) const;
    // True once a fit succeeded; until then `to_client_time` answers 0.0, which is no estimate.
    bool has_fit() const;

    // Mean of the non-negative residuals of the last fit; 0.0 before it or when none was non-negative.
    double get_average_latency_s() const;

    // The non-negative residuals of the last fit, in history order.
    std::vector<LatencySample> get_latency_history() const;

private:
    struct Sample {
        std::int64_t unwrapped_tag;
        double reception_time_s;
    };

    std::int64_t _unwrap_locked(std::uint32_t server_timetag) const;
    void _refit_locked();

    const std::size_t _history_size;
    const std::size_t _min_samples_for_fit;
    const int _update_interval;

    mutable std::mutex _mutex;
    std::deque<Sample> _samples;
    std::vector<LatencySample> _latency_history;
    int _update_counter = 0;
    std::int64_t _wrap_count = 0;
    std::optional<std::uint32_t> _last_raw_timetag;

    // The line is kept as slope and a point on it near the fitted tags rather than as m and b:
    // with tags beyond 2^32 and monotonic times of days, m × tag + b would subtract two large
    // numbers and lose the sub-millisecond part. Before the first fit the line is y = 0.
    double _slope_s_per_tick = 0.0;
    std::int64_t _anchor_tag = 0;
    double _anchor_time_s = 0.0;
    double _average_latency_s = 0.0;
    bool _fitted = false;
};

}  // namespace rts
