/*
 * Drives a real radar display widget on the offscreen platform and checks it from three sides: its
 * settings and controls, the scene it holds, and the pixels it paints. Targets go in through the
 * update calls, the scene turns them into items, and a grab of the canvas shows the result at
 * points computed with the display's own plot geometry. Render counters reveal which of the two
 * cached layers, the frame and the background that includes it, was drawn again. The main fixture
 * saves a picture after each test, so the state a test ends in is also what that picture shows.
 */
#include "gui/ppi/ppi_display.hpp"

#include "core/model/scenario.hpp"
#include "core/model/units.hpp"
#include "support/qt_app.hpp"
#include "support/waypoints.hpp"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::fly_to;
using testing::straight;

// Sets the polar fields directly and leaves the Cartesian ones alone, so these tests depend on the
// display placing targets by azimuth and range.
Target shown_at(int id, double azimuth_deg, double range_nm, double heading_deg = 0.0, bool active = true) {
    Target target(id);
    target.current_azimuth_deg = azimuth_deg;
    target.current_range_nm = range_nm;
    target.current_heading_deg = heading_deg;
    target.active = active;
    return target;
}

// "TrailsAndClears" gives "trails_and_clears"; a parameterised test's "Name/Case" gives "name_case".
std::string file_name_of(const std::string& test_name) {
    std::string out;
    for (char c : test_name) {
        // The character functions are undefined for negative values, which a plain char can hold,
        // hence the conversion.
        const auto u = static_cast<unsigned char>(c);
        // A capital gets an underscore before it unless it is first or one is already there. In
        // "Name/Case" the slash has just become an underscore, so the C adds no second one. Digits
        // get none: "Plus90Is" gives "plus90_is".
        if (std::isupper(u) && !out.empty() && out.back() != '_') out += '_';
        out += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
    }
    return out;
}

// A shown display on the offscreen platform; each test leaves a picture of it behind, named after
// the test unless the test names it.
class PpiDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // The events are processed so that the new size and the showing have taken effect before a
    // test asks for geometry or pixels.
    void SetUp() override {
        display.resize(760, 900);
        display.show();
        QCoreApplication::processEvents();
        // Only a default: a test that assigns `screenshot` itself overrides it, since the name is
        // not used until TearDown().
        screenshot = "ppi_" + file_name_of(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png";
    }

    // Runs while the display is still alive and paints it once more in the state the test left.
    void TearDown() override { EXPECT_TRUE(testing::save_screenshot(display, screenshot)) << screenshot; }

    // Grabbing makes the canvas paint at once, without waiting for a paint event. That is why the
    // render counters are read after a call to this.
    QImage canvas_image() { return display.canvas()->grab().toImage(); }

    // True when some pixel within `reach` pixels of the point passes `test`: symbols may carry a
    // label or a mark over their centre.
    template <typename Test>
    static bool pixel_near(const QImage& image, PixelPoint point, Test test, int reach = 2) {
        // Rounding down gives the pixel that contains the point. The default reach of 2 then
        // covers a square of 5 by 5 pixels around it.
        const int x0 = static_cast<int>(std::floor(point.x));
        const int y0 = static_cast<int>(std::floor(point.y));
        for (int y = y0 - reach; y <= y0 + reach; ++y) {
            for (int x = x0 - reach; x <= x0 + reach; ++x) {
                // Points near the edge reach outside the image, where reading a pixel is not
                // allowed.
                if (image.valid(x, y) && test(image.pixelColor(x, y))) return true;
            }
        }
        return false;
    }

    // Asks for the exact colour, so a pixel blended at the edge of a symbol does not count.
    static bool colour_near(const QImage& image, PixelPoint point, const QColor& colour) {
        return pixel_near(image, point, [&colour](const QColor& pixel) { return pixel == colour; });
    }

    // Searches the whole tree below the display for an exact match and returns the first, or null.
    // It works for widget types that have a text().
    template <typename W>
    W* child_with_text(const QString& text) {
        for (W* widget : display.findChildren<W*>()) {
            if (widget->text() == text) return widget;
        }
        return nullptr;
    }

    PPIDisplay display;
    std::string screenshot;
};

TEST_F(PpiDisplayTest, StartsNorthUpAtTheLargestRangeWithPointsShownAndTrailsHidden) {
    screenshot = "ppi_idle.png";
    // The choices are given in ascending order, and the largest one is selected at the start.
    EXPECT_EQ(display.range_choices(), (std::vector<double>{10, 20, 40, 80, 100}));
    EXPECT_DOUBLE_EQ(display.selected_range_nm(), 100.0);
    EXPECT_DOUBLE_EQ(display.max_range(), 100.0);
    EXPECT_DOUBLE_EQ(display.scan_limit_deg(), 60.0);
    EXPECT_EQ(display.display_mode_var(), PpiDisplayMode::NORTH_UP);
    EXPECT_TRUE(display.animate_antenna_var());
    EXPECT_TRUE(display.display_option(PpiDisplayOption::SIM_POINTS));
    EXPECT_TRUE(display.display_option(PpiDisplayOption::REAL_POINTS));
    EXPECT_FALSE(display.display_option(PpiDisplayOption::SIM_TRAIL));
    EXPECT_FALSE(display.display_option(PpiDisplayOption::REAL_TRAIL));
    EXPECT_EQ(display.scene().trail_length(), PPIDisplay::TRAIL_LENGTH);

    // The ownship symbol covers the centre of the plot.
    const QImage image = canvas_image();
    EXPECT_TRUE(colour_near(image, display.plot_geometry().centre(), QColor(0x00, 0xFF, 0xFF)));
}

TEST_F(PpiDisplayTest, ControlStripCarriesItsTexts) {
    QStringList groups;
    for (auto* group : display.findChildren<QGroupBox*>()) groups << group->title();
    // The order matters here too, as findChildren() returns it.
    EXPECT_EQ(groups, (QStringList{"Radar", "Display Mode", "Display Options", "Legend"}));
    EXPECT_NE(child_with_text<QLabel>("Range (NM):"), nullptr);
    EXPECT_NE(child_with_text<QCheckBox>("Animate Antenna"), nullptr);
    for (const char* text : {"Sim Points", "Real Points", "Sim Trail", "Real Trail"}) {
        EXPECT_NE(child_with_text<QCheckBox>(text), nullptr) << text;
    }
    EXPECT_NE(child_with_text<QRadioButton>("North-Up"), nullptr);
    EXPECT_NE(child_with_text<QRadioButton>("Heading-Up"), nullptr);
    for (const char* text : {"Ownship", "Simulated", "Real"}) {
        EXPECT_NE(child_with_text<QLabel>(text), nullptr) << text;
    }
    auto* combo = display.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    // The entries are written without decimals, which the range test further down depends on when
    // it looks up "40".
    EXPECT_EQ(combo->currentText(), "100");
}

TEST_F(PpiDisplayTest, TargetAtAzimuthPlus90IsPaintedLeftOfTheCentre) {
    // With a range of 20 selected, a target at 10 lies halfway between the centre and the rim,
    // where the two points below are taken.
    ASSERT_TRUE(display.select_range(20.0));
    display.update_simulated_targets({shown_at(1, 90.0, 10.0, 180.0)});
    display.update_real_targets({shown_at(2, -90.0, 10.0, 0.0)});

    const QImage image = canvas_image();
    const PpiGeometry geometry = display.plot_geometry();
    // Positive azimuths turn anticlockwise from the top, so +90 lies to the left and -90 to the
    // right. Simulated targets are green and real ones red.
    const PixelPoint left{geometry.centre().x - geometry.radius_px() / 2.0, geometry.centre().y};
    const PixelPoint right{geometry.centre().x + geometry.radius_px() / 2.0, geometry.centre().y};
    EXPECT_TRUE(colour_near(image, left, QColor(0x00, 0x80, 0x00)));
    EXPECT_TRUE(colour_near(image, right, QColor(0xFF, 0x00, 0x00)));
}

TEST_F(PpiDisplayTest, HeadingUpTurnsThePlotSoTheHeadingPointsUp) {
    screenshot = "ppi_heading_up.png";
    ASSERT_TRUE(display.select_range(20.0));
    display.update_ownship_state(270.0);
    display.set_display_mode_var(PpiDisplayMode::HEADING_UP);
    // With the heading 270 at the top, a target at 90 is half a turn away and lies below, one at
    // 270 lies straight above, and one at 0 is a quarter turn to the left.
    display.update_simulated_targets({shown_at(1, 90.0, 10.0, 270.0), shown_at(2, 270.0, 15.0, 270.0)});
    display.update_real_targets({shown_at(2, 0.0, 10.0, 270.0)});
    display.render_antenna_line(300.0);

    EXPECT_EQ(display.display_mode_var(), PpiDisplayMode::HEADING_UP);
    EXPECT_DOUBLE_EQ(display.plot_geometry().rotation_deg(), 270.0);

    // Flying East: West (+90°) lies below the centre, East (270°) above, North to the left.
    const QImage image = canvas_image();
    const PpiGeometry geometry = display.plot_geometry();
    const PixelPoint c = geometry.centre();
    const double r = geometry.radius_px();
    EXPECT_TRUE(colour_near(image, {c.x, c.y + r / 2.0}, QColor(0x00, 0x80, 0x00)));
    // This target is at range 15 of 20, hence three quarters of the radius.
    EXPECT_TRUE(colour_near(image, {c.x, c.y - 0.75 * r}, QColor(0x00, 0x80, 0x00)));
    EXPECT_TRUE(colour_near(image, {c.x - r / 2.0, c.y}, QColor(0xFF, 0x00, 0x00)));

    // Back to North-Up: the same targets stand where North-Up puts them.
    display.set_display_mode_var(PpiDisplayMode::NORTH_UP);
    const QImage north_up = canvas_image();
    EXPECT_TRUE(colour_near(north_up, {c.x - r / 2.0, c.y}, QColor(0x00, 0x80, 0x00)));
    EXPECT_TRUE(colour_near(north_up, {c.x, c.y - r / 2.0}, QColor(0xFF, 0x00, 0x00)));
    // Switches back so that the picture saved after the test shows Heading-Up, as its file name
    // says.
    display.set_display_mode_var(PpiDisplayMode::HEADING_UP);
}

TEST_F(PpiDisplayTest, FrameIsRenderedAgainOnlyForRangeOrientationOrSize) {
    canvas_image();
    // Showing the display may already have painted it, so the later counts are compared with this
    // one and not with a fixed number.
    const int first = display.static_layer_renders();
    ASSERT_GE(first, 1);

    // Target updates, heading changes in North-Up and the antenna reuse the cached frame.
    display.update_simulated_targets({shown_at(1, 10.0, 50.0)});
    display.update_real_targets({shown_at(1, 12.0, 50.0)});
    display.update_ownship_state(45.0);
    display.render_antenna_line(10.0);
    canvas_image();
    EXPECT_EQ(display.static_layer_renders(), first);

    // The ownship heading of 45 set above had no effect on the frame in North-Up. It rotates the
    // frame now.
    display.set_display_mode_var(PpiDisplayMode::HEADING_UP);
    canvas_image();
    EXPECT_EQ(display.static_layer_renders(), first + 1);

    // The same kind of call that left the frame alone in North-Up turns it in Heading-Up, so the
    // frame has to be drawn again.
    display.update_ownship_state(90.0);
    canvas_image();
    EXPECT_EQ(display.static_layer_renders(), first + 2);

    display.select_range(40.0);
    canvas_image();
    EXPECT_EQ(display.static_layer_renders(), first + 3);

    display.resize(display.width() + 40, display.height());
    // The new size reaches the canvas through the layout, so the events are handled before the
    // grab.
    QCoreApplication::processEvents();
    canvas_image();
    EXPECT_EQ(display.static_layer_renders(), first + 4);
}

TEST_F(PpiDisplayTest, SeveralSimulatedAndRealTargetsWithTrails) {
    screenshot = "ppi_targets.png";
    display.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    display.set_display_option(PpiDisplayOption::REAL_TRAIL, true);

    Scenario scenario("screenshot");
    scenario.add_target(Target(1, {fly_to(60.0, 20.0, 10000.0), straight(300.0, 400.0, 200.0)}));
    scenario.add_target(Target(2, {fly_to(80.0, -50.0, 10000.0), straight(300.0, 500.0, 100.0)}));
    display.draw_scenario_preview(&scenario);

    for (int step = 0; step < 30; ++step) {
        std::vector<Target> simulated;
        std::vector<Target> real;
        for (int id = 0; id < 5; ++id) {
            // The five targets start 60 degrees apart and turn by 1.5 degrees a step while closing
            // in by 0.5 miles, which makes trails of distinct positions.
            const double azimuth = -150.0 + 60.0 * id + 1.5 * step;
            const double range = 25.0 + 12.0 * id - 0.5 * step;
            simulated.push_back(shown_at(id, azimuth, range, azimuth + 100.0));
            // The radar sees each a little off, as a real radar would.
            real.push_back(shown_at(id, azimuth - 4.0, range + 3.0, azimuth + 95.0));
        }
        // Inactive from its first update and sent again in all 30 steps. It has to leave one
        // finished mark, not one per update.
        simulated.push_back(shown_at(9, 150.0, 45.0, 0.0, false));
        display.update_simulated_targets(simulated);
        display.update_real_targets(real);
    }
    display.render_antenna_line(35.0);

    const PpiScene& scene = display.scene();
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).targets.size(), 6u);
    // Six targets but five trails: the finished target is listed without a trail line.
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).trail_lines.size(), 5u);
    EXPECT_EQ(scene.items(PpiCategory::REAL).trail_lines.size(), 5u);
    EXPECT_EQ(scene.finished_trajectory_markers().size(), 1u);
    // All 30 updates are retained, one position for each.
    EXPECT_EQ(scene.trail(PpiCategory::REAL, 4).size(), 30u);
    EXPECT_EQ(scene.scenario_preview().size(), 2u);

    // The X over the finished target is drawn in yellow over its faded circle.
    const QImage image = canvas_image();
    // Accepts a range of yellows, because strokes drawn over another symbol can blend with what
    // lies below.
    const auto yellow = [](const QColor& pixel) {
        return pixel.red() > 220 && pixel.green() > 220 && pixel.blue() < 80;
    };
    EXPECT_TRUE(pixel_near(image, display.plot_geometry().to_pixel_deg(150.0, 45.0), yellow));
    // The mirrored point has the same range but no target, which shows that the yellow found above
    // is not simply part of the background.
    EXPECT_FALSE(pixel_near(image, display.plot_geometry().to_pixel_deg(-150.0, 45.0), yellow));
}

TEST_F(PpiDisplayTest, TrailsAndClears) {
    display.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    for (int step = 0; step < 4; ++step) {
        // The second target is inactive only in the last of the four steps, so the single mark
        // expected below comes from its change to inactive.
        display.update_simulated_targets({shown_at(1, 10.0, 20.0 + step), shown_at(2, 40.0, 30.0, 0.0, step < 3)});
    }
    ASSERT_EQ(display.scene().trail(PpiCategory::SIMULATED, 1).size(), 4u);
    ASSERT_EQ(display.scene().finished_trajectory_markers().size(), 1u);

    // The three kinds of clearing are separate. This one takes away the marks and leaves both
    // targets listed.
    display.clear_finished_trajectory_markers();
    EXPECT_TRUE(display.scene().finished_trajectory_markers().empty());
    EXPECT_EQ(display.scene().items(PpiCategory::SIMULATED).targets.size(), 2u);

    // Empties the drawn items but not the recorded positions, so a trail can continue with the
    // next update. clear_trails() is what forgets the positions.
    display.clear_all_targets();
    EXPECT_TRUE(display.scene().items(PpiCategory::SIMULATED).empty());
    EXPECT_EQ(display.scene().trail(PpiCategory::SIMULATED, 1).size(), 4u);

    display.clear_trails();
    EXPECT_TRUE(display.scene().trail(PpiCategory::SIMULATED, 1).empty());
    EXPECT_TRUE(display.scene().trail(PpiCategory::SIMULATED, 2).empty());
}

TEST_F(PpiDisplayTest, TickingAnOptionCheckboxRedrawsWithoutWhatWasDrawn) {
    display.update_simulated_targets({shown_at(1, 10.0, 20.0)});
    display.update_real_targets({shown_at(1, 10.0, 20.0)});

    QCheckBox* sim_trail = child_with_text<QCheckBox>("Sim Trail");
    ASSERT_NE(sim_trail, nullptr);
    // Changing one option empties both kinds of target, not just the simulated ones. They return
    // with their next update.
    sim_trail->click();
    EXPECT_TRUE(display.display_option(PpiDisplayOption::SIM_TRAIL));
    EXPECT_TRUE(display.scene().items(PpiCategory::SIMULATED).empty());
    EXPECT_TRUE(display.scene().items(PpiCategory::REAL).empty());

    // Setting an option from code has to move the checkbox as well, so that the controls and the
    // drawing agree.
    display.set_display_option(PpiDisplayOption::REAL_POINTS, false);
    EXPECT_FALSE(child_with_text<QCheckBox>("Real Points")->isChecked());
    // With both the points and the trail of the real targets switched off, an update leaves
    // nothing to draw.
    display.update_real_targets({shown_at(1, 10.0, 20.0)});
    EXPECT_TRUE(display.scene().items(PpiCategory::REAL).empty());
}

// One change of the radar's limits: the range selected before it, the new limits, and the choices
// and selection expected after it.
struct ReconfigureCase {
    const char* name;
    double selected_before;
    double max_range_nm;
    double scan_limit_deg;
    std::vector<double> choices;
    double selected_after;
};

void PrintTo(const ReconfigureCase& c, std::ostream* os) {
    *os << c.name;
}

class PpiReconfigure : public PpiDisplayTest, public ::testing::WithParamInterface<ReconfigureCase> {};

TEST_P(PpiReconfigure, OffersTheNewRangesAndKeepsTheSelectionWhenStillOffered) {
    const auto& c = GetParam();
    // The starting range has to be among the initial choices, or the selection is refused and the
    // case would not test what it says.
    ASSERT_TRUE(display.select_range(c.selected_before));
    ASSERT_TRUE(display.reconfigure_radar(c.max_range_nm, c.scan_limit_deg));
    EXPECT_EQ(display.range_choices(), c.choices);
    EXPECT_DOUBLE_EQ(display.selected_range_nm(), c.selected_after);
    EXPECT_DOUBLE_EQ(display.plot_geometry().range_nm(), c.selected_after);
    EXPECT_DOUBLE_EQ(display.max_range(), c.max_range_nm);
    EXPECT_DOUBLE_EQ(display.scan_limit_deg(), c.scan_limit_deg);
}

// The standard ranges below the new maximum stay and the maximum itself is added last: 60 gives
// 10, 20, 40, 60. A selected 100 is then gone and the selection falls to 60, while a selected 40
// stays. A maximum of 5 lies below all standard ranges and becomes the sole choice.
INSTANTIATE_TEST_SUITE_P(Cases, PpiReconfigure,
                         ::testing::Values(ReconfigureCase{"SelectedGone", 100, 60, 45, {10, 20, 40, 60}, 60},
                                           ReconfigureCase{"SelectedKept", 40, 60, 45, {10, 20, 40, 60}, 40},
                                           ReconfigureCase{"Wider", 100, 150, 60, {10, 20, 40, 80, 100, 150}, 100},
                                           ReconfigureCase{"Tiny", 10, 5, 30, {5}, 5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PpiDisplayTest, UnusableRadarConfigurationChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative, NaN and infinite ranges are refused. The last pair has a usable range with a
    // NaN limit, and the range must not be taken over on its own.
    for (const auto& [range, limit] :
         {std::pair{0.0, 45.0}, std::pair{-10.0, 45.0}, std::pair{nan, 45.0},
          std::pair{std::numeric_limits<double>::infinity(), 45.0}, std::pair{60.0, nan}}) {
        EXPECT_FALSE(display.reconfigure_radar(range, limit));
    }
    EXPECT_EQ(display.range_choices(), (std::vector<double>{10, 20, 40, 80, 100}));
    EXPECT_DOUBLE_EQ(display.selected_range_nm(), 100.0);
    EXPECT_DOUBLE_EQ(display.scan_limit_deg(), 60.0);
    // 60 was in the last refused configuration, so it must not have become a choice.
    EXPECT_FALSE(display.select_range(60.0));
}

TEST_F(PpiDisplayTest, OperatorChoosingARangeScalesThePlot) {
    auto* combo = display.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // Changing the index sends the same signal as picking an entry by hand, so the plot has to
    // follow without a call to select_range().
    combo->setCurrentIndex(combo->findText("40"));
    EXPECT_DOUBLE_EQ(display.selected_range_nm(), 40.0);
    EXPECT_DOUBLE_EQ(display.plot_geometry().range_nm(), 40.0);
    // Heading vectors drawn after the change are a twentieth of the new range.
    display.update_real_targets({shown_at(1, 0.0, 0.0, 0.0)});
    // The target stands at the centre, so the range of the vector's end is its length: 40 / 20 =
    // 2.
    EXPECT_NEAR(display.scene().items(PpiCategory::REAL).targets[0].vector_end.range_nm, 2.0, 1e-12);
}

TEST_F(PpiDisplayTest, AntennaLineFollowsTheAzimuthWhileAnimated) {
    display.render_antenna_line(190.0);
    ASSERT_TRUE(display.scene().antenna_azimuth_deg());
    // The azimuth is brought into the range around zero: 190 - 360 = -170.
    EXPECT_DOUBLE_EQ(*display.scene().antenna_azimuth_deg(), -170.0);

    // No azimuth means no line, so the previous one is removed rather than left standing.
    display.render_antenna_line(std::nullopt);
    EXPECT_FALSE(display.scene().antenna_azimuth_deg());

    display.set_animate_antenna_var(false);
    EXPECT_FALSE(display.animate_antenna_var());
    // With the animation off even a valid azimuth draws nothing.
    display.render_antenna_line(30.0);
    EXPECT_FALSE(display.scene().antenna_azimuth_deg());
}

TEST_F(PpiDisplayTest, RealUpdateRateCountsTheCallsOfTheLastWindow) {
    double now_s = 100.0;
    // The clock reads the local variable by reference, so each assignment to `now_s` below moves
    // the time without waiting.
    display.set_clock_for_testing([&now_s] { return now_s; });
    // Three calls at 100.0, then two at 100.5, one through each overload. Empty lists count too,
    // since the calls are counted and not the targets.
    for (int i = 0; i < 3; ++i) display.update_real_targets(std::vector<Target>{});
    now_s = 100.5;
    display.update_real_targets(std::vector<Target>{});
    display.update_real_targets(std::vector<std::shared_ptr<Target>>{});
    // Simulated updates do not count.
    display.update_simulated_targets(std::vector<Target>{});

    now_s = 101.2;
    // At 101.2 a window of 1.0 s starts at 100.2 and holds two calls, so the rate is 2. A window
    // of 2.0 s holds all five, 5 / 2 = 2.5. A window of 0.5 s starts at 100.7, after the last
    // call.
    EXPECT_DOUBLE_EQ(display.get_real_update_rate(1.0), 2.0);
    EXPECT_DOUBLE_EQ(display.get_real_update_rate(2.0), 2.5);
    EXPECT_DOUBLE_EQ(display.get_real_update_rate(0.5), 0.0);
    EXPECT_DOUBLE_EQ(display.get_real_update_rate(), 2.0);
    // No window: the plain count of calls at or after now.
    now_s = 100.5;
    EXPECT_DOUBLE_EQ(display.get_real_update_rate(0.0), 2.0);
}

TEST_F(PpiDisplayTest, RealUpdateRecordIsBounded) {
    // With the time standing still all calls fall into the window, so the rate over one second
    // equals the number of entries kept. The 25 calls beyond the limit must not show in it.
    display.set_clock_for_testing([] { return 5.0; });
    for (std::size_t i = 0; i < PPIDisplay::REAL_UPDATE_HISTORY_SIZE + 25; ++i) {
        display.update_real_targets(std::vector<Target>{});
    }
    EXPECT_DOUBLE_EQ(display.get_real_update_rate(1.0), static_cast<double>(PPIDisplay::REAL_UPDATE_HISTORY_SIZE));
}

TEST_F(PpiDisplayTest, TrajectoryPreviewIsDrawnAndClearedForARunStart) {
    screenshot = "ppi_trajectory_preview.png";
    ASSERT_TRUE(display.select_range(40.0));
    // A waypoint that describes a turn and has no position of its own.
    Waypoint turn;
    turn.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    turn.duration_s = 60.0;
    turn.maneuver_speed_fps = 400.0;
    turn.lateral_acceleration_g = 1.0;
    turn.turn_direction = TurnDirection::LEFT;
    display.draw_trajectory_preview(
        {fly_to(20.0, 30.0, 8000.0), straight(60.0, 400.0, 300.0), turn, fly_to(25.0, -40.0, 8000.0, 120.0)}, true);
    const PpiTrajectoryPreview preview = display.scene().trajectory_preview();
    EXPECT_FALSE(preview.path.empty());
    // Four waypoints but two marks: only the fly-to points are marked, not the straight leg or the
    // turn.
    EXPECT_EQ(preview.waypoint_marks.size(), 2u);

    // The start circle in green at the first waypoint, under the olive-yellow plus of that waypoint.
    const QImage image = canvas_image();
    // The argument order differs: fly_to() takes the range first and then the azimuth,
    // to_pixel_deg() the azimuth first.
    const PixelPoint start = display.plot_geometry().to_pixel_deg(30.0, 20.0);
    EXPECT_TRUE(colour_near(image, start, QColor(0x00, 0x80, 0x00)));
    EXPECT_TRUE(colour_near(image, start, QColor(0xBF, 0xBF, 0x00)));
    EXPECT_TRUE(colour_near(image, display.plot_geometry().to_pixel_deg(-40.0, 25.0), QColor(0xBF, 0xBF, 0x00)));

    // Clearing is tried on a second display, so that the picture saved after the test still
    // contains the preview.
    PPIDisplay other;
    other.draw_trajectory_preview({fly_to(20.0, 30.0, 8000.0), straight(60.0, 400.0, 300.0)}, false);
    other.clear_previews();
    EXPECT_TRUE(other.scene().trajectory_preview().empty());
}

TEST_F(PpiDisplayTest, ConstructionArgumentsAreUsedAndUnusableOnesReplaced) {
    PPIDisplay wide(nullptr, 150.0, 45.0, 10);
    EXPECT_EQ(wide.range_choices(), (std::vector<double>{10, 20, 40, 80, 100, 150}));
    EXPECT_DOUBLE_EQ(wide.selected_range_nm(), 150.0);
    EXPECT_DOUBLE_EQ(wide.scan_limit_deg(), 45.0);
    EXPECT_EQ(wide.scene().trail_length(), 10);

    // The constructor has no way to refuse, so each unusable value is replaced by its default.
    // reconfigure_radar() instead rejects such values and keeps what it has.
    PPIDisplay broken(nullptr, 0.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(broken.max_range(), PPIDisplay::DEFAULT_MAX_RANGE_NM);
    EXPECT_DOUBLE_EQ(broken.selected_range_nm(), PPIDisplay::DEFAULT_MAX_RANGE_NM);
    EXPECT_DOUBLE_EQ(broken.scan_limit_deg(), PPIDisplay::DEFAULT_SCAN_LIMIT_DEG);
}

// The background (frame, scan sector, previews) is kept as a picture between paints. After each
// change that moves it, a display that kept its picture must show exactly what a display shows that
// is painted for the first time in the same state.
struct BackgroundChange {
    const char* name;
    // Brings both displays into the same starting state before the first picture.
    std::function<void(PPIDisplay&)> before;
    // The step under test. It must alter the visible background, as the test also checks.
    std::function<void(PPIDisplay&)> change;
};

void PrintTo(const BackgroundChange& c, std::ostream* os) {
    *os << c.name;
}

// Two targets with different paths, so that a drawn preview leaves clear traces in the picture.
Scenario preview_scenario() {
    Scenario scenario("preview");
    scenario.add_target(Target(1, {fly_to(60.0, 20.0, 10000.0), straight(300.0, 400.0, 200.0)}));
    scenario.add_target(Target(2, {fly_to(80.0, -50.0, 10000.0), straight(300.0, 500.0, 100.0)}));
    return scenario;
}

class PpiBackgroundCache : public ::testing::TestWithParam<BackgroundChange> {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    static void show(PPIDisplay& display) {
        display.resize(760, 900);
        display.show();
        QCoreApplication::processEvents();
    }

    // Pending events are handled first, so that size changes and requested updates are in effect
    // when the canvas is grabbed.
    static QImage picture(PPIDisplay& display) {
        QCoreApplication::processEvents();
        return display.canvas()->grab().toImage();
    }
};

TEST_P(PpiBackgroundCache, APaintAfterTheChangeShowsItAsAFirstPaintWould) {
    const auto& c = GetParam();
    PPIDisplay kept;
    show(kept);
    c.before(kept);
    kept.update_simulated_targets({shown_at(1, 10.0, 50.0, 90.0)});
    // Taking this picture fills the display's cache. Without it the change would meet no stored
    // background and the test would prove nothing.
    const QImage before = picture(kept);
    const int renders_before = kept.background_layer_renders();
    c.change(kept);
    const QImage after = picture(kept);

    PPIDisplay fresh;
    show(fresh);
    c.before(fresh);
    fresh.update_simulated_targets({shown_at(1, 10.0, 50.0, 90.0)});
    // This display goes through the same steps but is not grabbed in between. Its picture is the
    // reference for what the state should look like.
    c.change(fresh);
    const QImage expected = picture(fresh);

    // Guards the comparison below: a change with no visible effect would match even with an
    // outdated background.
    EXPECT_FALSE(after == before) << "the change does not show";
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected);
    // The background was drawn again exactly once. No new drawing would mean a stale picture, and
    // more than one would mean wasted work.
    EXPECT_EQ(kept.background_layer_renders(), renders_before + 1);
}

// Each entry names a change that has to renew the background. The switch to Heading-Up needs a
// heading other than zero beforehand, because with North as the heading both modes turn the plot
// the same way. Clearing a preview likewise needs one drawn beforehand.
INSTANTIATE_TEST_SUITE_P(
    Changes, PpiBackgroundCache,
    ::testing::Values(
        BackgroundChange{"Range", [](PPIDisplay&) {}, [](PPIDisplay& d) { d.select_range(40.0); }},
        BackgroundChange{"ScanLimit", [](PPIDisplay&) {}, [](PPIDisplay& d) { d.reconfigure_radar(100.0, 30.0); }},
        BackgroundChange{"Size", [](PPIDisplay&) {},
                         [](PPIDisplay& d) {
                             // Both dimensions change, and the events are handled so that the
                             // canvas has its new size before the comparison goes on.
                             d.resize(d.width() + 60, d.height() - 40);
                             QCoreApplication::processEvents();
                         }},
        BackgroundChange{"OwnshipHeading", [](PPIDisplay&) {}, [](PPIDisplay& d) { d.update_ownship_state(45.0); }},
        BackgroundChange{"HeadingUp", [](PPIDisplay& d) { d.update_ownship_state(45.0); },
                         [](PPIDisplay& d) { d.set_display_mode_var(PpiDisplayMode::HEADING_UP); }},
        BackgroundChange{"ScenarioPreviewDrawn", [](PPIDisplay&) {},
                         [](PPIDisplay& d) {
                             // The scenario lives only until this lambda returns, which is before
                             // the next picture. The display therefore has to take what it draws
                             // from it during the call.
                             const Scenario scenario = preview_scenario();
                             d.draw_scenario_preview(&scenario);
                         }},
        BackgroundChange{"ScenarioPreviewCleared",
                         [](PPIDisplay& d) {
                             const Scenario scenario = preview_scenario();
                             d.draw_scenario_preview(&scenario);
                         },
                         [](PPIDisplay& d) { d.clear_previews(); }},
        BackgroundChange{
            "TrajectoryPreviewDrawn", [](PPIDisplay&) {},
            [](PPIDisplay& d) {
                d.draw_trajectory_preview({fly_to(20.0, 30.0, 8000.0), straight(60.0, 400.0, 300.0)}, false);
            }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PpiDisplayTest, BackgroundIsKeptWhileOnlyTheMovingItemsChange) {
    display.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    // The option is set and a picture taken before the counters are read, so that neither the
    // setting nor a first paint is counted against the loop.
    canvas_image();
    const int backgrounds = display.background_layer_renders();
    const int frames = display.static_layer_renders();
    for (int step = 0; step < 3; ++step) {
        // Targets, trails and the antenna line move in each step and are painted over the kept
        // background, so the counter must not change.
        display.update_simulated_targets({shown_at(1, 10.0 + step, 50.0, 90.0)});
        display.update_real_targets({shown_at(1, 12.0 + step, 50.0, 90.0)});
        display.render_antenna_line(10.0 * step);
        canvas_image();
    }
    EXPECT_EQ(display.background_layer_renders(), backgrounds);

    // A new heading in North-Up turns the scan sector: the background again, the frame not.
    display.update_ownship_state(30.0);
    canvas_image();
    EXPECT_EQ(display.background_layer_renders(), backgrounds + 1);
    EXPECT_EQ(display.static_layer_renders(), frames);
}

}  // namespace
}  // namespace rts
