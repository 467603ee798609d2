/*
 * Pairs real points with interpolated simulated ones while both kinds are still arriving. Each new
 * point is queued, then waiting real points are settled from the front, up to the first that needs
 * a later simulated point. Each kind must come in its file order. finish drops what still waits,
 * and take_paired then hands over the result.
 */
#include "analysis/trail_pairing.hpp"

#include "analysis/large_page_reserve.hpp"

namespace rts {

void TrailPairer::PointQueue::push(const TrailPoint& point) {
    if (head > 0 && head == items.size()) {
        items.clear();
        head = 0;
    } else if (head >= 4096 && head * 2 >= items.size()) {
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    items.push_back(point);
}

void TrailPairer::PointQueue::pop() {
    ++head;
}

void TrailPairer::add_simulated(const TrailPoint& point) {
    ++_simulated_count;
    _simulated.push(point);
    if (!_waiting.empty()) _pair_waiting();
}

void TrailPairer::add_real(const TrailPoint& point) {
    ++_real_count;
    _waiting.push(point);
    _pair_waiting();
}

void TrailPairer::_pair_waiting() {
    while (!_waiting.empty()) {
        const TrailPoint& real = _waiting[0];
        // Move the index while a next simulated point exists and is strictly earlier.
        while (_simulated.size() >= 2 && _simulated[1].timestamp < real.timestamp) _simulated.pop();
        // Without a next simulated point the answer depends on points not read yet.
        if (_simulated.size() < 2) return;

        const TrailPoint& before = _simulated[0];
        const TrailPoint& after = _simulated[1];
        // Real points before the first simulated one fail here, and so do equal timestamps, which
        // would divide by zero below.
        if (before.timestamp <= real.timestamp && real.timestamp <= after.timestamp &&
            before.timestamp != after.timestamp) {
            // Simulated x 100 at time 10 and 104 at 12, real x 102 at 10.5: fraction 0.25,
            // simulated x 101, error 1.
            const double fraction = (real.timestamp - before.timestamp) / (after.timestamp - before.timestamp);
            _paired.push_back({real.timestamp, real.x_ft - (before.x_ft + (after.x_ft - before.x_ft) * fraction),
                               real.y_ft - (before.y_ft + (after.y_ft - before.y_ft) * fraction),
                               real.z_ft - (before.z_ft + (after.z_ft - before.z_ft) * fraction)});
        }
        _waiting.pop();
    }
}

void TrailPairer::expect_more(double scale) {
    reserve_on_large_pages(_paired, static_cast<std::size_t>(static_cast<double>(_real_count) * scale));
    // Once the head has moved, push can reuse the popped front, so the list need not grow with the
    // file.
    if (_simulated.head == 0) {
        reserve_on_large_pages(_simulated.items,
                               static_cast<std::size_t>(static_cast<double>(_simulated.items.size()) * scale));
    }
}

void TrailPairer::finish() {
    while (!_waiting.empty()) _waiting.pop();
}

std::vector<PairedSample> pair_real_with_simulated(const std::vector<TrailPoint>& simulated,
                                                   const std::vector<TrailPoint>& real) {
    TrailPairer pairer;
    for (const auto& point : simulated) pairer.add_simulated(point);
    for (const auto& point : real) pairer.add_real(point);
    pairer.finish();
    return pairer.take_paired();
}

}  // namespace rts
