#pragma once

// Places a run's real states on the map, each from the ownship sample nearest in time among the
// samples that had arrived before it (the earliest-recorded one on a tie). It is told the ownship
// samples and the real states in the order they arrived, so it can run behind the recording, on
// another thread, and still give every real state the answer it would have had at once.

#include "analysis/archive_nearest_sample.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace rts {

// Latitude and longitude rounded to 7 decimal places; alt_ft is the real state's z.
struct ArchiveGeoRecord {
    double timestamp;
    double lat;
    double lon;
    double alt_ft;
};

class ArchiveGeoPlacer {
public:
    // The next ownship sample.
    void add_ownship(const nlohmann::ordered_json& sample);
    // The geo record of the next real state, when it gets one. A failure while placing gives
    // nothing: the real state itself is recorded elsewhere.
    std::optional<ArchiveGeoRecord> place(double timestamp, double x_ft, double y_ft, double z_ft) const;

private:
    // What the placing needs of an ownship sample, read once when it arrives.
    struct OwnshipFix {
        bool usable = false;
        double latitude_deg = 0.0;
        double longitude_deg = 0.0;
        double x_ft = 0.0;
        double y_ft = 0.0;
    };

    void _add_ownship(const nlohmann::ordered_json& sample);
    std::optional<ArchiveGeoRecord> _place(double timestamp, double x_ft, double y_ft, double z_ft) const;

    std::vector<OwnshipFix> _fixes;
    NearestSampleIndex _times;
    // A sample with a timestamp that is not a number makes the nearest-sample rule undefined; from
    // then on no real state is placed.
    bool _times_unusable = false;
};

}  // namespace rts
