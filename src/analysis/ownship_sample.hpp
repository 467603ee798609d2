#pragma once

// One ownship state from a radar report, with the simulation origin it is placed from. The hub and
// the run's archive keep ownship states as records of named members, with the position in the
// scenario frame (feet from the origin's position, x North, y West). A report arrives twenty times a
// second and its record is read far less often; the geodesic that places it is the dearest part of
// a report. So the radar feed hands this over as it is, and whoever builds the record places it.

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace rts {

// What the simulation origin gives for placing the ownship: its position in the scenario frame and,
// when it has both, its latitude and longitude.
struct OriginPlacement {
    double x_ft = 0.0;
    double y_ft = 0.0;
    std::optional<double> latitude;
    std::optional<double> longitude;

    // From the hub's origin record ("latitude", "longitude", "position_xy_ft"): a member that is
    // missing or not a number counts as absent, a position that is not two numbers as (0, 0).
    static OriginPlacement of(const nlohmann::ordered_json& origin);

    bool operator==(const OriginPlacement&) const = default;
};

struct OwnshipSample {
    double timestamp = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude_ft = 0.0;
    double velocity_x_fps = 0.0;
    double velocity_y_fps = 0.0;
    double heading_deg = 0.0;
    OriginPlacement origin;

    // The origin's position, moved by the geodesic from the origin's latitude and longitude to the
    // ownship's when the origin has both.
    std::array<double, 2> position_xy_ft() const;

    // The record: "timestamp", "position_xy_ft", "altitude_ft", "velocity_xy_fps", "heading_deg",
    // "latitude", "longitude", in this order.
    nlohmann::ordered_json to_json() const;

    bool operator==(const OwnshipSample&) const = default;
};

}  // namespace rts
