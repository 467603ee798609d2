#pragma once

// Pairing one target's reported (real) positions with its simulated positions at the same moment,
// in one pass with two indices: for each real point in file order the simulated index moves forward
// while the next simulated point is strictly earlier; the real point is paired when it lies between
// simulated points i and i+1 (both ends included), by linear interpolation, and skipped when those
// two share a timestamp or when it lies before the first or after the last simulated point. The
// index never moves back.
//
// The pairer takes the points as they come from the file, the two kinds interleaved, and pairs each
// real point as soon as the simulated points it depends on have been seen; it keeps only the
// simulated points from the current index on and the real points still waiting, so reading a whole
// trail for every target at once needs memory for the results, not for the file.

#include <cstddef>
#include <vector>

namespace rts {

struct TrailPoint {
    double timestamp;
    double x_ft;
    double y_ft;
    double z_ft;
};

// One paired real point: its timestamp and the error real - simulated per axis, in feet.
struct PairedSample {
    double timestamp;
    double x_ft;
    double y_ft;
    double z_ft;
};

class TrailPairer {
public:
    void add_simulated(const TrailPoint& point);
    void add_real(const TrailPoint& point);
    // No more points: real points still waiting lie after the last simulated point and are skipped.
    void finish();

    std::size_t simulated_count() const { return _simulated_count; }
    std::size_t real_count() const { return _real_count; }
    const std::vector<PairedSample>& paired() const { return _paired; }
    // Makes room for `scale` times the pairs so far, and while no real point has moved the index,
    // for `scale` times the simulated points held: growing step by step into fresh memory costs
    // more than the copies when an hour's pairs run to megabytes per target, and room that is
    // never written costs nothing.
    void expect_more(double scale);
    std::vector<PairedSample> take_paired() { return std::move(_paired); }

private:
    // A first-in first-out list that reuses its storage: the head only moves forward and the front
    // is dropped in bulk.
    struct PointQueue {
        std::vector<TrailPoint> items;
        std::size_t head = 0;

        bool empty() const { return head == items.size(); }
        std::size_t size() const { return items.size() - head; }
        const TrailPoint& operator[](std::size_t i) const { return items[head + i]; }
        void push(const TrailPoint& point);
        void pop();
    };

    void _pair_waiting();

    PointQueue _simulated;  // simulated points from the current index on
    PointQueue _waiting;    // real points not yet decided
    std::vector<PairedSample> _paired;
    std::size_t _simulated_count = 0;
    std::size_t _real_count = 0;
};

// The same rule over two whole lists.
std::vector<PairedSample> pair_real_with_simulated(const std::vector<TrailPoint>& simulated,
                                                   const std::vector<TrailPoint>& real);

}  // namespace rts
