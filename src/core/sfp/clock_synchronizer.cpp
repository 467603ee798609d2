#include "core/sfp/clock_synchronizer.hpp"

#include <algorithm>
#include <cmath>

namespace rts {

ClockSynchronizer::ClockSynchronizer(int history_size, int min_samples_for_fit, int update_interval)
    : _history_size(static_cast<std::size_t>(std::max(history_size, 1))),
      _min_samples_for_fit(static_cast<std::size_t>(std::max(min_samples_for_fit, 0))),
      _update_interval(std::max(update_interval, 1)) {}

std::int64_t ClockSynchronizer::_unwrap_locked(std::uint32_t server_timetag) const {
    std::int64_t wraps = _wrap_count;
    if (_last_raw_timetag) {
        const std::int64_t backward_step =
            static_cast<std::int64_t>(*_last_raw_timetag) - static_cast<std::int64_t>(server_timetag);
        // A tag from just before the last wrap (reordered or late) belongs to the previous period.
        if (backward_step < -WRAP_THRESHOLD) --wraps;
        // A tag from just after a wrap not sampled yet belongs to the next one; without this a
        // lookup ahead of the samples would land a whole counter period early. A sample is always
        // unwrapped after it has moved the reference, so this never applies to one.
        if (backward_step > WRAP_THRESHOLD) ++wraps;
    }
    return static_cast<std::int64_t>(server_timetag) + wraps * COUNTER_MAX;
}

void ClockSynchronizer::add_sample(std::uint32_t server_timetag, double reception_time_s) {
    if (!std::isfinite(reception_time_s)) return;

    std::lock_guard lock(_mutex);
    if (!_last_raw_timetag) {
        _last_raw_timetag = server_timetag;
    } else {
        const std::int64_t backward_step =
            static_cast<std::int64_t>(*_last_raw_timetag) - static_cast<std::int64_t>(server_timetag);
        if (backward_step > WRAP_THRESHOLD) {
            ++_wrap_count;
            _last_raw_timetag = server_timetag;
        } else if (backward_step >= -WRAP_THRESHOLD) {
            _last_raw_timetag = server_timetag;
        }
        // Otherwise a late sample from before the wrap: the reference stays where it is, so the
        // next in-order sample is not taken for a second wrap.
    }

    _samples.push_back({_unwrap_locked(server_timetag), reception_time_s});
    if (_samples.size() > _history_size) _samples.pop_front();

    if (++_update_counter >= _update_interval) {
        _update_counter = 0;
        _refit_locked();
    }
}

void ClockSynchronizer::_refit_locked() {
    if (_samples.empty() || _samples.size() < _min_samples_for_fit) return;

    // Everything is measured from the oldest pair: integer tag differences are exact, and both
    // sums stay small however far the tags and the monotonic clock have run.
    const Sample& origin = _samples.front();
    const double n = static_cast<double>(_samples.size());
    double mean_dx = 0.0;
    double mean_dy = 0.0;
    for (const Sample& s : _samples) {
        mean_dx += static_cast<double>(s.unwrapped_tag - origin.unwrapped_tag);
        mean_dy += s.reception_time_s - origin.reception_time_s;
    }
    mean_dx /= n;
    mean_dy /= n;

    double sxx = 0.0;
    double sxy = 0.0;
    for (const Sample& s : _samples) {
        const double cx = static_cast<double>(s.unwrapped_tag - origin.unwrapped_tag) - mean_dx;
        const double cy = (s.reception_time_s - origin.reception_time_s) - mean_dy;
        sxx += cx * cx;
        sxy += cx * cy;
    }
    // All tags equal: no slope can be fitted, the previous model stays.
    if (!(sxx > 0.0)) return;

    const double slope = sxy / sxx;
    // Offset of the line from the origin pair at the origin's tag.
    const double origin_offset_s = mean_dy - slope * mean_dx;
    if (!std::isfinite(slope) || !std::isfinite(origin_offset_s)) return;

    std::vector<LatencySample> latencies;
    latencies.reserve(_samples.size());
    double latency_sum_s = 0.0;
    for (const Sample& s : _samples) {
        const double dx = static_cast<double>(s.unwrapped_tag - origin.unwrapped_tag);
        const double residual_s = (s.reception_time_s - origin.reception_time_s) - (origin_offset_s + slope * dx);
        if (residual_s >= 0.0) {
            latencies.emplace_back(s.reception_time_s, residual_s);
            latency_sum_s += residual_s;
        }
    }

    _slope_s_per_tick = slope;
    _fitted = true;
    _anchor_tag = origin.unwrapped_tag;
    _anchor_time_s = origin.reception_time_s + origin_offset_s;
    _average_latency_s = latencies.empty() ? 0.0 : latency_sum_s / static_cast<double>(latencies.size());
    _latency_history = std::move(latencies);
}

double ClockSynchronizer::to_client_time(std::uint32_t server_timetag) const {
    std::lock_guard lock(_mutex);
    return _anchor_time_s + _slope_s_per_tick * static_cast<double>(_unwrap_locked(server_timetag) - _anchor_tag);
}

bool ClockSynchronizer::has_fit() const {
    std::lock_guard lock(_mutex);
    return _fitted;
}

double ClockSynchronizer::get_average_latency_s() const {
    std::lock_guard lock(_mutex);
    return _average_latency_s;
}

std::vector<ClockSynchronizer::LatencySample> ClockSynchronizer::get_latency_history() const {
    std::lock_guard lock(_mutex);
    return _latency_history;
}

}  // namespace rts
