// The target list's "Add" and "Edit Trajectory..." through the main window, with the real editors
// driven as the operator drives them: the new or edited target lands in the list and in
// "scenarios.json", and the path the core computes from the stored file ends where the editor's
// preview ended.

#include "gui/main_window/main_view.hpp"

#include "core/model/models.hpp"
#include "core/model/turn_conversion.hpp"
#include "gui/editors/dynamic_maneuver_panel.hpp"
#include "gui/editors/fly_for_duration_panel.hpp"
#include "gui/editors/fly_to_point_panel.hpp"
#include "gui/editors/number_field.hpp"
#include "gui/editors/trajectory_editor_window.hpp"
#include "gui/editors/trajectory_preview_panel.hpp"
#include "gui/editors/trajectory_preview_player.hpp"
#include "gui/editors/trajectory_waypoint_table.hpp"
#include "gui/editors/waypoint_editor_window.hpp"
#include "gui/main_window/target_list_frame.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "support/modal_script.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/shown_main_view.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "support/widget_input.hpp"
#include "utils/target_type_manager.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ModalScript;
using testing::type_into;

// Narrows the window a script step receives to the type it expects. Another type gives null, so
// the match functions use it as a test, while the actions dereference the result directly because
// their match function has already accepted that window.
template <typename Window>
Window* as(QWidget& widget) {
    // Casting the pointer is what gives null on a mismatch; a cast of the reference would throw
    // std::bad_cast instead.
    return dynamic_cast<Window*>(&widget);
}

// The dialogs for the initial position, a new waypoint and an edited waypoint share one window
// class, so only the title tells which of them is on top.
bool is_waypoint_editor(QWidget& top, const char* title) {
    return as<WaypointEditorWindow>(top) != nullptr && top.windowTitle() == QString::fromUtf8(title);
}

// The trajectory editor on top, holding `count` waypoints.
bool is_trajectory_editor_with(QWidget& top, std::size_t count) {
    auto* editor = as<TrajectoryEditorWindow>(top);
    // The count marks the script's place: the same editor comes back on top after each waypoint
    // dialog, holding 1, then 2, then 3 waypoints, so a step waits until the previous dialog's
    // result has arrived.
    return editor != nullptr && editor->waypoints().size() == count;
}

// Ids come out in list order, so comparing them with a plain vector checks the order and the
// number of targets as well as the values.
std::vector<int> listed_ids(const TargetListFrame& list) {
    std::vector<int> ids;
    for (const Target& target : list.get_targets()) ids.push_back(target.target_id);
    return ids;
}

// Starts each test with a shown main view on the scenario "Alpha", which holds one target with id
// 0, in a temporary settings folder. The tests work the widgets and then judge both the live list
// and the file as read back from disk.
class MainViewTrajectoryEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        const Json first = testing::stored_straight_flight({.target_id = 0, .range_nm = 30.0, .azimuth_deg = 40.0});
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the view is created. Json::array keeps the single target inside an array, where
        // bare braces could be taken for the target itself.
        std::ofstream(temp / "scenarios.json")
            << Json{{"Alpha", Json{{"name", "Alpha"}, {"targets", Json::array({first})}}}}.dump(4);
        view = testing::shown_main_view(temp.path(), dialogs);
        // A fatal failure here makes the test body be skipped, but TearDown still runs.
        ASSERT_EQ(view->current_scenario_name(), "Alpha");
    }

    void TearDown() override {
        // The pointer is null if SetUp threw before the view was created. The view is closed and
        // destroyed here, while the temporary folder and the dialogs still exist.
        if (view) view->close();
        view.reset();
    }

    // Parses the file anew on every call, so the result is what is on disk at that moment. A
    // broken file or an absent "Alpha" throws, which fails the test.
    Json stored_alpha() const {
        std::ifstream in(temp / "scenarios.json");
        return Json::parse(in).at("Alpha");
    }

    // The stored target with this id, read back as the core reads scenarios.
    std::shared_ptr<Target> stored_target(int id) const {
        std::ostringstream skipped;
        const Scenario scenario = Scenario::from_dict(stored_alpha(), skipped);
        // An empty text means the reader had nothing to report as left out, so a later null target
        // cannot be blamed on a silently dropped entry.
        EXPECT_EQ(skipped.str(), "");
        // Shared ownership lets the target outlive the local scenario it is taken from.
        return scenario.get_target(id);
    }

    testing::TempDir temp;
    // Shared with the view, so a test can read afterwards which message dialogs the view raised.
    std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
    std::unique_ptr<MainView> view;
};

TEST_F(MainViewTrajectoryEditorTest, AddedTargetIsListedStoredAndFliesTheStoredPathToWhereThePreviewEnded) {
    // Filled by the script's last step through a reference capture, so it has to be declared
    // before the script. It stays empty unless exactly one target was drawn.
    std::optional<PpiTargetItem> preview_end;
    QString preview_time;
    ModalScript script({
        {"initial position", [](QWidget& top) { return is_waypoint_editor(top, "Set Initial Position"); },
         [](QWidget& top) {
             // Speeds are typed in knots but stored in feet per second, which is why the checks
             // below multiply 350 and 420 by KNOTS_TO_FPS.
             FlyToPointPanel& panel = *as<WaypointEditorWindow>(top)->fly_to_point_panel();
             type_into(*panel.range_field(), QStringLiteral("15"));
             type_into(*panel.azimuth_field(), QStringLiteral("-20"));
             type_into(*panel.altitude_field(), QStringLiteral("12000"));
             type_into(*panel.initial_velocity_field(), QStringLiteral("350"));
             type_into(*panel.initial_heading_field(), QStringLiteral("200"));
             as<WaypointEditorWindow>(top)->ok_button()->click();
         }},
        {"add the straight leg", [](QWidget& top) { return is_trajectory_editor_with(top, 1); },
         [](QWidget& top) { ModalScript::click_later(as<TrajectoryEditorWindow>(top)->add_button()); }},
        {"straight leg", [](QWidget& top) { return is_waypoint_editor(top, "Add Waypoint"); },
         [](QWidget& top) {
             auto& editor = *as<WaypointEditorWindow>(top);
             // A failed assertion in a step leaves only this lambda, not the test, so the dialog
             // would stay open with nothing typed.
             ASSERT_EQ(editor.selected_kind(), ManeuverType::FLY_FOR_DURATION);
             FlyForDurationPanel& panel = *editor.fly_for_duration_panel();
             type_into(*panel.duration_field(), QStringLiteral("30"));
             type_into(*panel.velocity_field(), QStringLiteral("420"));
             type_into(*panel.heading_field(), QStringLiteral("60"));
             type_into(*panel.altitude_field(), QStringLiteral("12000"));
             editor.ok_button()->click();
         }},
        {"add the turn", [](QWidget& top) { return is_trajectory_editor_with(top, 2); },
         [](QWidget& top) { ModalScript::click_later(as<TrajectoryEditorWindow>(top)->add_button()); }},
        {"turn", [](QWidget& top) { return is_waypoint_editor(top, "Add Waypoint"); },
         [](QWidget& top) {
             auto& editor = *as<WaypointEditorWindow>(top);
             editor.maneuver_type_combobox()->setFocus();
             // One key press moves from the kind the dialog opens with to the dynamic maneuver;
             // the maneuver type read back from the file confirms that the selection took effect.
             QTest::keyClick(editor.maneuver_type_combobox(), Qt::Key_Down);
             DynamicManeuverPanel& panel = *editor.dynamic_maneuver_panel();
             type_into(*panel.duration_field(), QStringLiteral("25"));
             type_into(*panel.speed_field(), QStringLiteral("420"));
             // The turn-rate mode is chosen before its value is typed. The file keeps a lateral
             // acceleration instead of the rate, as the checks below show.
             panel.by_turn_rate_button()->click();
             type_into(*panel.turn_rate_field(), QStringLiteral("3"));
             panel.direction_combobox()->setCurrentText(QStringLiteral("Left"));
             editor.ok_button()->click();
         }},
        {"play at 20x", [](QWidget& top) { return is_trajectory_editor_with(top, 3); },
         [](QWidget& top) {
             TrajectoryPreviewPanel& preview = *as<TrajectoryEditorWindow>(top)->preview_panel();
             preview.speed_combobox()->setFocus();
             // End jumps to the last speed in the list. At 20x the 55 s flight needs roughly 2.75
             // s of real time, which keeps the wait for its end short.
             QTest::keyClick(preview.speed_combobox(), Qt::Key_End);
             preview.play_button()->click();
         }},
        {"flight ended",
         [](QWidget& top) {
             auto* editor = as<TrajectoryEditorWindow>(top);
             // The state alone does not say how far the flight got, so the progress must also have
             // reached exactly 1.0 before the end position is read.
             return editor != nullptr && editor->preview_player().state() == PreviewState::NOT_RUNNING &&
                    editor->preview_panel()->progress() == 1.0;
         },
         [&](QWidget& top) {
             auto& editor = *as<TrajectoryEditorWindow>(top);
             const auto& drawn = editor.preview_display()->scene().items(PpiCategory::SIMULATED).targets;
             // The item is copied out of the scene before OK closes the editor that owns the
             // display.
             if (drawn.size() == 1) preview_end = drawn.front();
             preview_time = editor.preview_panel()->time_label()->text();
             editor.ok_button()->click();
         }},
    });
    // The script must be running before the click: the click opens the modal editors and returns
    // only once they are closed, so a later start would leave nobody to operate them. That is also
    // why finished() can be checked right after it.
    script.start();
    QTest::mouseClick(view->target_list()->add_button(), Qt::LeftButton);
    ASSERT_TRUE(script.finished()) << "stuck at: " << script.failed_step();
    // The message is built only when the expectation fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().title << ": " << dialogs->shown.front().text;

    // In the list, with the lowest free id.
    EXPECT_EQ(listed_ids(*view->target_list()), (std::vector<int>{0, 1}));
    ASSERT_EQ(view->target_list()->tree()->topLevelItemCount(), 2);
    EXPECT_EQ(view->target_list()->tree()->topLevelItem(1)->text(TargetListFrame::RANGE_COLUMN),
              QStringLiteral("15.00"));

    // In the file, as entered.
    const std::shared_ptr<Target> stored = stored_target(1);
    ASSERT_NE(stored, nullptr);
    // Fatal, because the checks below index all three waypoints.
    ASSERT_EQ(stored->trajectory.size(), 3u);
    const Waypoint& start = stored->trajectory[0];
    EXPECT_EQ(start.maneuver_type, ManeuverType::FLY_TO_POINT);
    EXPECT_EQ(start.target_range_nm, 15.0);
    EXPECT_EQ(start.target_azimuth_deg, -20.0);
    // The factor is applied in floating point, hence the comparison with a small tolerance, while
    // range and azimuth are stored as typed and must match exactly.
    EXPECT_DOUBLE_EQ(*start.target_velocity_fps, 350.0 * KNOTS_TO_FPS);
    const Waypoint& leg = stored->trajectory[1];
    EXPECT_EQ(leg.maneuver_type, ManeuverType::FLY_FOR_DURATION);
    EXPECT_DOUBLE_EQ(*leg.target_velocity_fps, 420.0 * KNOTS_TO_FPS);
    EXPECT_EQ(leg.target_heading_deg, 60.0);
    const Waypoint& turn = stored->trajectory[2];
    EXPECT_EQ(turn.maneuver_type, ManeuverType::DYNAMIC_MANEUVER);
    // A turn rate of 3 at 420 knots has to arrive as the lateral acceleration that the core's own
    // conversion gives for that pair.
    EXPECT_EQ(turn.lateral_acceleration_g, lateral_g_from_turn_rate(3.0, 420.0));
    EXPECT_EQ(turn.turn_direction, TurnDirection::LEFT);
    // The editor read the library of the settings folder, which starts with the built-in types.
    const TargetTypeManager library(temp.path());
    const auto names = library.get_target_type_names();
    ASSERT_FALSE(names.empty());
    // No step touches the target type, so the new target must carry the first name in the library
    // together with that type's radar cross section.
    EXPECT_EQ(stored->target_type_name, names.front());
    EXPECT_EQ(stored->rcs, target_type_rcs(*library.get_target_type(names.front())));
    // The other target is still there, untouched.
    ASSERT_NE(stored_target(0), nullptr);

    // The preview ended where the stored path ends, after the whole flight.
    EXPECT_EQ(preview_time, QStringLiteral("55.0s / 55.0s"));
    ASSERT_TRUE(preview_end);
    // Once its flight is over the target is drawn as inactive, yet it remains in the scene at its
    // final position.
    EXPECT_FALSE(preview_end->active);
    const PathVertex& path_end = stored->_path.back();
    // The initial point takes no time, so the duration is the 30 s leg plus the 25 s turn.
    EXPECT_NEAR(stored->_total_duration_s, 55.0, 1e-9);
    // The path holds x and y in feet while the display works in range and angle, so the last
    // vertex is converted before comparing. The tiny tolerance leaves room for rounding only, not
    // for a different path calculation.
    EXPECT_NEAR(preview_end->position.range_nm, range_nm_of(path_end.x_ft, path_end.y_ft), 1e-9);
    EXPECT_NEAR(preview_end->position.angle_rad, radians(azimuth_deg_of(path_end.x_ft, path_end.y_ft)), 1e-9);
}

TEST_F(MainViewTrajectoryEditorTest, EditTrajectoryOpensTheSelectedTargetAndStoresOnlyAConfirmedChange) {
    QTreeWidget& tree = *view->target_list()->tree();
    // The position is in viewport coordinates, so the clicks below go to the viewport and not to
    // the tree itself.
    const QPoint row = tree.visualItemRect(tree.topLevelItem(0)).center();
    // Key order is preserved by this JSON type, so comparing the dumps also notices reordered
    // keys.
    const std::string before = stored_alpha().dump();

    // Cancelled: nothing changes, nothing is written.
    QString title;
    // A list shows a step that never ran as empty, where a plain int would need some made-up
    // starting id.
    std::vector<int> shown_ids;
    ModalScript cancelled({
        {"cancel the editor", [](QWidget& top) { return as<TrajectoryEditorWindow>(top) != nullptr; },
         [&](QWidget& top) {
             auto& editor = *as<TrajectoryEditorWindow>(top);
             title = editor.windowTitle();
             shown_ids.push_back(editor.target_id());
             editor.cancel_button()->click();
         }},
    });
    cancelled.start();
    // This click selects the row and the double click then opens the editor. The selection is
    // still needed further down, where the edit button is pressed without choosing a row again.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(cancelled.finished()) << "stuck at: " << cancelled.failed_step();
    EXPECT_EQ(title, QStringLiteral("Trajectory Editor - Alpha"));
    EXPECT_EQ(shown_ids, std::vector<int>{0});
    EXPECT_EQ(stored_alpha().dump(), before);

    // Confirmed: the straight leg made longer is stored at once.
    ModalScript changed({
        {"edit the straight leg", [](QWidget& top) { return is_trajectory_editor_with(top, 2); },
         [](QWidget& top) {
             auto& editor = *as<TrajectoryEditorWindow>(top);
             TrajectoryWaypointTable& table = *editor.waypoint_table();
             // Row 0 is the starting point, so row 1 is the straight leg; it has to be selected
             // before the edit button is used.
             QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                               table.visualItemRect(table.topLevelItem(1)).center());
             // The click is deferred so that this step can return first. Clicked directly, the
             // button would open the next modal dialog from inside the running step.
             ModalScript::click_later(editor.edit_button());
         }},
        {"longer leg", [](QWidget& top) { return is_waypoint_editor(top, "Edit Waypoint"); },
         [](QWidget& top) {
             auto& editor = *as<WaypointEditorWindow>(top);
             type_into(*editor.fly_for_duration_panel()->duration_field(), QStringLiteral("90"));
             editor.ok_button()->click();
         }},
        {"confirm",
         [](QWidget& top) {
             auto* editor = as<TrajectoryEditorWindow>(top);
             // The editor holds two waypoints both before and after the edit, so only the new
             // duration shows that the change has arrived. The size is tested first to keep the
             // index within range.
             return editor != nullptr && editor->waypoints().size() == 2 && editor->waypoints()[1].duration_s == 90.0;
         },
         [](QWidget& top) { as<TrajectoryEditorWindow>(top)->ok_button()->click(); }},
    });
    changed.start();
    QTest::mouseClick(view->target_list()->edit_button(), Qt::LeftButton);
    ASSERT_TRUE(changed.finished()) << "stuck at: " << changed.failed_step();
    EXPECT_TRUE(dialogs->shown.empty());
    const std::shared_ptr<Target> stored = stored_target(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->trajectory[1].duration_s, 90.0);
    EXPECT_EQ(listed_ids(*view->target_list()), std::vector<int>{0});
    // The live list must hold the new duration too; the file alone would not show a list left with
    // the old trajectory.
    EXPECT_EQ(view->target_list()->get_targets()[0].trajectory[1].duration_s, 90.0);
}

}  // namespace
}  // namespace rts
