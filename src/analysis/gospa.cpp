/*
 * Scores tracks against true targets by filling a matrix of squared distances, each capped at the
 * squared cut-off, and handing it to min_cost_assignment. The pairs it returns are then sorted
 * into real matches and capped ones, and only real matches count as assigned. Missed and false
 * counts follow from what is left over, so every figure in the result rests on that one
 * assignment.
 */
#include "analysis/gospa.hpp"

#include "analysis/optimal_assignment.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

double distance(const Position3& a, const Position3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

GospaValue gospa(const std::vector<Position3>& truth, const std::vector<Position3>& tracks, double cutoff) {
    // Written as a negated comparison so that a NaN cut-off, for which every comparison is false,
    // is rejected too.
    if (!(cutoff > 0.0) || !std::isfinite(cutoff)) throw std::invalid_argument("the GOSPA cut-off must be positive");
    const double c2 = cutoff * cutoff;
    // With the cost capped at c², assigning as many pairs as possible is never worse than leaving
    // some out: a capped pair costs what its two unassigned ends would.
    std::vector<std::vector<double>> cost(truth.size(), std::vector<double>(tracks.size()));
    for (std::size_t i = 0; i < truth.size(); ++i) {
        for (std::size_t j = 0; j < tracks.size(); ++j) {
            const double d = distance(truth[i], tracks[j]);
            // A distance that is not finite, as from a NaN coordinate, costs the full cap, because
            // the assignment needs finite entries.
            cost[i][j] = std::isfinite(d) ? std::min(d * d, c2) : c2;
        }
    }
    const auto assignment = min_cost_assignment(cost, tracks.size());

    GospaValue value;
    double localisation2 = 0.0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        // A target may have no track when there are fewer tracks than targets. A pair at the cap
        // is skipped as well, which leaves its target in the missed count and its track in the
        // false count.
        if (!assignment[i] || cost[i][*assignment[i]] >= c2) continue;
        localisation2 += cost[i][*assignment[i]];
        ++value.assigned;
    }
    value.missed_count = truth.size() - value.assigned;
    value.false_count = tracks.size() - value.assigned;
    const double missed2 = c2 / 2.0 * static_cast<double>(value.missed_count);
    const double false2 = c2 / 2.0 * static_cast<double>(value.false_count);
    value.localisation = std::sqrt(localisation2);
    value.missed = std::sqrt(missed2);
    value.false_tracks = std::sqrt(false2);
    // The squared parts are added before the root. With a cut-off of 10, one pair 3 apart and one
    // extra track give 9 + 0 + 50, so about 7.68.
    value.distance = std::sqrt(localisation2 + missed2 + false2);
    return value;
}

}  // namespace rts
