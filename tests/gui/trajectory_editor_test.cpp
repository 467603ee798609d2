// The trajectory editor: the id it gives a target, its waypoint list and the refusals of Add, Edit
// and Remove, "Use Spline", "OK" with the target it builds, and the playable preview with its
// controls by state. The waypoint editor is answered from a script here; its own tests are elsewhere.

#include "gui/editors/trajectory_editor_window.hpp"

#include "core/engine/simulation_engine.hpp"
#include "core/model/leg_geometry.hpp"
#include "core/model/models.hpp"
#include "core/model/waypoint_summary.hpp"
#include "gui/editors/trajectory_preview_panel.hpp"
#include "gui/editors/trajectory_preview_player.hpp"
#include "gui/editors/trajectory_waypoint_table.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"
#include "support/widget_input.hpp"
#include "utils/target_type_manager.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::fly_to;
using testing::ScriptedDialogs;
using testing::straight;
using testing::wait_until_processing_events;

// Builds a turning leg from its duration, lateral load and side. The speed is fixed at 400 ft/s so
// that cases differ just in what they pass; whatever is not set here keeps the Waypoint defaults.
Waypoint turn(double duration_s, double lateral_g, TurnDirection direction) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    waypoint.duration_s = duration_s;
    waypoint.maneuver_speed_fps = 400.0;
    waypoint.lateral_acceleration_g = lateral_g;
    waypoint.turn_direction = direction;
    return waypoint;
}

// The start that the tests share: range 20 nm, azimuth 10 degrees, altitude 10000 ft, with a speed
// and a heading to begin from. It adds no flight time, so the expected totals are the sums of the
// legs after it.
Waypoint initial_point() {
    Waypoint waypoint = fly_to(20.0, 10.0, 10000.0);
    waypoint.target_velocity_fps = 400.0;
    waypoint.target_heading_deg = 180.0;
    return waypoint;
}

// Three legs, 70 s of flight.
std::vector<Waypoint> three_legs() {
    // 40 s straight plus 30 s of turn make the 70 s. With three waypoints the list is also one
    // short of the four that spline mode asks for, which the spline test relies on.
    return {initial_point(), straight(40.0, 500.0, 90.0), turn(30.0, 2.0, TurnDirection::RIGHT)};
}

// Takes the waypoints by value and moves them on, so a caller can pass a temporary list or keep
// its own.
Target target_with(int id, std::vector<Waypoint> waypoints) {
    return Target(id, std::move(waypoints));
}

// Both ends are included: ids_from(0, 32) gives 33 ids, the full range a target can have. The
// count is cast to an unsigned size, so `last` must not be less than `first`.
std::vector<int> ids_from(int first, int last) {
    std::vector<int> ids(static_cast<std::size_t>(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

// Where the path of the trajectory puts a target at `time_s`, as the display shows it.
PolarPoint expected_position(const std::vector<Waypoint>& waypoints, bool use_spline, double time_s) {
    // The last argument chooses between the smoothed and the plain path, so it must match the
    // spline setting of the flight compared with.
    Target target(1, waypoints, true, true, false, use_spline);
    // Sets the clock straight to the wanted time; the update by zero seconds then works out the
    // state there without adding time of its own. The result can thus be compared with an engine
    // that reached the same time in many steps.
    target._sim_time_s = time_s;
    target.update_state(0.0);
    // The model gives its azimuth in degrees while the display's polar points hold radians, hence
    // the conversion; the range is in nautical miles on both sides.
    return {radians(target.current_azimuth_deg), target.current_range_nm};
}

class TrajectoryEditorTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is built, so it is set up once ahead
    // of the tests of this suite.
    static void SetUpTestSuite() { testing::qt_app(); }

    // The dialogs, the type library and the waypoint editor given in `setup` are overwritten with
    // the fixture's own; the ids, the target and the scenario name pass through as the caller set
    // them.
    TrajectoryEditorWindow& open(TrajectoryEditorSetup setup) {
        // The earlier editor is destroyed before the next is built, so two flights never overlap.
        // A reference returned by an earlier call is dangling from here on.
        window.reset();
        setup.dialogs = dialogs;
        setup.target_types = library;
        // Stands in for the modal waypoint editor and replies at once, so no test blocks on a
        // dialog. It captures the fixture, which therefore has to outlive the window that holds
        // this callback.
        setup.waypoint_editor = [this](QWidget*, const WaypointEditorRequest& request) -> std::optional<Waypoint> {
            requests.push_back(request);
            // Runs after the request is recorded and before the reply is given, the moment at
            // which a real dialog would be open.
            if (while_waypoint_editor_open) while_waypoint_editor_open();
            // An empty queue counts as Cancel. A test that wants an edit to be cancelled just
            // leaves `answers` empty or lets an earlier question use it up.
            if (answers.empty()) return std::nullopt;
            std::optional<Waypoint> answer = answers.front();
            answers.pop_front();
            return answer;
        };
        window = std::make_unique<TrajectoryEditorWindow>(nullptr, std::move(setup));
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // A new target whose initial position the operator gives at once.
    TrajectoryEditorWindow& open_new(std::vector<int> existing_ids = {}, Waypoint initial = initial_point()) {
        // The reply must be queued before the editor opens, because a new target asks without any
        // click. Assigning also drops replies left over from an earlier case.
        answers = {initial};
        TrajectoryEditorSetup setup;
        setup.existing_ids = std::move(existing_ids);
        TrajectoryEditorWindow& editor = open(std::move(setup));
        // The question may be answered only after open() has returned, so wait for its waypoint to
        // arrive. EXPECT is used since ASSERT cannot return from a function that has a return
        // value.
        EXPECT_TRUE(wait_until_processing_events([&] { return editor.waypoints().size() == 1; }));
        return editor;
    }

    // Opens the editor on a given target. No reply is queued here: tests that go on to Add or Edit
    // set `answers` afterwards, and otherwise those actions are cancelled.
    TrajectoryEditorWindow& open_existing(const Target& target, std::vector<int> existing_ids = {},
                                          std::optional<std::string> scenario_name = std::nullopt) {
        TrajectoryEditorSetup setup;
        setup.existing_ids = std::move(existing_ids);
        setup.target_to_edit = target;
        setup.scenario_name = std::move(scenario_name);
        return open(std::move(setup));
    }

    // Clicks the middle of the row. Item rectangles are in viewport coordinates, so the event goes
    // to the viewport and not to the table around it. Rows count from 0 and the row must exist.
    void select_row(int row) {
        TrajectoryWaypointTable& table = *window->waypoint_table();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualItemRect(table.topLevelItem(row)).center());
    }

    // As the operator does it: a click, and a second one that makes it a double click.
    void double_click_row(int row) {
        TrajectoryWaypointTable& table = *window->waypoint_table();
        const QPoint point = table.visualItemRect(table.topLevelItem(row)).center();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, point);
    }

    QString row_text(int row, int column) const { return window->waypoint_table()->topLevelItem(row)->text(column); }

    TrajectoryPreviewPanel& panel() const { return *window->preview_panel(); }
    TrajectoryPreviewPlayer& player() const { return window->preview_player(); }
    QString time_text() const { return panel().time_label()->text(); }
    // Returns the scene's own list by reference, so a waiting condition that calls this anew sees
    // what is drawn at that moment.
    const PpiCategoryItems& drawn_targets() const {
        return window->preview_display()->scene().items(PpiCategory::SIMULATED);
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The same button starts a flight and resumes a paused one; which of the two happens depends
    // on the player's state.
    void play() { click(panel().play_button()); }
    // The time the preview's target has flown.
    double flown_s() const { return player().engine()->scenario()->get_all_targets().front()->_sim_time_s; }

    // Declared before the library, whose path is built from it: members are initialised in this
    // order and destroyed in reverse, so the directory is there for as long as the fixture holds
    // the library.
    testing::TempDir temp;
    // One library serves each editor a test opens, so a change made by one case would be seen by
    // the next.
    std::shared_ptr<TargetTypeManager> library = std::make_shared<TargetTypeManager>(temp / "target_types.json");
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::vector<WaypointEditorRequest> requests;
    // Replies in the order they are asked for, one per question. An entry without a value is a
    // Cancel, as is an empty queue.
    std::deque<std::optional<Waypoint>> answers;
    // Optional hook for looking at the window while the waypoint editor counts as open. It stays
    // set for later questions of the same test.
    std::function<void()> while_waypoint_editor_open;
    // Declared last so that it is destroyed first: its callback uses the queues and the hook
    // above.
    std::unique_ptr<TrajectoryEditorWindow> window;
};

TEST_F(TrajectoryEditorTest, GivesANewTargetTheLowestFreeIdAndKeepsAnEditedTargetsId) {
    struct Case {
        const char* name;
        std::function<TrajectoryEditorWindow&()> opening;
        int id;
        QString shown_id;
        std::string title;
    };
    // The openings are functions because building one editor destroys the one before; each is
    // called when its turn comes. With 0, 1 and 3 taken the gap at 2 is filled rather than 4
    // appended. With 0 to 32 taken the id is -1, which the spin box shows as "None free" while the
    // title still prints the number.
    const std::vector<Case> cases = {
        {"new, 0 1 3 taken",
         [&]() -> TrajectoryEditorWindow& {
             return open_new({0, 1, 3});
         },
         2, QStringLiteral("2"), "Trajectory Editor - Target_2"},
        {"new in an empty scenario", [&]() -> TrajectoryEditorWindow& { return open_new(); }, 0, QStringLiteral("0"),
         "Trajectory Editor - Target_0"},
        {"target 5 among 0 to 4",
         [&]() -> TrajectoryEditorWindow& {
             return open_existing(target_with(5, three_legs()), ids_from(0, 4), "Patrol");
         },
         5, QStringLiteral("5"), "Trajectory Editor - Patrol"},
        {"target 5 without scenario name",
         [&]() -> TrajectoryEditorWindow& { return open_existing(target_with(5, three_legs()), ids_from(0, 4)); }, 5,
         QStringLiteral("5"), "Trajectory Editor - Target_5"},
        {"every id taken", [&]() -> TrajectoryEditorWindow& { return open_new(ids_from(0, 32)); }, -1,
         QStringLiteral("None free"), "Trajectory Editor - Target_-1"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The window has to be opened inside the loop, after SCOPED_TRACE, so that a failure while
        // opening carries the case's name too.
        TrajectoryEditorWindow& editor = item.opening();
        EXPECT_EQ(editor.target_id(), item.id);
        EXPECT_EQ(editor.target_id_spinbox()->text(), item.shown_id);
        EXPECT_TRUE(editor.target_id_spinbox()->isReadOnly());
        EXPECT_EQ(editor.windowTitle().toStdString(), item.title);
        EXPECT_TRUE(editor.isModal());
        EXPECT_EQ(editor.size(), QSize(1100, 700));
    }
}

TEST_F(TrajectoryEditorTest, ANewTargetIsAskedForItsInitialPositionAtOnce) {
    TrajectoryEditorWindow& editor = open_new();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].is_first_waypoint);
    EXPECT_FALSE(requests[0].waypoint_to_edit);
    // Nothing comes before the first waypoint, so the editor is handed a default position rather
    // than the end of a leg.
    EXPECT_EQ(requests[0].previous_waypoint_end_pos_ft, PositionFt{});
    EXPECT_EQ(editor.waypoints(), std::vector<Waypoint>{initial_point()});
    EXPECT_EQ(editor.waypoint_table()->topLevelItemCount(), 1);
    // A single waypoint without any leg already gives the preview something to draw.
    EXPECT_FALSE(editor.preview_display()->scene().trajectory_preview().empty());
    EXPECT_TRUE(editor.isVisible());
}

TEST_F(TrajectoryEditorTest, CancellingTheInitialPositionClosesTheEditorWithoutATarget) {
    // No reply is queued, so the question for the initial position comes back cancelled.
    TrajectoryEditorWindow& editor = open(TrajectoryEditorSetup{});
    // The closing may come after open() has returned, so it is waited for and not checked at once.
    // A single request afterwards shows that the editor does not ask again.
    ASSERT_TRUE(wait_until_processing_events([&] { return !editor.isVisible(); }));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_FALSE(editor.result_target());
}

TEST_F(TrajectoryEditorTest, AnExistingTargetOpensOnACopyOfItsTrajectoryWithoutAsking) {
    Target target = target_with(4, three_legs());
    target.use_spline = false;
    TrajectoryEditorWindow& editor = open_existing(target);
    // Gives a question that is still pending in the event loop the chance to turn up before the
    // next line claims there was none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(editor.waypoints(), three_legs());
    EXPECT_FALSE(editor.spline_checkbox()->isChecked());
    EXPECT_EQ(time_text(), QStringLiteral("0.0s / 70.0s"));
    // The preview opens on the shortest range that holds the whole path, with a tenth to spare.
    const double reach_nm = path_reach_nm(three_legs(), false) * 1.1;
    const auto ranges = editor.preview_display()->range_choices();
    // Takes the first choice that is long enough, which is the shortest one provided the choices
    // are in ascending order.
    const auto holding = std::find_if(ranges.begin(), ranges.end(), [&](double range) { return range >= reach_nm; });
    ASSERT_NE(holding, ranges.end());
    EXPECT_EQ(editor.preview_display()->selected_range_nm(), *holding);
    // Keeps the check above from being met by a needlessly long range. The start is at 20 nm, and
    // 40 s at 500 ft/s plus 30 s at 400 ft/s add 32000 ft, about 5.3 nm, at the very most: 25.3
    // nm, or 27.8 nm with the tenth.
    EXPECT_LT(*holding, 100.0);
}

TEST_F(TrajectoryEditorTest, WaypointListShowsPositionKindAndParameters) {
    open_existing(target_with(1, three_legs()));
    TrajectoryWaypointTable& table = *window->waypoint_table();
    const char* const headings[] = {"#", "Maneuver", "Parameters"};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(table.headerItem()->text(column).toStdString(), headings[column]);
    }
    EXPECT_EQ(table.columnWidth(TrajectoryWaypointTable::NUMBER_COLUMN), 30);
    // 120 px, or what "Dynamic Maneuver" needs in a larger font.
    EXPECT_GE(table.columnWidth(TrajectoryWaypointTable::MANEUVER_COLUMN), 120);
    EXPECT_GE(table.columnWidth(TrajectoryWaypointTable::MANEUVER_COLUMN),
              table.fontMetrics().horizontalAdvance(QStringLiteral("Dynamic Maneuver")));
    // The first two columns have widths of their own; the parameters take the room that is left,
    // so they grow with the window.
    EXPECT_EQ(table.header()->sectionResizeMode(TrajectoryWaypointTable::PARAMETERS_COLUMN), QHeaderView::Stretch);

    // The list numbers from 1 and shows speed in knots although the waypoint holds ft/s: 500 ft/s
    // times 0.5925 is 296.2 kn. The turn shows its load, its side as a letter and its time, but
    // not its speed.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "Fly to Point", "R:20.0 NM, Az:10.0°, Alt:10000 ft"},
        {"2", "Fly for Duration", "Vel:296.2 kn, Hdg:90.0°, T:40.0s"},
        {"3", "Dynamic Maneuver", "Lat G:2.0 R, T:30.0s"},
    };
    ASSERT_EQ(table.topLevelItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(row_text(row, column).toStdString(),
                      rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
        }
    }
    // The mask drops the vertical bits, which may be set as well, so that just the horizontal
    // alignment is compared.
    EXPECT_EQ(Qt::Alignment(table.topLevelItem(0)->textAlignment(0)) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(TrajectoryEditorTest, AddStartsFromTheEndOfThePathAndSelectsTheNewRow) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    const Waypoint added = straight(15.0, 300.0, 270.0);
    answers = {added};
    click(editor.add_button());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].is_first_waypoint);
    EXPECT_FALSE(requests[0].waypoint_to_edit);
    // The second argument is the number of waypoints flown; 3 of 3 means the end of the whole
    // path, where the new leg begins.
    EXPECT_EQ(requests[0].previous_waypoint_end_pos_ft, leg_end_position_ft(three_legs(), 3));
    ASSERT_EQ(editor.waypoints().size(), 4u);
    EXPECT_EQ(editor.waypoints().back(), added);
    EXPECT_EQ(editor.waypoint_table()->selected_row(), 3);
    EXPECT_EQ(editor.waypoint_table()->currentItem(), editor.waypoint_table()->topLevelItem(3));
    // 70 s plus the 15 s of the added leg.
    EXPECT_EQ(time_text(), QStringLiteral("0.0s / 85.0s"));

    // The one queued reply was used by the first Add, so this question finds the queue empty.
    click(editor.add_button());  // cancelled: nothing changes
    EXPECT_EQ(editor.waypoints().size(), 4u);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(TrajectoryEditorTest, EditOpensTheSelectedWaypointWithTheEndOfTheLegsBeforeIt) {
    struct Case {
        int row;
        bool first;
        Waypoint changed;
    };
    // Row 0 is the initial position, with nothing before it; row 2 has two waypoints before it.
    // Together they cover both forms of request.
    const std::vector<Case> cases = {
        {0, true, fly_to(30.0, -20.0, 9000.0)},
        {2, false, turn(45.0, 3.0, TurnDirection::LEFT)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.row);
        // The fixture outlives the loop's editors, so without this the second case would count the
        // request of the first.
        requests.clear();
        TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
        select_row(item.row);
        answers = {item.changed};
        click(editor.edit_button());
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].is_first_waypoint, item.first);
        EXPECT_EQ(requests[0].waypoint_to_edit, three_legs()[static_cast<std::size_t>(item.row)]);
        // The row index is also the number of waypoints before it: row 2 passes 2 and expects the
        // end of the straight leg, not the end of the turn being edited.
        EXPECT_EQ(requests[0].previous_waypoint_end_pos_ft,
                  leg_end_position_ft(three_legs(), static_cast<std::size_t>(item.row)));
        EXPECT_EQ(editor.waypoints()[static_cast<std::size_t>(item.row)], item.changed);
        EXPECT_EQ(editor.waypoints().size(), 3u);
        EXPECT_EQ(editor.waypoint_table()->selected_row(), item.row);
        EXPECT_EQ(row_text(item.row, 2).toStdString(), waypoint_parameter_summary(item.changed));

        // The row is still selected after the first edit, so this click asks again; with no reply
        // left it must keep the changed waypoint and not go back to the original.
        click(editor.edit_button());  // cancelled: nothing changes
        EXPECT_EQ(editor.waypoints()[static_cast<std::size_t>(item.row)], item.changed);
    }
}

TEST_F(TrajectoryEditorTest, EditAndRemoveRefuseWhatTheyCannotDo) {
    struct Case {
        const char* name;
        std::optional<int> selected;
        bool remove;
        std::string kind;
        std::string title;
        std::string text;
        std::size_t waypoints_left;
    };
    // An empty kind marks the case that succeeds. It has to stay last, because the check after the
    // loop reads the time from the window this case leaves open.
    const std::vector<Case> cases = {
        {"edit without selection", std::nullopt, false, "warn", "No Selection", "Please select a waypoint to edit.", 3},
        {"remove without selection", std::nullopt, true, "warn", "No Selection", "Please select a waypoint to remove.",
         3},
        {"remove the initial position", 0, true, "error", "Action Denied",
         "Cannot remove the initial position waypoint.", 3},
        {"remove the third row", 2, true, "", "", "", 2},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        requests.clear();
        dialogs->shown.clear();
        TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
        // Where no row is given, the freshly opened list must have no selection of its own, or the
        // refusal would not appear.
        if (item.selected) select_row(*item.selected);
        click(item.remove ? editor.remove_button() : editor.edit_button());
        // Neither a refusal nor a removal may open the waypoint editor.
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(editor.waypoints().size(), item.waypoints_left);
        EXPECT_EQ(editor.waypoint_table()->topLevelItemCount(), static_cast<int>(item.waypoints_left));
        if (item.kind.empty()) {
            EXPECT_TRUE(dialogs->shown.empty());
            continue;
        }
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, item.kind);
        EXPECT_EQ(dialogs->shown[0].title, item.title);
        EXPECT_EQ(dialogs->shown[0].text, item.text);
    }
    // Removing redraws the preview: the two legs left last 40 s.
    EXPECT_EQ(time_text(), QStringLiteral("0.0s / 40.0s"));
}

TEST_F(TrajectoryEditorTest, SplineNeedsFourWaypointsWhenSwitchedOn) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    // `auto` without a reference makes a copy, so this keeps the old path even when the scene is
    // redrawn later.
    const auto unsmoothed = editor.preview_display()->scene().trajectory_preview().path;
    QTest::mouseClick(editor.spline_checkbox(), Qt::LeftButton);
    // The click ticks the box and the refusal has to untick it again, so that the box and the
    // drawn path agree.
    EXPECT_FALSE(editor.spline_checkbox()->isChecked());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Spline Not Available");
    EXPECT_EQ(dialogs->shown[0].text, "Spline mode requires at least 4 waypoints.");
    EXPECT_EQ(editor.preview_display()->scene().trajectory_preview().path, unsmoothed);

    // The fourth waypoint brings the list to exactly the minimum that the message names.
    answers = {straight(20.0, 500.0, 0.0)};
    click(editor.add_button());
    const auto four_legs_unsmoothed = editor.preview_display()->scene().trajectory_preview().path;
    QTest::mouseClick(editor.spline_checkbox(), Qt::LeftButton);
    EXPECT_TRUE(editor.spline_checkbox()->isChecked());
    // Still the one message from the first try: the second click was accepted in silence.
    EXPECT_EQ(dialogs->shown.size(), 1u);
    // Draws the same waypoints smoothed in a scene of its own, as an independent reference for the
    // editor's preview.
    PpiScene smoothed;
    smoothed.draw_trajectory_preview(editor.waypoints(), true);
    EXPECT_EQ(editor.preview_display()->scene().trajectory_preview().path, smoothed.trajectory_preview().path);
    // Guards the check before it: if smoothing left these waypoints as they were, equal paths
    // would say nothing about the spline being on.
    EXPECT_NE(smoothed.trajectory_preview().path, four_legs_unsmoothed);

    // Removing a waypoint later does not switch it off.
    select_row(3);
    click(editor.remove_button());
    EXPECT_TRUE(editor.spline_checkbox()->isChecked());
    // OK accepts three waypoints with the spline still ticked; the minimum of four is applied when
    // the box is switched on, not here.
    click(editor.ok_button());
    ASSERT_TRUE(editor.result_target());
    EXPECT_TRUE(editor.result_target()->use_spline);
}

TEST_F(TrajectoryEditorTest, OkBuildsTheTargetWithTheTypesValuesAndTheModelsFlags) {
    struct Case {
        const char* name;
        std::optional<std::string> stored_type;
        std::optional<QString> chosen_type;
        std::string type;
        double rcs;
        double amplitude;
    };
    // Radar cross section and amplitude follow the type name: the stored type if there is one,
    // else the first in the library, else what the operator picks. A name the library does not
    // know is kept, with both values 0.
    const std::vector<Case> cases = {
        {"no type: the library's first", std::nullopt, std::nullopt, "B-747", 100.0, 500.0},
        {"type chosen", "B-747", QStringLiteral("F-16"), "F-16", 5.0, 100.0},
        {"type kept", "Generic Missile", std::nullopt, "Generic Missile", 0.5, 50.0},
        {"type the library no longer has", "Zeppelin", std::nullopt, "Zeppelin", 0.0, 0.0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Target stored = target_with(9, three_legs());
        stored.target_type_name = item.stored_type;
        // The stored flags and the 77.0 differ from what each case expects, so a value merely
        // carried over from the old target would show up as a failure.
        stored.traceable = false;
        stored.active = false;
        stored.rcs = 77.0;
        TrajectoryEditorWindow& editor = open_existing(stored, {1, 2});
        EXPECT_FALSE(editor.target_type_combobox()->isEditable());
        if (item.chosen_type) editor.target_type_combobox()->setCurrentText(*item.chosen_type);
        EXPECT_EQ(editor.target_type_combobox()->currentText().toStdString(), item.type);
        click(editor.ok_button());
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        ASSERT_TRUE(editor.result_target());
        // Refers to the target inside the editor, so it holds until the next case opens another
        // window.
        const Target& result = *editor.result_target();
        EXPECT_EQ(result.target_id, 9);
        EXPECT_EQ(result.trajectory, three_legs());
        EXPECT_EQ(result.target_type_name, item.type);
        EXPECT_EQ(result.rcs, item.rcs);
        EXPECT_EQ(result.amplitude, item.amplitude);
        EXPECT_TRUE(result.traceable);
        EXPECT_TRUE(result.active);
        EXPECT_FALSE(result.restart);
    }
    // Showing and accepting the unknown "Zeppelin" must not have added it to the shared library.
    EXPECT_EQ(library->get_target_type_names(), (std::vector<std::string>{"B-747", "F-16", "Generic Missile"}));
}

TEST_F(TrajectoryEditorTest, OkAndPlayRefuseATrajectoryOrIdTheyCannotUse) {
    struct Case {
        const char* name;
        std::function<TrajectoryEditorWindow&()> opening;
        bool ok;
        std::string kind;
        std::string title;
        std::string text;
    };
    // Starts with a straight leg, which has no position to begin from; the fly to point comes
    // second, so the refusal is about order and not about a missing kind.
    const Target straight_first = target_with(3, {straight(10.0, 400.0, 0.0), fly_to(10.0, 0.0, 1000.0)});
    const std::string no_id_text =
        "Every target ID from 0 to 32 is taken in this scenario, so this target has none and its flight cannot be "
        "played.\nRemove a target from the scenario to free an ID.";
    // The same two faults are tried with OK and with Play, since each button has its own wording
    // and kind of message.
    const std::vector<Case> cases = {
        {"OK, first waypoint not a fly to point",
         [&]() -> TrajectoryEditorWindow& { return open_existing(straight_first); }, true, "error",
         "Invalid Trajectory", "The first waypoint must be 'Fly to Point'."},
        {"Play, first waypoint not a fly to point",
         [&]() -> TrajectoryEditorWindow& { return open_existing(straight_first); }, false, "info",
         "Incomplete Trajectory", "First waypoint must be 'Fly to Point'."},
        {"OK without a free id", [&]() -> TrajectoryEditorWindow& { return open_new(ids_from(0, 32)); }, true, "error",
         "Validation Error", "Target ID must be between 0 and 32."},
        {"Play without a free id", [&]() -> TrajectoryEditorWindow& { return open_new(ids_from(0, 32)); }, false,
         "warn", "No Free Target ID", no_id_text},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        dialogs->shown.clear();
        // Must come before panel() and player() are used below, because both read the window that
        // this call creates.
        TrajectoryEditorWindow& editor = item.opening();
        click(item.ok ? editor.ok_button() : panel().play_button());
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, item.kind);
        EXPECT_EQ(dialogs->shown[0].title, item.title);
        EXPECT_EQ(dialogs->shown[0].text, item.text);
        EXPECT_TRUE(editor.isVisible());
        EXPECT_FALSE(editor.result_target());
        // A refusal has to come before anything is started: no engine may be left behind, and the
        // editor stays open for the operator to correct the list.
        EXPECT_FALSE(player().has_engine());
        EXPECT_EQ(player().state(), PreviewState::NOT_RUNNING);
    }
}

TEST_F(TrajectoryEditorTest, ControlsFollowThePreviewState) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    struct Expected {
        const char* state;
        bool play;
        QString play_text;
        bool pause;
        bool stop;
        bool speed;
        bool editing;
        QAbstractItemView::SelectionMode selection;
    };
    // Compares the whole set of controls at once, so a state that forgets to switch one back is
    // caught, whichever button led to it.
    const auto check = [&](const Expected& expected) {
        SCOPED_TRACE(expected.state);
        EXPECT_EQ(panel().play_button()->isEnabled(), expected.play);
        EXPECT_EQ(panel().play_button()->text(), expected.play_text);
        EXPECT_EQ(panel().pause_button()->isEnabled(), expected.pause);
        EXPECT_EQ(panel().stop_button()->isEnabled(), expected.stop);
        EXPECT_EQ(panel().speed_combobox()->isEnabled(), expected.speed);
        EXPECT_FALSE(panel().speed_combobox()->isEditable());
        for (QWidget* control :
             std::initializer_list<QWidget*>{editor.target_type_combobox(), editor.spline_checkbox(),
                                             editor.add_button(), editor.edit_button(), editor.remove_button()}) {
            EXPECT_EQ(control->isEnabled(), expected.editing);
        }
        EXPECT_EQ(editor.waypoint_table()->selectionMode(), expected.selection);
    };
    // Used before the first Play and again after Stop, so stopping must restore each of these
    // controls. The speed can be changed here but not during a flight, not even a paused one.
    const Expected idle{"not running", true, QStringLiteral("▶ Play"),          false, false,
                        true,          true, QAbstractItemView::SingleSelection};
    check(idle);
    // Gives Play a selection to clear; without it the check for no selected row would hold anyway.
    select_row(1);
    play();
    check({"running", false, QStringLiteral("▶ Play"), true, true, false, false, QAbstractItemView::NoSelection});
    EXPECT_FALSE(editor.waypoint_table()->selected_row());
    click(panel().pause_button());
    check({"paused", true, QStringLiteral("▶ Resume"), false, true, false, false, QAbstractItemView::NoSelection});
    play();
    check({"resumed", false, QStringLiteral("▶ Play"), true, true, false, false, QAbstractItemView::NoSelection});
    click(panel().stop_button());
    check(idle);
}

TEST_F(TrajectoryEditorTest, PauseKeepsTheEngineAndResumeGoesOnFromWhereItPaused) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    panel().speed_combobox()->setFocus();
    QTest::keyClick(panel().speed_combobox(), Qt::Key_Down);
    // The second step down reaches 4x. The keys go through the combo box as an operator's would,
    // so the link from the box to the player is tested along with the speed itself.
    QTest::keyClick(panel().speed_combobox(), Qt::Key_Down);
    EXPECT_EQ(panel().speed_combobox()->currentText(), QStringLiteral("4x"));
    EXPECT_EQ(player().speed_factor(), 4.0);
    play();
    ASSERT_TRUE(player().has_engine());
    // The speed is set before the flight, so the new engine has to take it over from the player
    // when it is created.
    EXPECT_EQ(player().engine()->time_multiplier(), 4.0);
    // The first picture comes after a second of wall-clock time, four seconds into the flight.
    ASSERT_TRUE(wait_until_processing_events([&] { return panel().progress() > 0.0; }));

    click(panel().pause_button());
    // Kept to compare addresses after the resume: the same engine means the same flight.
    const SimulationEngine* paused_engine = player().engine();
    ASSERT_NE(paused_engine, nullptr);
    EXPECT_TRUE(paused_engine->is_paused());
    // Paused and running are separate states of the engine: a pause holds the flight without
    // ending it, which is why it can go on.
    EXPECT_TRUE(paused_engine->is_running());
    const double paused_at_s = flown_s();

    play();  // "▶ Resume"
    EXPECT_EQ(player().engine(), paused_engine) << "resuming must not start a new flight";
    EXPECT_FALSE(paused_engine->is_paused());
    // Not an exact match, because the engine may already have moved on since the resume. A flight
    // begun anew at 0 would fall short of the paused time.
    EXPECT_GE(flown_s(), paused_at_s);
    ASSERT_TRUE(wait_until_processing_events([&] { return flown_s() > paused_at_s + 1.0; }));
    EXPECT_EQ(player().state(), PreviewState::RUNNING);
    // The test works through the fixture's window; the cast keeps the compiler from warning about
    // the unused reference.
    static_cast<void>(editor);
}

TEST_F(TrajectoryEditorTest, StopDropsTheEngineAndRedrawsTheStaticPreview) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    play();
    // Waits until the flight has put a target on the display, so that the empty list after Stop
    // shows it was removed and not that it had yet to appear.
    ASSERT_TRUE(wait_until_processing_events([&] { return !drawn_targets().targets.empty(); }));
    click(panel().stop_button());
    EXPECT_FALSE(player().has_engine());
    EXPECT_EQ(player().state(), PreviewState::NOT_RUNNING);
    EXPECT_EQ(panel().progress(), 0.0);
    EXPECT_EQ(time_text(), QStringLiteral("0.0s / 70.0s"));
    EXPECT_FALSE(editor.preview_display()->scene().trajectory_preview().empty());
    EXPECT_TRUE(drawn_targets().targets.empty());

    // A new Play is a new flight from the start.
    play();
    // flown_s() goes through the engine pointer, so there must be an engine before it is called.
    ASSERT_TRUE(player().has_engine());
    // Half of the 70 s. The bound is loose because the engine may run on between the click and
    // this line.
    EXPECT_LT(flown_s(), 35.0);
}

TEST_F(TrajectoryEditorTest, TheEndOfTheFlightShowsTheFullProgressTheTotalTwiceAndWhereItEnded) {
    // 0 + 12 + 8 = 20 s, the total expected below; at 20x this is over in about a second.
    const std::vector<Waypoint> short_flight = {initial_point(), straight(12.0, 500.0, 45.0),
                                                turn(8.0, 3.0, TurnDirection::LEFT)};
    open_existing(target_with(2, short_flight));
    panel().speed_combobox()->setFocus();
    QTest::keyClick(panel().speed_combobox(), Qt::Key_End);  // 20x: a second of wall-clock time
    EXPECT_EQ(player().speed_factor(), 20.0);
    play();
    // Nobody presses Stop here: the player has to leave the running state by itself when the path
    // ends.
    ASSERT_TRUE(wait_until_processing_events([&] { return player().state() == PreviewState::NOT_RUNNING; }));
    EXPECT_FALSE(player().has_engine());
    EXPECT_EQ(panel().progress(), 1.0);
    EXPECT_EQ(time_text(), QStringLiteral("20.0s / 20.0s"));
    // Unlike after Stop, the target stays on the display although the engine is gone, now drawn as
    // inactive.
    ASSERT_EQ(drawn_targets().targets.size(), 1u);
    const PpiTargetItem& ended = drawn_targets().targets[0];
    EXPECT_FALSE(ended.active);
    // The end worked out from the model alone. It catches a flight that stops a step early or
    // late, since the tolerance is a billionth of a nautical mile.
    const PolarPoint path_end = expected_position(short_flight, false, 20.0);
    EXPECT_NEAR(ended.position.range_nm, path_end.range_nm, 1e-9);
    EXPECT_NEAR(ended.position.angle_rad, path_end.angle_rad, 1e-9);
    EXPECT_EQ(window->preview_display()->scene().finished_trajectory_markers().size(), 1u);
}

TEST_F(TrajectoryEditorTest, ReleasingTheSliderMovesTheFlightThere) {
    open_existing(target_with(1, three_legs()));
    play();
    // Paused so that the flight does not move the slider between the click and the readings below.
    click(panel().pause_button());
    testing::click_slider_at(*panel().slider(), 0.5);
    // The click may land a little beside the middle, so the real fraction is read back and the
    // exact checks build on it. A fraction of 0.5 would give 35.0 s of 70.
    const double fraction = panel().progress();
    EXPECT_NEAR(fraction, 0.5, 0.05);
    const double sought_s = fraction * 70.0;
    EXPECT_EQ(time_text(), QStringLiteral("%1s / 70.0s").arg(sought_s, 0, 'f', 1));
    // The engine's clock is checked without waiting: the seek takes effect on release, while the
    // picture follows later.
    EXPECT_DOUBLE_EQ(flown_s(), sought_s);
    // The engine posts the moved target; the next poll draws it, paused as it is.
    const PolarPoint there = expected_position(three_legs(), false, sought_s);
    // Waits for the range to match rather than for any target at all, since one drawn before the
    // seek may still be on the display.
    ASSERT_TRUE(wait_until_processing_events([&] {
        return !drawn_targets().targets.empty() &&
               std::abs(drawn_targets().targets[0].position.range_nm - there.range_nm) < 1e-9;
    }));
    EXPECT_NEAR(drawn_targets().targets[0].position.angle_rad, there.angle_rad, 1e-9);
    EXPECT_EQ(player().state(), PreviewState::PAUSED);

    // Without a flight the slider cannot be moved.
    click(panel().stop_button());
    EXPECT_FALSE(panel().slider()->isEnabled());
}

TEST_F(TrajectoryEditorTest, ADoubleClickWhilePlayingEditsTheRowAndTheChangeStopsThePreview) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    play();
    bool running_while_open = false;
    // Records the state from within the question, because by the time the double click returns the
    // accepted change has already stopped the flight.
    while_waypoint_editor_open = [&] { running_while_open = player().state() == PreviewState::RUNNING; };
    const Waypoint faster = straight(40.0, 700.0, 90.0);
    answers = {faster};
    TrajectoryWaypointTable& table = *editor.waypoint_table();
    double_click_row(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].waypoint_to_edit, three_legs()[1]);
    EXPECT_TRUE(running_while_open);
    EXPECT_EQ(editor.waypoints()[1], faster);
    // It is the accepted change that stops the preview, not the opening of the editor, as the
    // hook's result shows: the path being flown is no longer the one in the list.
    EXPECT_EQ(player().state(), PreviewState::NOT_RUNNING);
    EXPECT_FALSE(player().has_engine());
    EXPECT_EQ(panel().progress(), 0.0);
    // Playing switches selection off, so the edited row has to be selected after the stop has
    // switched it on again.
    EXPECT_EQ(table.selected_row(), 1);

    // A cancelled edit during a flight leaves it flying.
    play();
    click(panel().pause_button());
    // No reply is left, so this edit is cancelled. The request is still counted, which brings the
    // total to two.
    double_click_row(2);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(player().state(), PreviewState::PAUSED);

    // Below the rows there is nothing to edit.
    const QRect last_row = table.visualItemRect(table.topLevelItem(2));
    // Five pixels above the lower edge of the viewport, in line with the rows.
    const QPoint below(last_row.center().x(), table.viewport()->height() - 5);
    // Makes sure the point really lies under the last row; in a lower window the clicks would hit
    // a row and test something else.
    ASSERT_GT(below.y(), last_row.bottom());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(TrajectoryEditorTest, WhateverClosesTheEditorEndsItsFlight) {
    struct Case {
        const char* name;
        std::function<void(TrajectoryEditorWindow&)> leave;
        bool accepted;
    };
    // Covers the buttons, the keys and the window's own close. Return is sent to the waypoint list
    // and not to a button, so it must reach the default button, OK, from there.
    const std::vector<Case> cases = {
        {"Cancel", [&](auto& w) { click(w.cancel_button()); }, false},
        {"Escape", [](auto& w) { QTest::keyClick(&w, Qt::Key_Escape); }, false},
        {"window closed", [](auto& w) { w.close(); }, false},
        {"OK", [&](auto& w) { click(w.ok_button()); }, true},
        {"Enter", [](auto& w) { QTest::keyClick(w.waypoint_table(), Qt::Key_Return); }, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
        play();
        // Without a running engine at this point, its absence after leaving would prove nothing.
        ASSERT_TRUE(player().has_engine());
        item.leave(editor);
        EXPECT_FALSE(editor.isVisible());
        // The window is hidden but still owned by the fixture, so the player can be asked; the
        // flight must end on closing and not wait for the destructor.
        EXPECT_FALSE(player().has_engine());
        EXPECT_EQ(player().state(), PreviewState::NOT_RUNNING);
        EXPECT_EQ(editor.result_target().has_value(), item.accepted);
    }
}

TEST_F(TrajectoryEditorTest, KeyboardReachesEveryAction) {
    TrajectoryEditorWindow& editor = open_existing(target_with(1, three_legs()));
    // Qt reports a focus widget for the active window alone, and a window shown in a test does not
    // become active by itself in each environment.
    QApplication::setActiveWindow(&editor);
    EXPECT_EQ(QApplication::focusWidget(), editor.target_type_combobox());
    EXPECT_TRUE(editor.ok_button()->isDefault());

    // Tab goes from the type to the list, then to the buttons under it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor.waypoint_table());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor.add_button());

    select_row(2);
    answers = {turn(10.0, 1.0, TurnDirection::LEFT)};
    // F2 edits the selected row as the Edit button does. The row stays selected afterwards, so
    // Delete then removes that same row and leaves two.
    QTest::keyClick(editor.waypoint_table(), Qt::Key_F2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].waypoint_to_edit, three_legs()[2]);
    QTest::keyClick(editor.waypoint_table(), Qt::Key_Delete);
    EXPECT_EQ(editor.waypoints().size(), 2u);
    select_row(0);
    // The key goes through the same refusal as the Remove button: the initial position stays and
    // one message is shown.
    QTest::keyClick(editor.waypoint_table(), Qt::Key_Delete);
    EXPECT_EQ(editor.waypoints().size(), 2u);
    EXPECT_EQ(dialogs->titles(), std::vector<std::string>{"Action Denied"});

    // Play from the keyboard: the focus moves on to Pause and back, and Enter stays "OK".
    panel().play_button()->setFocus();
    // Space presses the focused button. Play is disabled once the flight runs, so the focus has to
    // go to Pause or the next key would have no useful target.
    QTest::keyClick(panel().play_button(), Qt::Key_Space);
    EXPECT_EQ(player().state(), PreviewState::RUNNING);
    EXPECT_EQ(QApplication::focusWidget(), panel().pause_button());
    QTest::keyClick(panel().pause_button(), Qt::Key_Space);
    EXPECT_EQ(player().state(), PreviewState::PAUSED);
    EXPECT_EQ(QApplication::focusWidget(), panel().play_button());
    // The focus is on the button that now reads Resume, yet Return must press OK. This also
    // accepts while a flight is paused, and the result holds the two waypoints left by the Delete
    // above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    ASSERT_TRUE(editor.result_target());
    EXPECT_EQ(editor.result_target()->trajectory.size(), 2u);
}

TEST_F(TrajectoryEditorTest, ScreenshotWithThePreviewHalfPlayed) {
    // The legs last 60 + 40 + 60 = 160 s, so the middle of the slider is near 80 s, at about the
    // middle of the turn.
    const std::vector<Waypoint> patrol = {initial_point(), straight(60.0, 600.0, 135.0),
                                          turn(40.0, 2.0, TurnDirection::LEFT), straight(60.0, 600.0, 300.0)};
    TrajectoryEditorWindow& editor = open_existing(target_with(6, patrol), {1, 2, 3}, "Screenshot Scenario");
    editor.target_type_combobox()->setCurrentText(QStringLiteral("F-16"));
    play();
    click(panel().pause_button());
    testing::click_slider_at(*panel().slider(), 0.5);
    // Uses the fraction the slider really reached, as the click may not hit the exact middle.
    const double sought_s = panel().progress() * player().total_s();
    const PolarPoint there = expected_position(patrol, false, sought_s);
    // The picture is taken only once the target is drawn at the sought place; taken earlier, it
    // could show the slider moved and the target still at its old position.
    ASSERT_TRUE(wait_until_processing_events([&] {
        return !drawn_targets().targets.empty() &&
               std::abs(drawn_targets().targets[0].position.range_nm - there.range_nm) < 1e-9;
    }));
    // Lets repaints that are still queued finish before the window is saved.
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(editor, "trajectory_editor_preview_half_played.png"));
}

}  // namespace
}  // namespace rts
