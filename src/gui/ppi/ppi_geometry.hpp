#pragma once

// Where things go on the PPI, without painting: polar plot positions to pixels, the range rings and
// their labels, the angle grid, the ownship symbol and the heading vectors. The display paints what
// this computes, so all of the arithmetic can be checked without a screen.
//
// Plot angles follow the program's frame: 0 = North, growing counter-clockwise (toward West), so a
// positive azimuth lies to the left of North. Radii are ranges in nautical miles.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

enum class PpiDisplayMode { NORTH_UP, HEADING_UP };

// "North-Up" and "Heading-Up", as the radio buttons show them.
std::string_view to_text(PpiDisplayMode mode);

// The plot is laid out as a 5 x 5 in figure at 100 dots per inch: sizes given in typographic points
// are turned into pixels with this factor whatever the widget's size.
constexpr double PPI_PX_PER_POINT = 100.0 / 72.0;

// A position on the plot: angle in radians (plot frame) and range in nautical miles.
struct PolarPoint {
    double angle_rad = 0.0;
    double range_nm = 0.0;

    bool operator==(const PolarPoint&) const = default;
};

struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PixelSegment {
    PixelPoint from;
    PixelPoint to;
};

// How a round symbol lies against the plot's outer circle.
enum class PlotOverlap { INSIDE, ACROSS, OUTSIDE };

// The polyline through `points` with every point left out that lies within `tolerance_px` of the
// line that replaces it (Douglas-Peucker); the first and the last point always stay. A trail of a
// hundred positions a fraction of a pixel apart becomes the few segments that show.
std::vector<PixelPoint> simplify_polyline(const std::vector<PixelPoint>& points, double tolerance_px);

// The ranges the operator may select: the fixed steps up to `max_range_nm`, then `max_range_nm`
// itself when it is not a step, ascending.
std::vector<double> selectable_ranges(double max_range_nm);

// Distance between range rings: the smallest of 1, 2, 2.5, 5 times a power of ten that splits the
// range into at most five intervals (every 20 NM at 100 NM).
double range_ring_spacing_nm(double range_nm);

// "20", "2.5": the shortest form of a ring's range.
std::string range_label_text(double range_nm);

// "0°" .. "180°", then angles above 180° as negative: 210 gives "-150°".
std::string angle_label_text(int angle_deg);

// The antenna azimuth brought into (-180, 180]: 190 gives -170, -180 gives 180.
double antenna_display_azimuth_deg(double azimuth_deg);

// End of a heading vector of `length_nm` from `target` toward `heading_deg` (counter-clockwise from
// North), found in the Cartesian frame (North, West) and turned back into angle and range.
PolarPoint heading_vector_end(PolarPoint target, double heading_deg, double length_nm);

// Ownship symbol for a heading (degrees, counter-clockwise from North) at the selected range: the
// nose at 4 % of the range along the heading, the rear corners 140° either side at 80 % of that.
std::array<PolarPoint, 3> ownship_triangle(double heading_deg, double range_nm);

// The two scan-sector bounds, heading + limit and heading - limit, in degrees.
std::array<double, 2> scan_line_angles_deg(double heading_deg, double scan_limit_deg);

// The plot angle drawn at the top of the screen: 0 in North-Up, the ownship heading in Heading-Up.
double plot_rotation_deg(PpiDisplayMode mode, double ownship_heading_deg);

// The plot laid into a canvas of a given size: margins of 5 % left, right and bottom and 10 % at the
// top, a square plot centred in what is left, the outer circle at the selected range.
class PpiGeometry {
public:
    struct RangeRing {
        double range_nm = 0.0;
        double radius_px = 0.0;
        std::string label;
    };

    struct AngleGridLine {
        int angle_deg = 0;
        std::string label;
        // Where the line meets the outer circle.
        PixelPoint outer_end;
    };

    // Gap between the outer circle and the nearest edge of an angle label.
    static constexpr double ANGLE_LABEL_GAP_PX = 5.0;
    // Gap between a range label and both its ring and the grid line it stands along.
    static constexpr double RANGE_LABEL_GAP_PX = 2.0;
    static constexpr int ANGLE_GRID_STEP_DEG = 30;
    static constexpr double RANGE_LABEL_ANGLE_DEG = 90.0;

    PpiGeometry(double width_px, double height_px, double range_nm, double rotation_deg);

    double width_px() const { return width_px_; }
    double height_px() const { return height_px_; }
    double range_nm() const { return range_nm_; }
    double rotation_deg() const { return rotation_deg_; }
    PixelPoint centre() const { return centre_; }
    double radius_px() const { return radius_px_; }

    // Counter-clockwise from the screen's right, in degrees.
    double screen_angle_deg(double plot_angle_deg) const;
    PixelPoint to_pixel(PolarPoint point) const;
    PixelPoint to_pixel_deg(double angle_deg, double range_nm) const;

    // Rings every range_ring_spacing_nm up to the selected range (the last may be the outer circle).
    std::vector<RangeRing> range_rings() const;
    // Every 30° from 0 to 330.
    std::vector<AngleGridLine> angle_grid() const;
    // Centre of an angle label of the given size so that the label stays ANGLE_LABEL_GAP_PX clear
    // of the outer circle whichever side of it it stands on.
    PixelPoint angle_label_centre(double angle_deg, double text_width_px, double text_height_px) const;
    // Centre of the label of a ring of that radius: along the plot's 90° (West) grid line, just
    // inside the ring and beside the line, so that the outermost label stays clear of the angle
    // labels outside the circle and no label sits on the dashed line.
    PixelPoint range_label_centre(double ring_radius_px, double text_width_px, double text_height_px) const;
    // Baseline centre of the title: above the plot and its top angle label, but never so high that
    // the title leaves the canvas.
    PixelPoint title_baseline(double label_height_px, double title_ascent_px) const;

    // Nothing beyond the selected range may reach the frame around the plot. The moving items are
    // cut to the outer circle by arithmetic: a clip on the painter would slow down every paint.
    //
    // The part of a segment inside the outer circle, in the segment's direction; nothing when no part
    // of it is (a segment that only touches the circle counts as outside). Ends inside stay as given.
    std::optional<PixelSegment> clip_to_plot(PixelPoint from, PixelPoint to) const;
    // Whether a disc of that radius around a point lies wholly inside the outer circle, across it, or
    // wholly beyond it.
    PlotOverlap overlap_with_plot(PixelPoint centre, double radius_px) const;

private:
    double width_px_;
    double height_px_;
    double range_nm_;
    double rotation_deg_;
    PixelPoint centre_;
    double radius_px_;
};

}  // namespace rts
