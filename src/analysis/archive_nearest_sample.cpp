#include "analysis/archive_nearest_sample.hpp"

#include <algorithm>
#include <cmath>

namespace rts {

void NearestSampleIndex::add(double timestamp) {
    if (!std::isfinite(timestamp) || (!_timestamps.empty() && !(timestamp >= _timestamps.back()))) _ordered = false;
    _timestamps.push_back(timestamp);
}

void NearestSampleIndex::clear() {
    _timestamps.clear();
    _ordered = true;
}

std::optional<std::size_t> NearestSampleIndex::nearest(double timestamp) const {
    if (_timestamps.empty()) return std::nullopt;
    if (!_ordered || !std::isfinite(timestamp)) return _scan(timestamp);

    const auto begin = _timestamps.begin();
    const auto distance = [timestamp](double sample) { return std::abs(sample - timestamp); };
    const auto first_at_or_after = std::lower_bound(begin, _timestamps.end(), timestamp);
    if (first_at_or_after == begin) return 0;

    // Before the time, distances shrink toward it (rounding is monotonic, so they never grow), and
    // samples at equal distance form one run that ends just before it; after, they only grow, so
    // the first one is the nearest of that side and the earliest among equals.
    const double before = distance(*std::prev(first_at_or_after));
    if (first_at_or_after != _timestamps.end() && distance(*first_at_or_after) < before) {
        return static_cast<std::size_t>(first_at_or_after - begin);
    }
    const auto earliest_equal =
        std::partition_point(begin, first_at_or_after, [&](double sample) { return distance(sample) > before; });
    return static_cast<std::size_t>(earliest_equal - begin);
}

std::optional<std::size_t> NearestSampleIndex::_scan(double timestamp) const {
    std::size_t best = 0;
    double best_distance = std::abs(_timestamps[0] - timestamp);
    for (std::size_t i = 1; i < _timestamps.size(); ++i) {
        const double distance = std::abs(_timestamps[i] - timestamp);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace rts
