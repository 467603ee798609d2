/*
 * Checks how a polar radar plot is laid out in canvas pixels: angles run counter-clockwise from
 * North in degrees or radians, ranges are in nautical miles, and screen y grows downwards. Most
 * tests build a PpiGeometry from canvas size, range and rotation, then compare its pixels with
 * values worked out by hand from the plot centre and radius. Free functions for selectable ranges,
 * antenna azimuth, heading vectors, the ownship triangle and polyline simplification are checked
 * directly. Table-driven suites pair a case struct with a parameterised fixture, so a new example
 * is usually just one more row.
 */
#include "gui/ppi/ppi_geometry.hpp"

#include "core/model/units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace rts {
namespace {

// Absolute tolerance, mostly for pixel coordinates: it absorbs floating-point rounding but no
// visible shift.
constexpr double EPS = 1e-9;

// A 600 x 600 canvas: margins 30 px at the sides and bottom, 60 px at the top, so the plot is a
// 510 px square centred at (300, 315) with a 255 px radius.
constexpr double SIDE_PX = 600.0;

// Shared canvas with only the range varying. The range is passed on unchecked, which lets the
// tests for zero and NaN ranges reach the constructor. The heading of 0.0 has no effect, since
// North-Up ignores it.
PpiGeometry north_up(double range_nm) {
    return PpiGeometry(SIDE_PX, SIDE_PX, range_nm, plot_rotation_deg(PpiDisplayMode::NORTH_UP, 0.0));
}

TEST(PpiGeometry, PlotIsSquareInsideTheMarginsAndCentredInWhatIsLeft) {
    const PpiGeometry square = north_up(100.0);
    EXPECT_NEAR(square.centre().x, 300.0, EPS);
    EXPECT_NEAR(square.centre().y, 315.0, EPS);
    EXPECT_NEAR(square.radius_px(), 255.0, EPS);

    // A wide canvas: the height decides and the plot stays centred horizontally.
    const PpiGeometry wide(1000.0, 400.0, 100.0, 0.0);
    // Margins take 15 % of the height, as on the square canvas (90 of 600 px), so the radius is
    // 0.85 * 400 / 2 = 170 px.
    EXPECT_NEAR(wide.radius_px(), 0.85 * 400.0 / 2.0, EPS);
    EXPECT_NEAR(wide.centre().x, 500.0, EPS);
}

// Angles grow counter-clockwise, so +90° is West and lies on the left. At 10 of 100 NM the point
// sits a tenth of the radius out: x = 300 - 25.5 = 274.5, with y unchanged at 315.
TEST(PpiGeometry, TargetAtAzimuthPlus90IsLeftOfCentreInNorthUp) {
    const PpiGeometry geometry = north_up(100.0);
    const PixelPoint p = geometry.to_pixel_deg(90.0, 10.0);
    EXPECT_NEAR(p.x, geometry.centre().x - 0.1 * geometry.radius_px(), 1e-6);
    EXPECT_NEAR(p.y, geometry.centre().y, 1e-6);

    // The same target given in radians, as trails and items hold it.
    const PixelPoint q = geometry.to_pixel(PolarPoint{radians(90.0), 10.0});
    EXPECT_NEAR(q.x, p.x, 1e-9);
    EXPECT_NEAR(q.y, p.y, 1e-9);
}

struct ScreenDirectionCase {
    // Becomes part of the gtest name through the lambda at the end of the table, so it must be
    // unique there and hold only letters, digits and underscores.
    const char* name;
    PpiDisplayMode mode;
    double heading_deg;
    // Counter-clockwise from North, like the heading, and not relative to the heading.
    double plot_angle_deg;
    // Unit direction on screen (x right, y down).
    double dx;
    double dy;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ScreenDirectionCase& c, std::ostream* os) {
    *os << c.name;
}

class PpiScreenDirection : public ::testing::TestWithParam<ScreenDirectionCase> {};

TEST_P(PpiScreenDirection, PlotAngleLandsOnTheExpectedSideOfTheCentre) {
    const auto& c = GetParam();
    const PpiGeometry geometry(SIDE_PX, SIDE_PX, 50.0, plot_rotation_deg(c.mode, c.heading_deg));
    // The target range equals the plot range, so the point falls on the outer circle and the
    // offsets below, divided by the radius, form a unit vector.
    const PixelPoint p = geometry.to_pixel_deg(c.plot_angle_deg, 50.0);
    EXPECT_NEAR((p.x - geometry.centre().x) / geometry.radius_px(), c.dx, 1e-9);
    EXPECT_NEAR((p.y - geometry.centre().y) / geometry.radius_px(), c.dy, 1e-9);
}

// The sine of 60°, for the scan limits. In Heading-Up with heading 270, plot angle 330 is 60°
// counter-clockwise of straight up, which gives dx = -sin 60° = -S and dy = -cos 60° = -0.5.
const double S = std::sqrt(3.0) / 2.0;

INSTANTIATE_TEST_SUITE_P(
    Orientations, PpiScreenDirection,
    ::testing::Values(
        ScreenDirectionCase{"NorthUpNorthAtTop", PpiDisplayMode::NORTH_UP, 0.0, 0.0, 0.0, -1.0},
        ScreenDirectionCase{"NorthUpWestLeft", PpiDisplayMode::NORTH_UP, 0.0, 90.0, -1.0, 0.0},
        ScreenDirectionCase{"NorthUpEastRight", PpiDisplayMode::NORTH_UP, 0.0, -90.0, 1.0, 0.0},
        ScreenDirectionCase{"NorthUpIgnoresHeading", PpiDisplayMode::NORTH_UP, 270.0, 0.0, 0.0, -1.0},
        // Flying East (heading 270 counter-clockwise): East is up, North to the left.
        ScreenDirectionCase{"HeadingUp270EastAtTop", PpiDisplayMode::HEADING_UP, 270.0, 270.0, 0.0, -1.0},
        ScreenDirectionCase{"HeadingUp270NorthLeft", PpiDisplayMode::HEADING_UP, 270.0, 0.0, -1.0, 0.0},
        // The 60° scan limits around that heading: 330° up and to the left, 210° up and to the right.
        ScreenDirectionCase{"HeadingUp270ScanLine330", PpiDisplayMode::HEADING_UP, 270.0, 330.0, -S, -0.5},
        ScreenDirectionCase{"HeadingUp270ScanLine210", PpiDisplayMode::HEADING_UP, 270.0, 210.0, S, -0.5}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The order matters: index 0 is the counter-clockwise limit, 270 + 60 = 330, and index 1 the
// clockwise one, 270 - 60 = 210.
TEST(PpiGeometry, ScanLinesBoundTheSectorAroundTheHeading) {
    const auto angles = scan_line_angles_deg(270.0, 60.0);
    EXPECT_DOUBLE_EQ(angles[0], 330.0);
    EXPECT_DOUBLE_EQ(angles[1], 210.0);
}

// The two vectors run in parallel: labels[i] names the ring at rings_nm[i], so both need the same
// length.
struct RingCase {
    double range_nm;
    std::vector<double> rings_nm;
    std::vector<std::string> labels;
};

void PrintTo(const RingCase& c, std::ostream* os) {
    *os << c.range_nm << " NM";
}

class PpiRangeRings : public ::testing::TestWithParam<RingCase> {};

TEST_P(PpiRangeRings, RingsForEachSelectableRange) {
    const auto& c = GetParam();
    const PpiGeometry geometry = north_up(c.range_nm);
    const auto rings = geometry.range_rings();
    // Must be an ASSERT: the loop indexes the expected vectors by the actual ring count and would
    // read past their end on a mismatch.
    ASSERT_EQ(rings.size(), c.rings_nm.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rings[i].range_nm, c.rings_nm[i], 1e-9);
        EXPECT_NEAR(rings[i].radius_px, c.rings_nm[i] / c.range_nm * geometry.radius_px(), 1e-9);
        EXPECT_EQ(rings[i].label, c.labels[i]);
    }
}

// The ring step grows with the range so that each case here gets three to five rings. The
// outermost ring coincides with the outer circle only when the range is a multiple of the step: at
// 160 NM the last ring is 150 NM, at 150 / 160 * 255 = 239.1 px.
INSTANTIATE_TEST_SUITE_P(SelectableRanges, PpiRangeRings,
                         ::testing::Values(RingCase{10, {2, 4, 6, 8, 10}, {"2", "4", "6", "8", "10"}},
                                           RingCase{20, {5, 10, 15, 20}, {"5", "10", "15", "20"}},
                                           RingCase{40, {10, 20, 30, 40}, {"10", "20", "30", "40"}},
                                           RingCase{80, {20, 40, 60, 80}, {"20", "40", "60", "80"}},
                                           RingCase{100, {20, 40, 60, 80, 100}, {"20", "40", "60", "80", "100"}},
                                           RingCase{160, {50, 100, 150}, {"50", "100", "150"}},
                                           RingCase{240, {50, 100, 150, 200}, {"50", "100", "150", "200"}},
                                           RingCase{320, {100, 200, 300}, {"100", "200", "300"}},
                                           // Largest ranges that are not steps.
                                           RingCase{5, {1, 2, 3, 4, 5}, {"1", "2", "3", "4", "5"}},
                                           RingCase{12.5, {2.5, 5, 7.5, 10, 12.5}, {"2.5", "5", "7.5", "10", "12.5"}}));

// Range labels stand along the plot's 90° grid line, turning with the plot: each just inside its
// ring and beside the line, never on the dashed line nor across the outer circle.
TEST(PpiGeometry, RangeLabelsStandInsideTheirRingBesideThe90DegreeLine) {
    const double width = 24.0;
    const double height = 12.0;
    const double gap = PpiGeometry::RANGE_LABEL_GAP_PX;
    // The label box stays upright while the grid line turns. At 0 and 90 the line is parallel to a
    // box side; at 200 it is oblique, so single corners decide the distances.
    for (double rotation : {0.0, 90.0, 200.0}) {
        SCOPED_TRACE(rotation);
        const PpiGeometry geometry(SIDE_PX, SIDE_PX, 100.0, rotation);
        const PixelPoint c = geometry.centre();
        const PixelPoint outer = geometry.to_pixel_deg(90.0, 100.0);
        // Unit vector from the centre along the 90° line, taken from a point on the outer circle,
        // so the check needs no assumption about the sign of the rotation.
        const double along_x = (outer.x - c.x) / geometry.radius_px();
        const double along_y = (outer.y - c.y) / geometry.radius_px();
        for (const auto& ring : geometry.range_rings()) {
            const PixelPoint label = geometry.range_label_centre(ring.radius_px, width, height);
            // Start values beyond any coordinate on this canvas, so the first corner replaces
            // them.
            double along_max = -1e9;
            double across_min = 1e9;
            double across_max = -1e9;
            for (double sx : {-0.5, 0.5}) {
                for (double sy : {-0.5, 0.5}) {
                    const double x = label.x + sx * width - c.x;
                    const double y = label.y + sy * height - c.y;
                    // The dot product is the corner's distance outwards along the line. Its
                    // maximum belongs to the corner closest to the ring, which must stop exactly
                    // one gap short of it.
                    along_max = std::max(along_max, x * along_x + y * along_y);
                    // The cross product is the signed distance from the line; its sign tells the
                    // side.
                    const double across = x * along_y - y * along_x;
                    across_min = std::min(across_min, across);
                    across_max = std::max(across_max, across);
                }
            }
            EXPECT_NEAR(along_max, ring.radius_px - gap, 1e-6);
            // Every corner on the same side of the line, the nearest `gap` away.
            EXPECT_NEAR(std::min(std::abs(across_min), std::abs(across_max)), gap, 1e-6);
            // Needed besides the distance check, which looks at absolute values only: a box lying
            // across the line would have a negative minimum and a positive maximum, hence a
            // negative product.
            EXPECT_GT(across_min * across_max, 0.0);
        }
    }
    // North-Up: left of the centre, above the line.
    const PpiGeometry geometry = north_up(100.0);
    // The first argument is a ring radius in pixels, so this 100.0 is not the 100 NM range.
    const PixelPoint label = geometry.range_label_centre(100.0, width, height);
    EXPECT_NEAR(label.x, geometry.centre().x - 100.0 + gap + width / 2.0, 1e-9);
    EXPECT_NEAR(label.y, geometry.centre().y - gap - height / 2.0, 1e-9);
}

TEST(PpiGeometry, NoRingsWithoutAUsableRange) {
    EXPECT_TRUE(north_up(0.0).range_rings().empty());
    EXPECT_TRUE(north_up(std::nan("")).range_rings().empty());
    // Nothing is scaled by a zero range: every point collapses onto the centre instead of
    // running off to infinity.
    const PixelPoint p = north_up(0.0).to_pixel_deg(45.0, 10.0);
    EXPECT_NEAR(p.x, 300.0, EPS);
    EXPECT_NEAR(p.y, 315.0, EPS);
}

// The lines go counter-clockwise from 0. Up to and including 180 the label is the angle itself,
// beyond that 360 is subtracted, so 210 reads -150°.
TEST(PpiGeometry, AngleGridEvery30DegreesWithNegativeLabelsAbove180) {
    const auto grid = north_up(100.0).angle_grid();
    std::vector<std::string> labels;
    for (const auto& line : grid) labels.push_back(line.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"0°", "30°", "60°", "90°", "120°", "150°", "180°", "-150°", "-120°",
                                                "-90°", "-60°", "-30°"}));
    EXPECT_EQ(angle_label_text(360), "0°");
    EXPECT_EQ(angle_label_text(-90), "-90°");
}

TEST(PpiGeometry, AngleLabelsStayClearOfTheOuterCircle) {
    // A heading of 17° keeps the 30° grid lines off the screen axes, so the labels are approached
    // by the circle at slanted angles too.
    const PpiGeometry geometry(SIDE_PX, SIDE_PX, 100.0, plot_rotation_deg(PpiDisplayMode::HEADING_UP, 17.0));
    const double width = 36.0;
    const double height = 14.0;
    for (const auto& line : geometry.angle_grid()) {
        SCOPED_TRACE(line.angle_deg);
        const PixelPoint c = geometry.angle_label_centre(line.angle_deg, width, height);
        // Nearest point of the label's box to the plot centre.
        const double nx = std::clamp(geometry.centre().x, c.x - width / 2.0, c.x + width / 2.0);
        const double ny = std::clamp(geometry.centre().y, c.y - height / 2.0, c.y + height / 2.0);
        const double nearest = std::hypot(nx - geometry.centre().x, ny - geometry.centre().y);
        EXPECT_GE(nearest, geometry.radius_px() + PpiGeometry::ANGLE_LABEL_GAP_PX - 1e-6);
        // ... and not far beyond it: the label belongs to its grid line.
        EXPECT_LE(nearest, geometry.radius_px() + PpiGeometry::ANGLE_LABEL_GAP_PX + height);
    }
}

// The top of the circle is at y = 315 - 255 = 60, so the title baseline has to lie above 60 - 14 =
// 46 but not higher than 12.
TEST(PpiGeometry, TitleStaysOnTheCanvasAboveThePlot) {
    const PpiGeometry normal = north_up(100.0);
    const PixelPoint title = normal.title_baseline(14.0, 12.0);
    EXPECT_NEAR(title.x, normal.centre().x, EPS);
    EXPECT_LT(title.y, normal.centre().y - normal.radius_px() - 14.0);
    EXPECT_GE(title.y, 12.0);

    // A canvas too flat for the title above the labels: it is kept inside the canvas.
    const PpiGeometry flat(600.0, 100.0, 100.0, 0.0);
    EXPECT_GE(flat.title_baseline(14.0, 12.0).y, 12.0);
}

struct RangesCase {
    double max_range_nm;
    std::vector<double> expected;
};

void PrintTo(const RangesCase& c, std::ostream* os) {
    *os << c.max_range_nm << " NM";
}

class PpiSelectableRanges : public ::testing::TestWithParam<RangesCase> {};

// The largest range is appended only when it is not a step itself, so 10 gives {10} and not {10,
// 10}, while 150 gives the steps up to 100 and then 150. Zero, negative and infinite maxima give
// an empty list. The comparison is exact, without tolerance.
TEST_P(PpiSelectableRanges, StepsUpToTheLargestRangeThenTheLargestItself) {
    EXPECT_EQ(selectable_ranges(GetParam().max_range_nm), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, PpiSelectableRanges,
                         ::testing::Values(RangesCase{100, {10, 20, 40, 80, 100}},
                                           RangesCase{150, {10, 20, 40, 80, 100, 150}}, RangesCase{5, {5}},
                                           RangesCase{10, {10}}, RangesCase{320, {10, 20, 40, 80, 100, 160, 240, 320}},
                                           RangesCase{500, {10, 20, 40, 80, 100, 160, 240, 320, 500}},
                                           RangesCase{0, {}}, RangesCase{-20, {}},
                                           RangesCase{std::numeric_limits<double>::infinity(), {}}));

// The interval is open at -180 and closed at +180, so both -180 and 540 come out as 180.
TEST(PpiGeometry, AntennaAzimuthIsBroughtIntoMinus180To180) {
    const struct {
        double in;
        double out;
    } cases[] = {{190.0, -170.0}, {180.0, 180.0}, {-180.0, 180.0}, {270.0, -90.0},
                 {-190.0, 170.0}, {540.0, 180.0}, {0.0, 0.0},      {-30.0, -30.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(antenna_display_azimuth_deg(c.in), c.out, 1e-9);
    }
}

// In this frame North is range * cos(angle) and West is range * sin(angle). The inbound target
// starts 10 NM West and flies East for 4 NM, ending 6 NM West at the same angle.
TEST(PpiGeometry, HeadingVectorIsAddedInTheNorthWestFrame) {
    // 10 NM due North flying West (heading 90) for 5 NM: 10 North, 5 West.
    const PolarPoint end = heading_vector_end({0.0, 10.0}, 90.0, 5.0);
    EXPECT_NEAR(end.angle_rad, std::atan2(5.0, 10.0), 1e-12);
    EXPECT_NEAR(end.range_nm, std::hypot(10.0, 5.0), 1e-12);

    // Flying straight at the radar from the West: the vector shortens the range along the same angle.
    const PolarPoint inbound = heading_vector_end({radians(90.0), 10.0}, 270.0, 4.0);
    EXPECT_NEAR(inbound.angle_rad, radians(90.0), 1e-12);
    EXPECT_NEAR(inbound.range_nm, 6.0, 1e-12);
}

// Sizes are fractions of the displayed range: at 100 NM the nose is 4 NM out and the rear corners
// 3.2 NM. The rear corners lie 140° either side of the heading: 30 + 140 = 170 and 30 - 140 =
// -110.
TEST(PpiGeometry, OwnshipTriangleScalesWithTheRangeAndPointsAlongTheHeading) {
    const auto triangle = ownship_triangle(30.0, 100.0);
    EXPECT_NEAR(triangle[0].angle_rad, radians(30.0), 1e-12);
    EXPECT_NEAR(triangle[0].range_nm, 4.0, 1e-12);
    EXPECT_NEAR(triangle[1].angle_rad, radians(170.0), 1e-12);
    EXPECT_NEAR(triangle[2].angle_rad, radians(-110.0), 1e-12);
    EXPECT_NEAR(triangle[1].range_nm, 3.2, 1e-12);
    EXPECT_NEAR(triangle[2].range_nm, 3.2, 1e-12);
}

// Segments on the 600 px canvas (plot centre (300, 315), radius 255), and what of each lies inside.
struct PlotClipCase {
    const char* name;
    PixelPoint from;
    PixelPoint to;
    // When false, no segment is expected and the two points below are not looked at.
    bool kept;
    PixelPoint kept_from;
    PixelPoint kept_to;
};

void PrintTo(const PlotClipCase& c, std::ostream* os) {
    *os << c.name;
}

class PpiPlotClip : public ::testing::TestWithParam<PlotClipCase> {};

TEST_P(PpiPlotClip, KeepsThePartInsideTheOuterCircle) {
    const auto& c = GetParam();
    const auto clipped = north_up(100.0).clip_to_plot(c.from, c.to);
    // An ASSERT, because the checks below dereference the optional; together with the early return
    // it keeps an empty one from being read.
    ASSERT_EQ(clipped.has_value(), c.kept);
    if (!c.kept) return;
    EXPECT_NEAR(clipped->from.x, c.kept_from.x, 1e-9);
    EXPECT_NEAR(clipped->from.y, c.kept_from.y, 1e-9);
    EXPECT_NEAR(clipped->to.x, c.kept_to.x, 1e-9);
    EXPECT_NEAR(clipped->to.y, c.kept_to.y, 1e-9);
}

// The cut points follow from the circle: 300 + 255 = 555 on the right, 300 - 255 = 45 on the left
// and 315 - 255 = 60 at the top. A tangent at x = 555 shares just one point with the circle and is
// dropped, whereas a zero-length segment inside is kept.
INSTANTIATE_TEST_SUITE_P(
    Segments, PpiPlotClip,
    ::testing::Values(
        PlotClipCase{"WhollyInsideIsKeptAsItIs", {250, 300}, {350, 330}, true, {250, 300}, {350, 330}},
        PlotClipCase{"LeavingIsCutWhereItLeaves", {300, 315}, {700, 315}, true, {300, 315}, {555, 315}},
        PlotClipCase{"EnteringIsCutWhereItEnters", {300, 0}, {300, 315}, true, {300, 60}, {300, 315}},
        PlotClipCase{"CrossingKeepsTheChordInItsDirection", {600, 315}, {0, 315}, true, {555, 315}, {45, 315}},
        PlotClipCase{"BeyondTheCircleIsDropped", {560, 315}, {600, 315}, false, {}, {}},
        // Both ends outside in the corner beyond the circle, the line between them too.
        PlotClipCase{"PassingTheCircleByIsDropped", {600, 0}, {600, 600}, false, {}, {}},
        PlotClipCase{"TouchingTheCircleIsDropped", {555, 0}, {555, 600}, false, {}, {}},
        PlotClipCase{"APointInsideIsKept", {300, 315}, {300, 315}, true, {300, 315}, {300, 315}},
        PlotClipCase{"APointOutsideIsDropped", {600, 600}, {600, 600}, false, {}, {}},
        PlotClipCase{
            "NotANumberIsDropped", {std::numeric_limits<double>::quiet_NaN(), 315}, {300, 315}, false, {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Touching counts for the simpler class on both sides. At x = 550 the disc reaches 250 + 5 = 255
// and is still INSIDE; at 551 it reaches 256 and is ACROSS. Outside, a distance of 260 leaves 260
// - 5 = 255, which is already OUTSIDE, while 259 is ACROSS.
TEST(PpiGeometry, DiscsAreInsideAcrossOrBeyondTheOuterCircle) {
    const PpiGeometry geometry = north_up(100.0);
    // 255 px radius around (300, 315); discs of radius 5 px.
    EXPECT_EQ(geometry.overlap_with_plot({300, 315}, 5.0), PlotOverlap::INSIDE);
    EXPECT_EQ(geometry.overlap_with_plot({550, 315}, 5.0), PlotOverlap::INSIDE);
    EXPECT_EQ(geometry.overlap_with_plot({551, 315}, 5.0), PlotOverlap::ACROSS);
    EXPECT_EQ(geometry.overlap_with_plot({300, 315 + 259}, 5.0), PlotOverlap::ACROSS);
    EXPECT_EQ(geometry.overlap_with_plot({300, 315 + 260}, 5.0), PlotOverlap::OUTSIDE);
    EXPECT_EQ(geometry.overlap_with_plot({0, 0}, 5.0), PlotOverlap::OUTSIDE);
}

// Pairs can be compared and printed by gtest as they are, so EXPECT_EQ on whole polylines asks
// neither of PixelPoint.
std::vector<std::pair<double, double>> xy_of(const std::vector<PixelPoint>& points) {
    std::vector<std::pair<double, double>> xy;
    for (const PixelPoint& p : points) xy.emplace_back(p.x, p.y);
    return xy;
}

struct SimplifyCase {
    const char* name;
    std::vector<PixelPoint> points;
    std::vector<PixelPoint> kept;
};

void PrintTo(const SimplifyCase& c, std::ostream* os) {
    *os << c.name;
}

class PpiSimplify : public ::testing::TestWithParam<SimplifyCase> {};

TEST_P(PpiSimplify, LeavesOutOnlyPointsWithinTheToleranceOfTheLine) {
    const auto& c = GetParam();
    // Compared exactly: the kept points have to be input points, unchanged and in their order,
    // never averaged ones.
    EXPECT_EQ(xy_of(simplify_polyline(c.points, 0.1)), xy_of(c.kept));
}

// In BendsBeyondTheToleranceStay, (1, 0.2) is 0.2 off the chord and stays. From there to (4, 0)
// the chord passes about 0.133 from (2, 0), which stays too; (3, 0.05) is then 0.05 from the chord
// (2, 0) to (4, 0) and goes. AReversalStays needs the distance to the segment, not to the endless
// line: (5, 0) lies on that line but 4 beyond the end at (1, 0). Equal ends make a chord of zero
// length, which must not lead to a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Polylines, PpiSimplify,
    ::testing::Values(SimplifyCase{"EmptyStaysEmpty", {}, {}},
                      SimplifyCase{"TwoPointsStay", {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
                      SimplifyCase{"AStraightRunKeepsItsEnds", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
                      SimplifyCase{
                          "WobbleWithinTheToleranceGoes", {{0, 0}, {1, 0.09}, {2, -0.09}, {3, 0}}, {{0, 0}, {3, 0}}},
                      SimplifyCase{"ACornerStays", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}, {{0, 0}, {2, 0}, {2, 2}}},
                      // The farthest point of the chord goes first, then each half is looked at on its own.
                      SimplifyCase{"BendsBeyondTheToleranceStay",
                                   {{0, 0}, {1, 0.2}, {2, 0}, {3, 0.05}, {4, 0}},
                                   {{0, 0}, {1, 0.2}, {2, 0}, {4, 0}}},
                      // A target that stands still: every position is the same.
                      SimplifyCase{"AStandingTrailBecomesOnePointTwice", {{5, 5}, {5, 5}, {5, 5}}, {{5, 5}, {5, 5}}},
                      // Going back over itself: the turning point is far from the chord between the ends.
                      SimplifyCase{"AReversalStays", {{0, 0}, {5, 0}, {1, 0}}, {{0, 0}, {5, 0}, {1, 0}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace rts
