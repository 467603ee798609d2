/*
 * Computes the PPI's layout as plain numbers, with no painting. Free functions work in plot units
 * (degrees, radians, nautical miles) and choose ranges, ring spacing, label texts and symbol
 * corners. PpiGeometry fixes centre and radius once in its constructor, and its methods derive
 * pixels from these without changing them. Plot angles pass through screen_angle_deg, the one
 * place where rotation is applied, and y is negated on the way to the screen. Positions beyond the
 * selected range are still converted, so clip_to_plot and overlap_with_plot exist for callers that
 * must stay inside the circle.
 */
#include "gui/ppi/ppi_geometry.hpp"

#include "core/model/units.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace rts {

namespace {

constexpr std::array<double, 8> RANGE_STEPS_NM = {10, 20, 40, 80, 100, 160, 240, 320};
constexpr int MAX_RING_INTERVALS = 5;
// The trailing 10 serves quotients above 5 within a decade: a 40 NM range has decade 1, where a
// step of 5 still gives eight intervals and 10 gives four.
constexpr std::array<double, 5> RING_STEP_MANTISSAS = {1.0, 2.0, 2.5, 5.0, 10.0};

constexpr double MARGIN_SIDE = 0.05;
constexpr double MARGIN_BOTTOM = 0.05;
constexpr double MARGIN_TOP = 0.10;

constexpr double OWNSHIP_NOSE_FRACTION = 0.04;
// Relative to the nose, so both lengths scale together: 0.8 * 0.04 puts the rear corners at 3.2 %
// of the range.
constexpr double OWNSHIP_REAR_FRACTION = 0.8 * OWNSHIP_NOSE_FRACTION;
constexpr double OWNSHIP_REAR_ANGLE_DEG = 140.0;

}  // namespace

std::string_view to_text(PpiDisplayMode mode) {
    return mode == PpiDisplayMode::HEADING_UP ? "Heading-Up" : "North-Up";
}

std::vector<PixelPoint> simplify_polyline(const std::vector<PixelPoint>& points, double tolerance_px) {
    // With two points or fewer there is nothing between the ends to drop.
    if (points.size() < 3) return points;
    const double tolerance_sq = tolerance_px * tolerance_px;
    // Distance of p from the segment a-b, squared.
    const auto distance_sq = [](PixelPoint p, PixelPoint a, PixelPoint b) {
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length_sq = dx * dx + dy * dy;
        // The projection is clamped to the segment, so a trail that doubles back past an end is
        // measured to that end and not to the endless line. Coinciding ends give t = 0, which
        // avoids a division by zero and measures the distance to the point itself.
        double t = length_sq > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_sq : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = p.x - a.x - t * dx;
        const double ey = p.y - a.y - t * dy;
        return ex * ex + ey * ey;
    };

    std::vector<bool> kept(points.size(), false);
    kept.front() = true;
    kept.back() = true;
    // Spans still to look at, as (first, last) indices; an explicit stack keeps long trails off the
    // call stack.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        // Starting at the tolerance means that only a point strictly farther away can become the
        // split. For (0,0), (1,0.05), (2,0) and a tolerance of 0.1 the squared distance 0.0025
        // stays below 0.01 and the middle point is dropped.
        double farthest_sq = tolerance_sq;
        std::size_t farthest = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = distance_sq(points[i], points[first], points[last]);
            // A point that is not a number is kept: it cannot be shown to lie on the line.
            if (d > farthest_sq || std::isnan(d)) {
                farthest_sq = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
                farthest = i;
            }
        }
        // No point was far enough off, so the span stays one straight segment. Otherwise the split
        // lies strictly between the ends, both halves are shorter than the span, and the loop is
        // bound to finish.
        if (farthest == first) continue;
        kept[farthest] = true;
        spans.emplace_back(first, farthest);
        spans.emplace_back(farthest, last);
    }

    std::vector<PixelPoint> simplified;
    // Spans are handled out of order, so the flags are read back by index to restore the order of
    // the input.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (kept[i]) simplified.push_back(points[i]);
    }
    return simplified;
}

std::vector<double> selectable_ranges(double max_range_nm) {
    std::vector<double> ranges;
    if (!std::isfinite(max_range_nm) || max_range_nm <= 0.0) return ranges;
    for (double step : RANGE_STEPS_NM) {
        if (step <= max_range_nm) ranges.push_back(step);
    }
    // A maximum of 150 gives 10, 20, 40, 80, 100, 150. A maximum of 80 is already a step and is
    // not added twice, and one of 5 is the only entry.
    if (std::find(ranges.begin(), ranges.end(), max_range_nm) == ranges.end()) ranges.push_back(max_range_nm);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

double range_ring_spacing_nm(double range_nm) {
    if (!std::isfinite(range_nm) || range_nm <= 0.0) return 0.0;
    // The power of ten at or below the ideal spacing. For 100 NM the ideal is 20 and the decade
    // 10: a step of 10 gives ten intervals and is refused, 20 gives five and is returned. For 160
    // NM the steps 10, 20 and 25 are too fine and 50 is chosen.
    const double decade = std::pow(10.0, std::floor(std::log10(range_nm / MAX_RING_INTERVALS)));
    for (double mantissa : RING_STEP_MANTISSAS) {
        const double step = mantissa * decade;
        // The tolerance keeps 100 / 20 at five intervals despite rounding in the decade.
        if (range_nm / step <= MAX_RING_INTERVALS * (1.0 + 1e-9)) return step;
    }
    return 10.0 * decade;
}

std::string range_label_text(double range_nm) {
    return fmt::format("{:g}", range_nm);
}

std::string angle_label_text(int angle_deg) {
    // The remainder of a negative number is negative in C++, so a turn is added and reduced again:
    // -30 becomes 330 and then -30 for the label, while 180 stays positive.
    int angle = ((angle_deg % 360) + 360) % 360;
    if (angle > 180) angle -= 360;
    return fmt::format("{}°", angle);
}

double antenna_display_azimuth_deg(double azimuth_deg) {
    const double reduced = floor_mod(azimuth_deg, 360.0);
    return reduced > 180.0 ? reduced - 360.0 : reduced;
}

PolarPoint heading_vector_end(PolarPoint target, double heading_deg, double length_nm) {
    const double heading_rad = radians(heading_deg);
    // Polar positions cannot be added directly, so both parts are resolved into north and west
    // first. A target 10 NM north with heading 90 and length 2 gives north 10 and west 2, which is
    // about 10.2 NM at 11.3°.
    const double north = target.range_nm * std::cos(target.angle_rad) + length_nm * std::cos(heading_rad);
    const double west = target.range_nm * std::sin(target.angle_rad) + length_nm * std::sin(heading_rad);
    return {std::atan2(west, north), std::hypot(north, west)};
}

std::array<PolarPoint, 3> ownship_triangle(double heading_deg, double range_nm) {
    const double heading_rad = radians(heading_deg);
    const double rear_rad = radians(OWNSHIP_REAR_ANGLE_DEG);
    // Nose first, then the two rear corners. At 100 NM they lie 4 and 3.2 NM from the centre.
    return {PolarPoint{heading_rad, OWNSHIP_NOSE_FRACTION * range_nm},
            PolarPoint{heading_rad + rear_rad, OWNSHIP_REAR_FRACTION * range_nm},
            PolarPoint{heading_rad - rear_rad, OWNSHIP_REAR_FRACTION * range_nm}};
}

std::array<double, 2> scan_line_angles_deg(double heading_deg, double scan_limit_deg) {
    // The sums are not wrapped: heading 350 with limit 60 gives 410 and 290, which the sine and
    // cosine behind to_pixel_deg take as they are.
    return {heading_deg + scan_limit_deg, heading_deg - scan_limit_deg};
}

double plot_rotation_deg(PpiDisplayMode mode, double ownship_heading_deg) {
    return mode == PpiDisplayMode::HEADING_UP ? ownship_heading_deg : 0.0;
}

PpiGeometry::PpiGeometry(double width_px, double height_px, double range_nm, double rotation_deg)
    : width_px_(std::max(0.0, width_px)),
      height_px_(std::max(0.0, height_px)),
      range_nm_(range_nm),
      rotation_deg_(rotation_deg) {
    const double plot_width = width_px_ * (1.0 - 2.0 * MARGIN_SIDE);
    const double plot_height = height_px_ * (1.0 - MARGIN_TOP - MARGIN_BOTTOM);
    // The smaller side decides, so the circle fits both ways. A 500 x 500 canvas leaves 450 x 425,
    // hence a radius of 212.5 and a centre at (250, 262.5), below the middle because of the larger
    // top margin.
    radius_px_ = std::min(plot_width, plot_height) / 2.0;
    centre_ = {width_px_ * MARGIN_SIDE + plot_width / 2.0, height_px_ * MARGIN_TOP + plot_height / 2.0};
}

double PpiGeometry::screen_angle_deg(double plot_angle_deg) const {
    // Plot angle 0 is up, which is 90 on a screen angle counted from the right. Subtracting the
    // rotation brings the plot angle equal to it to the top: with rotation 30, plot angle 30 gives
    // 90.
    return 90.0 + plot_angle_deg - rotation_deg_;
}

PixelPoint PpiGeometry::to_pixel(PolarPoint point) const {
    return to_pixel_deg(degrees(point.angle_rad), point.range_nm);
}

PixelPoint PpiGeometry::to_pixel_deg(double angle_deg, double range_nm) const {
    // A range of zero or less puts all points on the centre instead of dividing by it.
    const double scale = range_nm_ > 0.0 ? radius_px_ / range_nm_ : 0.0;
    const double radius = range_nm * scale;
    const double screen_rad = radians(screen_angle_deg(angle_deg));
    // Screen y grows downward.
    return {centre_.x + radius * std::cos(screen_rad), centre_.y - radius * std::sin(screen_rad)};
}

std::vector<PpiGeometry::RangeRing> PpiGeometry::range_rings() const {
    std::vector<RangeRing> rings;
    const double spacing = range_ring_spacing_nm(range_nm_);
    // A zero spacing must not reach the loop: with a range of 0 the ring would never exceed it and
    // the loop would not end.
    if (spacing <= 0.0) return rings;
    for (int k = 1;; ++k) {
        const double ring_nm = k * spacing;
        // The tolerance keeps the outermost ring when k * spacing lands a rounding error above the
        // range. At 160 NM the rings are 50, 100 and 150, so none falls on the outer circle.
        if (ring_nm > range_nm_ * (1.0 + 1e-9)) break;
        rings.push_back({ring_nm, ring_nm / range_nm_ * radius_px_, range_label_text(ring_nm)});
    }
    return rings;
}

std::vector<PpiGeometry::AngleGridLine> PpiGeometry::angle_grid() const {
    std::vector<AngleGridLine> lines;
    for (int angle = 0; angle < 360; angle += ANGLE_GRID_STEP_DEG) {
        lines.push_back({angle, angle_label_text(angle), to_pixel_deg(angle, range_nm_)});
    }
    return lines;
}

PixelPoint PpiGeometry::angle_label_centre(double angle_deg, double text_width_px, double text_height_px) const {
    const double screen_rad = radians(screen_angle_deg(angle_deg));
    const double dx = std::cos(screen_rad);
    const double dy = -std::sin(screen_rad);
    // How far the label's centre sits from its edge nearest the circle, along this direction.
    const double half_extent = std::abs(dx) * text_width_px / 2.0 + std::abs(dy) * text_height_px / 2.0;
    // Half the width counts beside the circle and half the height above or below it. A 30 x 12
    // label sits 5 + 6 px beyond the circle at the top and 5 + 15 px at the left.
    const double distance = radius_px_ + ANGLE_LABEL_GAP_PX + half_extent;
    return {centre_.x + distance * dx, centre_.y + distance * dy};
}

PixelPoint PpiGeometry::range_label_centre(double ring_radius_px, double text_width_px, double text_height_px) const {
    const double screen_rad = radians(screen_angle_deg(RANGE_LABEL_ANGLE_DEG));
    // Along the line outward, and across it (toward the plot's lower angles).
    const double along_x = std::cos(screen_rad);
    // Both directions carry the flip of the y axis. In North-Up the along vector is (-1, 0) and
    // the across vector (0, -1), so the label stands above the West line.
    const double along_y = -std::sin(screen_rad);
    const double across_x = std::sin(screen_rad);
    const double across_y = std::cos(screen_rad);
    const double half_along = std::abs(along_x) * text_width_px / 2.0 + std::abs(along_y) * text_height_px / 2.0;
    const double half_across = std::abs(across_x) * text_width_px / 2.0 + std::abs(across_y) * text_height_px / 2.0;
    // For a ring of 200 px and a 20 x 12 label in North-Up, along is 200 - 2 - 10 = 188 and across
    // is 2 + 6 = 8.
    const double along = ring_radius_px - RANGE_LABEL_GAP_PX - half_along;
    const double across = RANGE_LABEL_GAP_PX + half_across;
    return {centre_.x + along * along_x + across * across_x, centre_.y + along * along_y + across * across_y};
}

PixelPoint PpiGeometry::title_baseline(double label_height_px, double title_ascent_px) const {
    // One gap separates the circle from the top label, the other the label from the title. As y
    // grows downward, the max below pushes the title down: it keeps at least its ascent plus one
    // pixel from the canvas top.
    const double above_labels = centre_.y - radius_px_ - 2.0 * ANGLE_LABEL_GAP_PX - label_height_px;
    return {centre_.x, std::max(above_labels, title_ascent_px + 1.0)};
}

std::optional<PixelSegment> PpiGeometry::clip_to_plot(PixelPoint from, PixelPoint to) const {
    // Points from + t (to - from) with |point - centre| = radius: a t^2 + b t + c = 0.
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double fx = from.x - centre_.x;
    const double fy = from.y - centre_.y;
    const double a = dx * dx + dy * dy;
    const double c = fx * fx + fy * fy - radius_px_ * radius_px_;
    // Both ends coincide, so there is no direction to solve for and the division by a below would
    // fail. The point is kept when it lies in or on the circle.
    if (a == 0.0) {
        if (c > 0.0) return std::nullopt;
        return PixelSegment{from, to};
    }
    const double b = 2.0 * (fx * dx + fy * dy);
    const double discriminant = b * b - 4.0 * a * c;
    // Written as a negation so that a discriminant that is not a number is refused too.
    if (!(discriminant > 0.0)) return std::nullopt;
    const double root = std::sqrt(discriminant);
    const double enter = (-b - root) / (2.0 * a);
    const double leave = (-b + root) / (2.0 * a);
    // The line crosses the circle, but the segment ends before it enters or starts after it has
    // left.
    if (enter >= 1.0 || leave <= 0.0) return std::nullopt;
    const auto at = [&](double t) { return PixelPoint{from.x + t * dx, from.y + t * dy}; };
    // From (-200, 0) to (0, 0) with radius 100 around the origin, enter is 0.5 and leave 1.5, so
    // the start moves to (-100, 0) and the end is handed back unchanged.
    return PixelSegment{enter > 0.0 ? at(enter) : from, leave < 1.0 ? at(leave) : to};
}

PlotOverlap PpiGeometry::overlap_with_plot(PixelPoint centre, double radius_px) const {
    const double distance = std::hypot(centre.x - centre_.x, centre.y - centre_.y);
    // Touching from within counts as INSIDE and touching from outside as OUTSIDE, so ACROSS is
    // left for discs that really need cutting.
    if (distance + radius_px <= radius_px_) return PlotOverlap::INSIDE;
    if (distance - radius_px >= radius_px_) return PlotOverlap::OUTSIDE;
    return PlotOverlap::ACROSS;
}

}  // namespace rts
