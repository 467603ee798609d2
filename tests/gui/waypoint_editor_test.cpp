// The waypoint editor: what it opens with, how it fills from a waypoint, the units it converts,
// the two turn definitions kept consistent without echo, the resultant speed, and its "OK" with
// the last conversion and its refusal of text that is not a number.

#include "gui/editors/waypoint_editor_window.hpp"

#include "core/model/turn_conversion.hpp"
#include "core/model/units.hpp"
#include "gui/editors/dynamic_maneuver_panel.hpp"
#include "gui/editors/fly_for_duration_panel.hpp"
#include "gui/editors/fly_to_point_panel.hpp"
#include "gui/editors/number_field.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/waypoints.hpp"
#include "support/widget_input.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::ScriptedDialogs;
using testing::type_into;

// A request with no waypoint to edit. Only the flag separates it from the plain default request,
// which the tests pass as `{}` to add a later waypoint.
WaypointEditorRequest initial_position() {
    WaypointEditorRequest request;
    request.is_first_waypoint = true;
    return request;
}

// Setting a waypoint is what puts the editor in edit mode. The previous end matters only to tests
// of the resultant speed and to a screenshot, so the other callers leave it at its default.
WaypointEditorRequest editing(const Waypoint& waypoint, PositionFt previous_end = {}) {
    WaypointEditorRequest request;
    request.waypoint_to_edit = waypoint;
    request.previous_waypoint_end_pos_ft = previous_end;
    return request;
}

// Speed and turn are optional so that a test can leave them out and see the editor's fallback,
// while the load is a plain number and so is present in every result. Speed is in ft/s here, as
// the model stores it, although the editor shows knots.
Waypoint manoeuvre(std::optional<double> speed_fps, double lateral_g, std::optional<TurnDirection> turn) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    waypoint.duration_s = 25.0;
    waypoint.maneuver_speed_fps = speed_fps;
    waypoint.lateral_acceleration_g = lateral_g;
    waypoint.turn_direction = turn;
    return waypoint;
}

QString shown(const NumberField* field) {
    return field->text();
}

// Each test gets its own fixture, so the dialogs recorded and the window start fresh per test but
// carry over between the cases of a table inside one test.
class WaypointEditorTest : public ::testing::Test {
protected:
    // Qt allows no widget to be built before the application object exists, so it is made once,
    // ahead of the first test of the suite.
    static void SetUpTestSuite() { testing::qt_app(); }

    // Replaces the window held by the fixture: the new one is built first, then the old one is
    // destroyed. A reference from an earlier call dangles from then on, so tests that open several
    // windows must finish with one before opening the next.
    WaypointEditorWindow& open(const WaypointEditorRequest& request) {
        window = std::make_unique<WaypointEditorWindow>(nullptr, request, dialogs);
        // The tests ask panels whether they are visible, and Qt answers yes only when the window
        // around them is shown too. Handling the pending events afterwards lets layout and focus
        // settle before any input is sent.
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // "OK" as the operator presses it; the waypoint, or nothing when the dialog refused.
    std::optional<Waypoint> press_ok() {
        // Goes through a real click rather than a direct call, so the button's wiring and the
        // checks behind it are tested as well. The waypoint is returned by value and outlives the
        // window.
        QTest::mouseClick(window->ok_button(), Qt::LeftButton);
        return window->result_waypoint();
    }

    // Kept by the fixture as well as handed to the window, so a test can read which messages were
    // raised after the click.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<WaypointEditorWindow> window;
};

// Runs one table over the ways to open the editor. The kind comes from the request: a first
// waypoint is fixed to a point, a new one starts as a timed leg, and an edited one takes the kind
// it already has.
TEST_F(WaypointEditorTest, OpensOnTheKindItIsFor) {
    struct Case {
        const char* name;
        WaypointEditorRequest request;
        const char* title;
        ManeuverType kind;
        // False only for the initial position, whose kind is not up for choice.
        bool kind_choosable;
    };
    const std::vector<Case> cases = {
        {"initial position", initial_position(), "Set Initial Position", ManeuverType::FLY_TO_POINT, false},
        {"new waypoint", WaypointEditorRequest{}, "Add Waypoint", ManeuverType::FLY_FOR_DURATION, true},
        {"edited fly to point", editing(testing::fly_to(5.0, 10.0, 2000.0)), "Edit Waypoint",
         ManeuverType::FLY_TO_POINT, true},
        {"edited manoeuvre", editing(manoeuvre(400.0, 2.0, TurnDirection::LEFT)), "Edit Waypoint",
         ManeuverType::DYNAMIC_MANEUVER, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        WaypointEditorWindow& editor = open(item.request);
        EXPECT_EQ(editor.windowTitle().toStdString(), item.title);
        EXPECT_EQ(editor.selected_kind(), item.kind);
        EXPECT_EQ(editor.maneuver_type_combobox()->isEnabled(), item.kind_choosable);
        EXPECT_FALSE(editor.maneuver_type_combobox()->isEditable());
        // The three visibility checks together prove that exactly one group is shown, since the
        // kind can equal only one of the three values.
        EXPECT_EQ(editor.fly_to_point_panel()->isVisible(), item.kind == ManeuverType::FLY_TO_POINT);
        EXPECT_EQ(editor.fly_for_duration_panel()->isVisible(), item.kind == ManeuverType::FLY_FOR_DURATION);
        EXPECT_EQ(editor.dynamic_maneuver_panel()->isVisible(), item.kind == ManeuverType::DYNAMIC_MANEUVER);
        // Only the initial position has a starting speed and heading.
        const bool initial = item.request.is_first_waypoint;
        // The two fields are absent, not merely hidden, when this is not the initial position.
        // Code that uses these getters must expect null there.
        EXPECT_EQ(editor.fly_to_point_panel()->initial_velocity_field() != nullptr, initial);
        EXPECT_EQ(editor.fly_to_point_panel()->initial_heading_field() != nullptr, initial);
        // Not resizable: it fits the group shown.
        EXPECT_EQ(editor.minimumSize(), editor.maximumSize());
    }
}

// Chooses by keyboard, as an operator might, and then checks that both the group shown and the
// waypoint built follow the choice.
TEST_F(WaypointEditorTest, ChoosingAnotherKindShowsItsGroupAndOkMakesAWaypointOfThatKind) {
    WaypointEditorWindow& editor = open({});
    editor.maneuver_type_combobox()->setFocus();
    // One step down from the timed leg must land on the manoeuvre, so this relies on the order of
    // the entries in the list. Reordering them breaks the test even if the editor still works.
    QTest::keyClick(editor.maneuver_type_combobox(), Qt::Key_Down);
    EXPECT_EQ(editor.selected_kind(), ManeuverType::DYNAMIC_MANEUVER);
    EXPECT_TRUE(editor.dynamic_maneuver_panel()->isVisible());
    EXPECT_FALSE(editor.fly_for_duration_panel()->isVisible());
    const auto waypoint = press_ok();
    ASSERT_TRUE(waypoint);
    EXPECT_EQ(waypoint->maneuver_type, ManeuverType::DYNAMIC_MANEUVER);
    // The manoeuvre group was never touched, so these are its own defaults: 300 kn, 1 g, to the
    // right. The speed has already been converted to ft/s.
    EXPECT_DOUBLE_EQ(*waypoint->maneuver_speed_fps, 300.0 * KNOTS_TO_FPS);
    EXPECT_DOUBLE_EQ(*waypoint->lateral_acceleration_g, 1.0);
    EXPECT_EQ(waypoint->turn_direction, TurnDirection::RIGHT);
}

// Presses "OK" without typing, so each block pins the defaults or the filled values together with
// their conversion into the model's units.
TEST_F(WaypointEditorTest, OkOnTheDefaultsGivesEachKindsWaypointInTheModelsUnits) {
    {
        SCOPED_TRACE("new waypoint: fly for duration");
        WaypointEditorWindow& editor = open({});
        EXPECT_EQ(shown(editor.fly_for_duration_panel()->heading_field()), QStringLiteral("90.0"));
        EXPECT_EQ(shown(editor.fly_for_duration_panel()->velocity_field()), QStringLiteral("300.0"));
        const auto waypoint = press_ok();
        ASSERT_TRUE(waypoint);
        // Starts from a default waypoint and names only what this kind should set. Comparing the
        // whole object then also catches a field of another kind being filled by mistake.
        Waypoint expected;
        expected.maneuver_type = ManeuverType::FLY_FOR_DURATION;
        expected.duration_s = 10.0;
        expected.target_velocity_fps = 300.0 * KNOTS_TO_FPS;  // 506.343 ft/s
        expected.target_heading_deg = 90.0;
        expected.target_altitude_ft = 10000.0;
        expected.target_vertical_velocity_fps = 0.0;
        EXPECT_EQ(*waypoint, expected);
        // Checked against a literal as well, because the comparison above uses the same constant
        // as the expectation and would not notice if that constant changed.
        EXPECT_NEAR(*waypoint->target_velocity_fps, 506.343, 1e-9);
        EXPECT_FALSE(editor.isVisible());
    }
    {
        SCOPED_TRACE("initial position");
        open(initial_position());
        const auto waypoint = press_ok();
        ASSERT_TRUE(waypoint);
        Waypoint expected = testing::fly_to(20.0, 0.0, 10000.0, 10.0);
        expected.target_velocity_fps = 300.0 * KNOTS_TO_FPS;
        // The initial position is the one point that carries a speed and a heading, so these two
        // are added to what the helper builds.
        expected.target_heading_deg = 180.0;
        EXPECT_EQ(*waypoint, expected);
    }
    {
        SCOPED_TRACE("later fly to point: no speed or heading of its own");
        open(editing(testing::fly_to(8.0, -30.0, 3000.0, 40.0)));
        const auto waypoint = press_ok();
        ASSERT_TRUE(waypoint);
        // Opening and accepting must be a round trip. The two checks after it spell out that speed
        // and heading stay unset, instead of becoming zero or a default.
        EXPECT_EQ(*waypoint, testing::fly_to(8.0, -30.0, 3000.0, 40.0));
        EXPECT_FALSE(waypoint->target_velocity_fps);
        EXPECT_FALSE(waypoint->target_heading_deg);
    }
}

// Despite the knots, most of these fields need no conversion: range, azimuth, altitude and heading
// must come back exactly as typed, so they are compared without tolerance. Only the speed changes
// unit, 450 kn becoming about 759.5 ft/s.
TEST_F(WaypointEditorTest, TypedValuesAreConvertedFromKnots) {
    WaypointEditorWindow& editor = open(initial_position());
    FlyToPointPanel& panel = *editor.fly_to_point_panel();
    type_into(*panel.range_field(), QStringLiteral("35.5"));
    type_into(*panel.azimuth_field(), QStringLiteral("-120"));
    type_into(*panel.altitude_field(), QStringLiteral("95000"));  // above the arrows' range: kept as typed
    type_into(*panel.initial_velocity_field(), QStringLiteral("450"));
    type_into(*panel.initial_heading_field(), QStringLiteral("271.25"));
    const auto waypoint = press_ok();
    ASSERT_TRUE(waypoint);
    EXPECT_EQ(waypoint->target_range_nm, 35.5);
    EXPECT_EQ(waypoint->target_azimuth_deg, -120.0);
    EXPECT_EQ(waypoint->target_altitude_ft, 95000.0);
    EXPECT_DOUBLE_EQ(*waypoint->target_velocity_fps, 450.0 * KNOTS_TO_FPS);
    EXPECT_EQ(waypoint->target_heading_deg, 271.25);
}

// Each row opens the editor on one waypoint and looks at one field. An altitude of 0, a missing
// duration and a missing or zero manoeuvre speed are replaced by a fallback, while other values
// are shown as they are.
TEST_F(WaypointEditorTest, FillsFromTheEditedWaypointWithItsFallbacks) {
    struct Case {
        const char* name;
        Waypoint waypoint;
        // A function rather than a pointer, because the field belongs to a window that does not
        // exist until the row is run.
        std::function<NumberField*(WaypointEditorWindow&)> field;
        // In the unit of the field, so speeds are in knots here although the waypoints above hold
        // ft/s.
        double shown_value;
    };
    Waypoint ground_level = testing::fly_to(12.0, 45.0, 0.0);
    Waypoint no_duration = testing::straight(10.0, 200.0, 30.0);
    // Cleared after the helper has set it, to stand for a leg stored without a duration.
    no_duration.duration_s = std::nullopt;
    Waypoint level_straight = testing::straight(15.0, 200.0, 30.0);
    level_straight.target_altitude_ft = 0.0;
    const std::vector<Case> cases = {
        {"altitude 0 shows 10000", ground_level, [](auto& w) { return w.fly_to_point_panel()->altitude_field(); },
         10000.0},
        {"range as given", ground_level, [](auto& w) { return w.fly_to_point_panel()->range_field(); }, 12.0},
        {"missing duration shows 10", no_duration, [](auto& w) { return w.fly_for_duration_panel()->duration_field(); },
         10.0},
        {"speed in knots", level_straight, [](auto& w) { return w.fly_for_duration_panel()->velocity_field(); },
         200.0 * FPS_TO_KNOTS},
        {"altitude 0 of a straight leg", level_straight,
         [](auto& w) { return w.fly_for_duration_panel()->altitude_field(); }, 10000.0},
        {"manoeuvre without speed: 300 ft/s", manoeuvre(std::nullopt, 1.0, TurnDirection::RIGHT),
         [](auto& w) { return w.dynamic_maneuver_panel()->speed_field(); }, 300.0 * FPS_TO_KNOTS},
        {"manoeuvre at speed 0: 300 ft/s", manoeuvre(0.0, 1.0, TurnDirection::RIGHT),
         [](auto& w) { return w.dynamic_maneuver_panel()->speed_field(); }, 300.0 * FPS_TO_KNOTS},
        {"other kinds keep their defaults", ground_level,
         [](auto& w) { return w.fly_for_duration_panel()->heading_field(); }, 90.0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        WaypointEditorWindow& editor = open(editing(item.waypoint));
        const auto value = item.field(editor)->value();
        ASSERT_TRUE(value);
        // The tolerance is for the conversion to knots, which need not give the same last bits on
        // both sides.
        EXPECT_NEAR(*value, item.shown_value, 1e-9);
    }
    // About 177.745 kn, as the operator reads it.
    WaypointEditorWindow& editor = open(editing(manoeuvre(std::nullopt, 1.0, TurnDirection::RIGHT)));
    // The fallback is 300 ft/s, not the 300 kn that a new manoeuvre starts with: 300 ft/s is about
    // 177.745 kn. The text also shows that the field keeps the decimals of a converted speed.
    EXPECT_EQ(shown(editor.dynamic_maneuver_panel()->speed_field()), QStringLiteral("177.745125"));
}

// Uses values with more digits than the fields display. A heading of 45.67 is shown as 45.7, yet
// accepting must return 45.67, so the field has to remember the number it was filled with and not
// read its own text back.
TEST_F(WaypointEditorTest, AnUnchangedFieldGivesBackExactlyWhatItWasFilledWith) {
    // The fields show rounded values; "OK" without a change must not round the waypoint.
    Waypoint odd = testing::straight(12.3456789, 123.456789, 45.67);
    odd.target_altitude_ft = 1234.5678901;
    odd.target_vertical_velocity_fps = -12.345;
    open(editing(odd));
    EXPECT_EQ(shown(window->fly_for_duration_panel()->heading_field()), QStringLiteral("45.7"));
    const auto waypoint = press_ok();
    ASSERT_TRUE(waypoint);
    EXPECT_EQ(waypoint->duration_s, 12.3456789);
    EXPECT_EQ(waypoint->target_heading_deg, 45.67);
    EXPECT_EQ(waypoint->target_altitude_ft, 1234.5678901);
    EXPECT_EQ(waypoint->target_vertical_velocity_fps, -12.345);
    // The speed alone gets a tolerance: it goes from ft/s to knots and back, and two
    // multiplications may disturb the last bits. The other values are never converted and must
    // match exactly.
    EXPECT_NEAR(*waypoint->target_velocity_fps, 123.456789, 1e-12);
}

// The common start of the turn tests. At 300 kn, about 506.3 ft/s, a load of 1 g gives 32.17 /
// 506.3 = 0.0635 rad/s, or 3.64 degrees per second.
Waypoint one_g_turn() {
    return manoeuvre(300.0 * KNOTS_TO_FPS, 1.0, TurnDirection::RIGHT);
}

// Load and rate describe the same turn, and either can be computed from the other. This test
// covers the direction from load to rate: an arrow step converts, typing does not, and the result
// must not trigger a conversion back.
TEST_F(WaypointEditorTest, TurnRateFollowsTheLoadOnlyWhenStepped) {
    // Derived at opening: 1.0 g at 300 kn, for a new waypoint as for an edited one.
    EXPECT_EQ(shown(open({}).dynamic_maneuver_panel()->turn_rate_field()), QStringLiteral("3.64"));
    WaypointEditorWindow& editor = open(editing(one_g_turn()));
    DynamicManeuverPanel& panel = *editor.dynamic_maneuver_panel();
    EXPECT_EQ(shown(panel.turn_rate_field()), QStringLiteral("3.64"));
    // The load is the definition in force at opening. The button and the enabled state of both
    // fields have to agree, so that only the defining value can be edited.
    EXPECT_TRUE(panel.by_g_force_button()->isChecked());
    EXPECT_TRUE(panel.lateral_g_field()->isEnabled());
    EXPECT_FALSE(panel.turn_rate_field()->isEnabled());

    type_into(*panel.lateral_g_field(), QStringLiteral("2"));
    EXPECT_EQ(shown(panel.turn_rate_field()), QStringLiteral("3.64")) << "typing converts nothing";

    // The step starts from the typed 2, so the load becomes 2.1 g and the rate is now recomputed:
    // 2.1 times 3.64 is about 7.65.
    QTest::keyClick(panel.lateral_g_field(), Qt::Key_Up);
    EXPECT_EQ(shown(panel.lateral_g_field()), QStringLiteral("2.10"));
    EXPECT_EQ(shown(panel.turn_rate_field()), QStringLiteral("7.65"));

    // At a speed whose rounding would change the load if the rate answered back: 0.1 g at 2000 kn
    // is 0.05 deg/s, which converted back would be 0.09 g.
    type_into(*panel.speed_field(), QStringLiteral("2000"));
    // Typed as zero so that a single step lands on 0.10, the small load the echo check needs.
    type_into(*panel.lateral_g_field(), QStringLiteral("0"));
    QTest::keyClick(panel.lateral_g_field(), Qt::Key_Up);
    EXPECT_EQ(shown(panel.turn_rate_field()), QStringLiteral("0.05"));
    EXPECT_EQ(shown(panel.lateral_g_field()), QStringLiteral("0.10")) << "the rate echoed back into the load";
    const auto waypoint = press_ok();
    ASSERT_TRUE(waypoint);
    // Looks at the stored load too, since an echo that happened only while accepting would not
    // have shown in the field before.
    EXPECT_DOUBLE_EQ(*waypoint->lateral_acceleration_g, 0.1);
}

// With the rate as the definition, typing it converts nothing; the load is worked out when "OK" is
// pressed. At 300 kn, 3 deg/s is 0.0524 rad/s times 506.3 ft/s over 32.17, that is 0.824 g, stored
// as 0.82.
TEST_F(WaypointEditorTest, TurnDefinedByRateGivesItsLoadAtOk) {
    struct Case {
        const char* name;
        QString speed_kn;
        QString rate;
        // Already rounded to the two decimals of the load field. For speed 0 it is the 1.0 the
        // waypoint was opened with, as no load follows from a rate without speed.
        double stored_g;
    };
    const std::vector<Case> cases = {
        {"3 deg/s at 300 kn", QStringLiteral("300"), QStringLiteral("3.0"), 0.82},
        {"speed 0 keeps the load field", QStringLiteral("0"), QStringLiteral("3.0"), 1.0},
        {"10 deg/s at 450 kn", QStringLiteral("450"), QStringLiteral("10"), 4.12},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        WaypointEditorWindow& editor = open(editing(manoeuvre(300.0 * KNOTS_TO_FPS, 1.0, TurnDirection::RIGHT)));
        DynamicManeuverPanel& panel = *editor.dynamic_maneuver_panel();
        // The speed goes in before the definition is switched, so the click already converts at
        // the new speed. The rate typed afterwards must still replace that load on "OK".
        type_into(*panel.speed_field(), item.speed_kn);
        QTest::mouseClick(panel.by_turn_rate_button(), Qt::LeftButton);
        EXPECT_TRUE(panel.turn_rate_field()->isEnabled());
        EXPECT_FALSE(panel.lateral_g_field()->isEnabled());
        type_into(*panel.turn_rate_field(), item.rate);
        const auto waypoint = press_ok();
        ASSERT_TRUE(waypoint);
        EXPECT_DOUBLE_EQ(*waypoint->lateral_acceleration_g, item.stored_g);
        // The operator and the model must see the same number, so the converted load is written
        // into the field and then taken from there, rounding included.
        EXPECT_EQ(waypoint->lateral_acceleration_g, panel.lateral_g_field()->value()) << "the field shows the load";
    }
}

// Follows one panel through a chain of actions, where each step depends on the values the previous
// one left. The point throughout is which of the two numbers is the source and which is
// overwritten.
TEST_F(WaypointEditorTest, SwitchingTheDefinitionAndSteppingTheSpeedConvertAsTheySay) {
    WaypointEditorWindow& editor = open(editing(one_g_turn()));
    DynamicManeuverPanel& panel = *editor.dynamic_maneuver_panel();

    type_into(*panel.lateral_g_field(), QStringLiteral("2"));
    // Switching to the rate treats the rate on display as the truth, so the typed load of 2 is
    // lost.
    QTest::mouseClick(panel.by_turn_rate_button(), Qt::LeftButton);
    // The rate still says 3.64 (typing the load converted nothing): the load comes from it.
    EXPECT_EQ(shown(panel.lateral_g_field()), QStringLiteral("1.00"));

    type_into(*panel.turn_rate_field(), QStringLiteral("6"));
    // Switching back works the other way round: the load is now the source and the typed rate of 6
    // is lost.
    QTest::mouseClick(panel.by_g_force_button(), Qt::LeftButton);
    // The load (1.00, the rate typed unconverted) gives the rate back.
    EXPECT_EQ(shown(panel.turn_rate_field()), QStringLiteral("3.64"));

    // Stepping the speed keeps the rate and finds its load at the new speed.
    type_into(*panel.turn_rate_field(), QStringLiteral("3"));  // disabled field: ignores the keys
    EXPECT_EQ(shown(panel.turn_rate_field()), QStringLiteral("3.64"));
    // The load is the chosen definition at this point, and yet a step of the speed recomputes the
    // load from the rate. Anyone changing the panel should keep this apart from a step of the
    // load, which recomputes the rate.
    QTest::keyClick(panel.speed_field(), Qt::Key_Up);
    EXPECT_EQ(shown(panel.speed_field()), QStringLiteral("301.0"));
    // Compared exactly with the conversion function, so the field must hold just what that
    // function returns and not a separately rounded value.
    EXPECT_EQ(panel.lateral_g_field()->value(), lateral_g_from_turn_rate(3.64, 301.0));
}

// Unlike the turn fields, this label follows typing at once. It gives a speed for usable input,
// and a fixed text for the initial position, for a duration of zero or less, and for text that is
// not a number.
TEST_F(WaypointEditorTest, ResultantSpeedIsShownForTheLegFromThePreviousEnd) {
    struct Case {
        const char* name;
        WaypointEditorRequest request;
        // Pairs a getter of the panel with the text to type. Getters are stored because the panel
        // is created anew for each row; the entries are typed in the order given.
        std::vector<std::pair<NumberField* (FlyToPointPanel::*)() const, QString>> typed;
        QString text;
    };
    WaypointEditorRequest from_altitude = editing(testing::fly_to(1.0, 0.0, 7000.0));
    // Same altitude as the target, so no climb can enter the distance and the expected speeds
    // follow from range and time alone: 10 NM in 60 s is 600 kn.
    from_altitude.previous_waypoint_end_pos_ft = {0.0, 0.0, 7000.0};
    const std::vector<Case> cases = {
        {"initial position", initial_position(), {}, QStringLiteral("N/A (Initial Position)")},
        {"10 NM due North in 60 s",
         from_altitude,
         {{&FlyToPointPanel::range_field, QStringLiteral("10")},
          {&FlyToPointPanel::duration_field, QStringLiteral("60")}},
         QStringLiteral("600.00")},
        {"no duration",
         from_altitude,
         {{&FlyToPointPanel::duration_field, QStringLiteral("0")}},
         QStringLiteral("Infinite (duration <= 0)")},
        {"negative duration",
         from_altitude,
         {{&FlyToPointPanel::duration_field, QStringLiteral("-3")}},
         QStringLiteral("Infinite (duration <= 0)")},
        {"letters in the range",
         from_altitude,
         {{&FlyToPointPanel::range_field, QStringLiteral("ten")}},
         QStringLiteral("Calculating...")},
        {"duration being typed",
         from_altitude,
         {{&FlyToPointPanel::duration_field, QString()}},
         QStringLiteral("Calculating...")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        WaypointEditorWindow& editor = open(item.request);
        FlyToPointPanel& panel = *editor.fly_to_point_panel();
        // Calls the stored getter on this row's panel. An empty list types nothing, which leaves
        // the label as the editor opened with it.
        for (const auto& [field, text] : item.typed) type_into(*(panel.*field)(), text);
        EXPECT_EQ(panel.resultant_speed_label()->text(), item.text);
    }
    // Shown at once from the filled values: 1 NM North at the same altitude in 10 s.
    open(from_altitude);
    // Distance over time gives about 607.6 ft/s, which is 360 kn. Nothing is typed here, so the
    // label must have been computed while the editor was being filled.
    const double expected_kn = NM_TO_FT / 10.0 * FPS_TO_KNOTS;
    EXPECT_EQ(window->fly_to_point_panel()->resultant_speed_label()->text(), QString::number(expected_kn, 'f', 2));
}

// The speed label calls a zero duration infinite, but that is only information: "OK" refuses text
// that is not a number and does not judge the value, so 0 is stored and no message appears.
TEST_F(WaypointEditorTest, ADurationOfZeroIsAcceptedLikeAnyOtherNumber) {
    open(editing(testing::fly_to(5.0, 0.0, 1000.0)));
    type_into(*window->fly_to_point_panel()->duration_field(), QStringLiteral("0"));
    const auto waypoint = press_ok();
    ASSERT_TRUE(waypoint);
    EXPECT_EQ(waypoint->duration_s, 0.0);
    EXPECT_TRUE(dialogs->shown.empty());
}

// Spoils one field per row, across all three groups, and expects the same outcome: one error
// naming the field, no waypoint, and an editor left as the operator had it.
TEST_F(WaypointEditorTest, TextThatIsNotANumberIsRefusedAndEveryFieldStaysAsItWas) {
    struct Case {
        const char* name;
        WaypointEditorRequest request;
        // One function does the damage and the next finds the same field again, so the check after
        // "OK" can compare its text with what was typed.
        std::function<void(WaypointEditorWindow&)> spoil;
        std::function<NumberField*(WaypointEditorWindow&)> spoiled;
        // The label as the form shows it, with its colon.
        std::string named;
    };
    const Waypoint turn = manoeuvre(300.0 * KNOTS_TO_FPS, 1.5, TurnDirection::LEFT);
    const std::vector<Case> cases = {
        {"letters in the range", initial_position(),
         [](auto& w) { type_into(*w.fly_to_point_panel()->range_field(), QStringLiteral("12abc")); },
         [](auto& w) { return w.fly_to_point_panel()->range_field(); }, "Target Range (NM):"},
        {"empty initial heading", initial_position(),
         [](auto& w) { type_into(*w.fly_to_point_panel()->initial_heading_field(), QString()); },
         [](auto& w) { return w.fly_to_point_panel()->initial_heading_field(); }, "Initial Heading (°):"},
        {"comma as decimal mark", WaypointEditorRequest{},
         [](auto& w) { type_into(*w.fly_for_duration_panel()->velocity_field(), QStringLiteral("300,5")); },
         [](auto& w) { return w.fly_for_duration_panel()->velocity_field(); }, "Constant Velocity (kn):"},
        {"letters in the vertical acceleration", editing(turn),
         [](auto& w) { type_into(*w.dynamic_maneuver_panel()->vertical_g_field(), QStringLiteral("up")); },
         [](auto& w) { return w.dynamic_maneuver_panel()->vertical_g_field(); }, "Vertical Accel (g):"},
        {"turn rate that is not a number", editing(turn),
         [](auto& w) {
             // The rate is read only while it defines the turn, and its field is disabled until
             // then, so the definition has to be switched before the text can be typed.
             QTest::mouseClick(w.dynamic_maneuver_panel()->by_turn_rate_button(), Qt::LeftButton);
             type_into(*w.dynamic_maneuver_panel()->turn_rate_field(), QStringLiteral("fast"));
         },
         [](auto& w) { return w.dynamic_maneuver_panel()->turn_rate_field(); }, "By Turn Rate (°/s):"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The recorder belongs to the fixture and is shared by all rows. Without clearing it, the
        // count of one below would fail from the second row on.
        dialogs->shown.clear();
        WaypointEditorWindow& editor = open(item.request);
        item.spoil(editor);
        // Taken after the spoiling, because switching to the rate may itself rewrite the load.
        // What is compared later is then the effect of "OK" alone.
        const QString load_before = editor.dynamic_maneuver_panel()->lateral_g_field()->text();
        const QString spoiled_text = item.spoiled(editor)->text();

        EXPECT_FALSE(press_ok());
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, "error");
        EXPECT_EQ(dialogs->shown[0].title, "Invalid Input");
        const std::string& text = dialogs->shown[0].text;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix. The rest of the message is free to vary.
        EXPECT_EQ(text.rfind("Please enter valid numbers.\nError: ", 0), 0u) << text;
        // Drops the colon, so the message may name the field with or without it. The colon is a
        // single byte, so cutting it is sound even for labels that contain a degree sign.
        const std::string label = std::string(item.named).substr(0, item.named.size() - 1);
        EXPECT_NE(text.find(label), std::string::npos) << text;
        // Still open, and nothing rewritten: not the spoiled text, not the load a conversion would give.
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(item.spoiled(editor)->text(), spoiled_text);
        EXPECT_EQ(editor.dynamic_maneuver_panel()->lateral_g_field()->text(), load_before);
    }
}

// A changed duration is typed before leaving, so the table shows both that a rejected dialog
// yields nothing, even after an edit, and that Enter takes the edit along.
TEST_F(WaypointEditorTest, CancelEscapeAndClosingGiveNothingAndEnterIsOk) {
    struct Case {
        const char* name;
        std::function<void(WaypointEditorWindow&)> leave;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"Cancel", [](auto& w) { QTest::mouseClick(w.cancel_button(), Qt::LeftButton); }, false},
        {"Escape", [](auto& w) { QTest::keyClick(&w, Qt::Key_Escape); }, false},
        {"window closed", [](auto& w) { w.close(); }, false},
        {"Enter in a field",
         [](auto& w) { QTest::keyClick(w.fly_for_duration_panel()->duration_field(), Qt::Key_Return); }, true},
        {"Enter on the kind", [](auto& w) { QTest::keyClick(w.maneuver_type_combobox(), Qt::Key_Return); }, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        WaypointEditorWindow& editor = open({});
        type_into(*editor.fly_for_duration_panel()->duration_field(), QStringLiteral("42"));
        // The window is still read after it has been left, so closing must only hide it. If it
        // deleted itself on close, the checks below would use a dead object and the fixture would
        // delete it again.
        item.leave(editor);
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(editor.result() == QDialog::Accepted, item.accepted);
        // Has to stop the test on a mismatch, since the next check reads the waypoint inside.
        ASSERT_EQ(editor.result_waypoint().has_value(), item.accepted);
        if (item.accepted) {
            EXPECT_EQ(editor.result_waypoint()->duration_s, 42.0);
        }
    }
}

// For a new waypoint the first thing to change is the kind. For the initial position that list is
// disabled, so focus must fall through to the duration.
TEST_F(WaypointEditorTest, FocusStartsOnTheFirstFieldAnOperatorCanChange) {
    WaypointEditorWindow& added = open({});
    // Qt reports a focus widget only for the active window, and a test window is not sure to be
    // activated on its own.
    QApplication::setActiveWindow(&added);
    EXPECT_TRUE(added.maneuver_type_combobox()->hasFocus() ||
                QApplication::focusWidget() == added.maneuver_type_combobox());
    // Destroys the first window, so its reference must not be used past this line.
    WaypointEditorWindow& initial = open(initial_position());
    QApplication::setActiveWindow(&initial);
    EXPECT_EQ(QApplication::focusWidget(), initial.fly_to_point_panel()->duration_field());
}

// Needs no application object, as it only parses strings. Blanks around a number and a leading
// plus are accepted; a comma, trailing letters, doubled signs and hexadecimal are refused, and so
// is anything not finite, including 1e999, which overflows a double.
TEST(NumberText, ReadsNumbersAsTypedAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12", 12.0},
        {"-3.5", -3.5},
        {"+.5", 0.5},
        {"1e3", 1000.0},
        {" 7 ", 7.0},
        {"5.", 5.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"12abc", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"+", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        // Exact comparison is sound because every expected number here can be held by a double
        // without rounding.
        EXPECT_EQ(parse_number_text(QString::fromUtf8(item.text)), item.value);
    }
}

// The range limits the arrows, not the keyboard. A typed value is kept even outside it, and the
// next step brings it back inside.
TEST(NumberField, ArrowsStepWithinTheRangeWhileTypingMayLeaveIt) {
    testing::qt_app();
    // Label, lowest and highest value, step and decimals, in that order: a heading from 0.0 to
    // 359.9 in steps of 0.1.
    NumberField field({QStringLiteral("Heading:"), 0.0, 359.9, 0.1, 1});
    field.show();
    int steps = 0;
    // Counts the signal that other parts rely on to tell a step from typing, as the turn
    // conversions do.
    QObject::connect(&field, &NumberField::stepped, [&] { ++steps; });
    struct Case {
        const char* name;
        QString typed;
        Qt::Key key;
        QString shown;
        int stepped;
    };
    // The step is taken first and the result then limited: 359.85 + 0.1 = 359.95 becomes 359.9,
    // and 500 - 0.1 = 499.9 also becomes 359.9. Limiting first would have turned 500 into 359.8.
    const std::vector<Case> cases = {
        {"up a step", QStringLiteral("10"), Qt::Key_Up, QStringLiteral("10.1"), 1},
        {"down a step", QStringLiteral("10"), Qt::Key_Down, QStringLiteral("9.9"), 1},
        {"stops at the top", QStringLiteral("359.85"), Qt::Key_Up, QStringLiteral("359.9"), 1},
        {"stops at the bottom", QStringLiteral("0.05"), Qt::Key_Down, QStringLiteral("0.0"), 1},
        {"typed above the range comes back into it", QStringLiteral("500"), Qt::Key_Down, QStringLiteral("359.9"), 1},
        {"letters are left alone", QStringLiteral("north"), Qt::Key_Up, QStringLiteral("north"), 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Reset before the typing, so a signal sent by typing would be counted as well and make
        // the row fail.
        steps = 0;
        type_into(field, item.typed);
        EXPECT_EQ(field.value(), parse_number_text(item.typed)) << "a typed value is kept as typed";
        QTest::keyClick(&field, item.key);
        EXPECT_EQ(field.text(), item.shown);
        EXPECT_EQ(steps, item.stepped);
    }
    // A stepped value is the value shown, not the sum of binary fractions.
    type_into(field, QStringLiteral("0.2"));
    QTest::keyClick(&field, Qt::Key_Up);
    // In binary, 0.2 + 0.1 gives 0.30000000000000004. Exact equality with 0.3 shows that the sum
    // is rounded to the field's decimals before it is kept.
    EXPECT_EQ(field.value(), 0.3);
}

// Produces one picture for each form the editor can take. The fly to point row also sets a
// previous end, 60761.2 ft or about 10 NM from the origin, so that its resultant speed is that of
// a leg not starting there.
TEST_F(WaypointEditorTest, Screenshots) {
    struct Case {
        const char* file;
        WaypointEditorRequest request;
    };
    const std::vector<Case> cases = {
        {"waypoint_editor_initial_position.png", initial_position()},
        {"waypoint_editor_fly_to_point.png",
         editing(testing::fly_to(25.0, 30.0, 12000.0, 90.0), {60761.2, 0.0, 10000.0})},
        {"waypoint_editor_fly_for_duration.png", WaypointEditorRequest{}},
        {"waypoint_editor_dynamic_maneuver.png", editing(manoeuvre(450.0, 2.5, TurnDirection::LEFT))},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.file);
        WaypointEditorWindow& editor = open(item.request);
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::save_screenshot(editor, item.file));
    }
}

}  // namespace
}  // namespace rts
