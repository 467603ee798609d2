#pragma once

// Finds the ownship sample nearest in time to a real state, once per real state of a run, among
// samples that keep arriving: a binary search while the timestamps arrive in order (as the radar
// sends them), a scan otherwise. Both give the same answer as the plain rule: the smallest absolute
// difference, the earliest-recorded sample on a tie.

#include <cstddef>
#include <optional>
#include <vector>

namespace rts {

class NearestSampleIndex {
public:
    // The next sample's timestamp, in the order the samples were recorded.
    void add(double timestamp);
    // Index of the nearest sample; none when there is no sample. With a NaN anywhere (no distance
    // compares below a NaN) the answer is the one a left-to-right minimum search gives.
    std::optional<std::size_t> nearest(double timestamp) const;
    std::size_t size() const { return _timestamps.size(); }
    void clear();

private:
    std::optional<std::size_t> _scan(double timestamp) const;

    std::vector<double> _timestamps;
    // Finite and non-decreasing so far: the condition for the binary search.
    bool _ordered = true;
};

}  // namespace rts
