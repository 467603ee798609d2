#pragma once

// The generalised optimal sub-pattern assignment distance (GOSPA, p = 2, α = 2) between the true
// targets X and the reported tracks Y at one moment, with cut-off c:
//   GOSPA = ( min over assignments [ Σ over assigned pairs min(d, c)² ] + c²/2 × (unassigned in X
//            + unassigned in Y) )^(1/2)
// A pair at distance c or more costs c², the same as leaving both unassigned; such pairs are
// counted as one missed target and one false track. The optimal assignment is exact.

#include <array>
#include <cstddef>
#include <vector>

namespace rts {

using Position3 = std::array<double, 3>;

struct GospaValue {
    double distance = 0.0;       // GOSPA itself
    double localisation = 0.0;   // √(Σ d² over the pairs closer than c)
    double missed = 0.0;         // √(c²/2 × missed targets)
    double false_tracks = 0.0;   // √(c²/2 × false tracks)
    std::size_t assigned = 0;    // pairs closer than c
    std::size_t missed_count = 0;
    std::size_t false_count = 0;
};

// Throws std::invalid_argument unless c > 0 and finite.
GospaValue gospa(const std::vector<Position3>& truth, const std::vector<Position3>& tracks, double cutoff);

}  // namespace rts
