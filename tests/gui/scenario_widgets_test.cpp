/*
 * Drives the scenario selector and the target list as a user would, with simulated clicks and
 * keys, and checks what each passes on. Scenario actions go out through command callbacks that the
 * fixture records; target changes go out as the whole new list, of which the fixture keeps the
 * ids. Prompts and warnings go to scripted dialogs that answer from preset values and log what was
 * shown. Both fixtures build their frame last, because its callbacks write into the other members.
 * Logs add up within a test, so loops clear them before each row.
 */
#include "gui/main_window/scenario_controls_frame.hpp"
#include "gui/main_window/target_list_frame.hpp"
#include "gui/support/dialog_provider.hpp"

#include "core/model/units.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/waypoints.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::ScriptedDialogs;

// Goes through Qt's own event delivery, so a disabled button ignores it. Handlers connected
// directly have finished when this returns, and the logs can be read at once.
void click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// ---------------------------------------------------------------------------------------------
// Scenario controls

struct Call {
    // Tells which callback ran; the label is given to `recorder` when the frame is built.
    std::string command;
    std::string name;
    // Lets a test compare the whole log with one expected vector, which checks number, order and
    // arguments together.
    bool operator==(const Call&) const = default;
};

// A shown selector frame whose commands all end in `calls`, so a test sees which command ran and
// with which name, without any scenario storage behind it.
class ScenarioControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        frame.show();
        QCoreApplication::processEvents();
    }

    // Builds one callback that logs under a fixed label. It captures the fixture and the bare
    // label pointer, so the label must outlive the callback, as the string literals used here do.
    std::function<void(const std::string&)> recorder(const char* command) {
        return [this, command](const std::string& name) { calls.push_back({command, name}); };
    }

    // Declared ahead of `frame`: members are built in order and destroyed in reverse, so the log
    // exists for as long as the frame can call into it.
    std::vector<Call> calls;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    ScenarioControlsFrame frame{
        ScenarioCommands{recorder("load"), recorder("save"), recorder("save_as"), recorder("delete"), recorder("new")},
        nullptr, dialogs};
};

// Filling or setting the selector from code must stay silent; only a choice by the user may load a
// scenario.
TEST_F(ScenarioControlsTest, FillingTheSelectorPicksTheGivenNameOrTheFirstAndLoadsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> scenarios;
        std::optional<std::string> select;
        std::string selected;
    };
    // The row with bravo before alpha shows that the fallback is the first entry as given, not the
    // first by alphabet.
    const std::vector<Case> cases = {
        {"given name present", {"alpha", "bravo", "charlie"}, "charlie", "charlie"},
        {"given name absent", {"alpha", "bravo"}, "zulu", "alpha"},
        {"no name given", {"bravo", "alpha"}, std::nullopt, "bravo"},
        {"empty list with a name", {}, "alpha", ""},
        {"empty list", {}, std::nullopt, ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The same frame serves all rows, so each call must replace the former entries: after
        // three names, a list of two must leave a count of two.
        frame.update_scenario_list(item.scenarios, item.select);
        // With nothing to select, the current scenario reads as an empty string.
        EXPECT_EQ(frame.current_scenario(), item.selected);
        ASSERT_EQ(frame.scenario_combobox()->count(), static_cast<int>(item.scenarios.size()));
        for (std::size_t i = 0; i < item.scenarios.size(); ++i) {
            EXPECT_EQ(frame.scenario_combobox()->itemText(static_cast<int>(i)).toStdString(), item.scenarios[i]);
        }
    }
    frame.set_current_scenario("alpha");
    EXPECT_EQ(frame.current_scenario(), "");  // the list is empty now
    frame.update_scenario_list({"alpha", "bravo"});
    frame.set_current_scenario("bravo");
    EXPECT_EQ(frame.current_scenario(), "bravo");
    // Checked once at the end, so it covers each fill and both `set_current_scenario` calls above.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ScenarioControlsTest, ChoosingAnEntryLoadsIt) {
    frame.update_scenario_list({"alpha", "bravo"}, "alpha");
    frame.scenario_combobox()->setFocus();
    // On a closed combo box the Down key moves to the next entry and counts as a user's choice,
    // unlike a change made from code.
    QTest::keyClick(frame.scenario_combobox(), Qt::Key_Down);
    // Exactly one entry: neither the fill that selected alpha nor taking the focus loaded
    // anything.
    EXPECT_EQ(calls, (std::vector<Call>{{"load", "bravo"}}));
}

TEST_F(ScenarioControlsTest, NamePromptsPassOnlyANonBlankAnswer) {
    struct Case {
        const char* name;
        QPushButton* button;
        const char* title;
        const char* command;
        // Empty means that the prompt was cancelled; an empty or blank string means that it was
        // confirmed without a usable name.
        std::optional<QString> answer;
        // The name the command must receive, with outer blanks removed and inner ones kept: "
        // Patrol 2 " becomes "Patrol 2". Empty when no command may run.
        std::optional<std::string> passed;
    };
    const std::vector<Case> cases = {
        {"new", frame.new_button(), "New Scenario", "new", QStringLiteral("Patrol"), "Patrol"},
        {"new, blanks around", frame.new_button(), "New Scenario", "new", QStringLiteral("  Patrol 2 "), "Patrol 2"},
        {"new, empty", frame.new_button(), "New Scenario", "new", QString(), std::nullopt},
        {"new, cancelled", frame.new_button(), "New Scenario", "new", std::nullopt, std::nullopt},
        {"save as", frame.save_as_button(), "Save Scenario As", "save_as", QStringLiteral("Copy"), "Copy"},
        {"save as, blanks only", frame.save_as_button(), "Save Scenario As", "save_as", QStringLiteral("   "),
         std::nullopt},
        {"save as, cancelled", frame.save_as_button(), "Save Scenario As", "save_as", std::nullopt, std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        calls.clear();
        dialogs->shown.clear();
        // One answer for the one prompt expected, replacing anything left from the row before.
        dialogs->text_answers = {item.answer};
        click(item.button);
        // Holds for blank answers too: they are dropped silently, with no second prompt and no
        // warning.
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, "ask");
        EXPECT_EQ(dialogs->shown[0].title, item.title);
        EXPECT_EQ(dialogs->shown[0].text, "Enter a name for the new scenario:");
        if (item.passed) {
            EXPECT_EQ(calls, (std::vector<Call>{{item.command, *item.passed}}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(ScenarioControlsTest, SaveAndDeleteWithoutSelectionWarnAndDoNothing) {
    // An empty list is the way to have no selection, since any filled list selects an entry.
    frame.update_scenario_list({});
    click(frame.save_button());
    click(frame.delete_button());
    // Both clicks are made first, so the log holds the save warning at index 0 and the delete
    // warning at index 1.
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].kind, "warn");
    EXPECT_EQ(dialogs->shown[0].title, "No Scenario Selected");
    EXPECT_EQ(dialogs->shown[0].text, "Please select a scenario to save.");
    EXPECT_EQ(dialogs->shown[1].kind, "warn");
    EXPECT_EQ(dialogs->shown[1].title, "No Scenario Selected");
    EXPECT_EQ(dialogs->shown[1].text, "Please select a scenario to delete.");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ScenarioControlsTest, SaveUsesTheSelectedName) {
    frame.update_scenario_list({"alpha", "bravo"}, "bravo");
    click(frame.save_button());
    EXPECT_EQ(calls, (std::vector<Call>{{"save", "bravo"}}));
    // Saving under the selected name asks for no confirmation, unlike deleting.
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ScenarioControlsTest, DeleteAsksFirstAndDeletesOnlyOnYes) {
    frame.update_scenario_list({"alpha", "bravo"}, "bravo");
    // The refusal comes first. The frame only sends the command and leaves its list alone, so
    // bravo is still selected for the second pass.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        calls.clear();
        dialogs->shown.clear();
        dialogs->confirm_answer = yes;
        click(frame.delete_button());
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, "confirm");
        EXPECT_EQ(dialogs->shown[0].title, "Confirm Delete");
        EXPECT_EQ(dialogs->shown[0].text, "Are you sure you want to delete the scenario 'bravo'?");
        const std::vector<Call> expected = yes ? std::vector<Call>{{"delete", "bravo"}} : std::vector<Call>{};
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(ScenarioControlsTest, DisablingForALiveRunCoversSelectorAndButtons) {
    QWidget* const widgets[] = {frame.scenario_combobox(), frame.new_button(), frame.save_button(),
                                frame.save_as_button(), frame.delete_button()};
    // Disabled first, because the widgets start out enabled and a first pass with true would prove
    // nothing. The second pass shows that the change can be undone.
    for (const bool enabled : {false, true}) {
        frame.set_controls_enabled(enabled);
        for (QWidget* widget : widgets) EXPECT_EQ(widget->isEnabled(), enabled);
    }
    // Without free typing the selector can only hold a name from the list.
    EXPECT_FALSE(frame.scenario_combobox()->isEditable());
}

// ---------------------------------------------------------------------------------------------
// Target list

Target target_at(int id, double range_nm, double azimuth_deg = 0.0) {
    // The first waypoint sets where the target starts, so its current range equals `range_nm` at
    // once. The tests below use that range to tell an edited target from the original.
    return Target(id, {testing::fly_to(range_nm, azimuth_deg, 10000.0), testing::straight(60.0, 300.0, 90.0)});
}

// Keeps the order of the list, which the tests rely on to tell working order from row order.
std::vector<int> ids_of(const std::vector<Target>& targets) {
    std::vector<int> ids;
    for (const Target& target : targets) ids.push_back(target.target_id);
    return ids;
}

// A shown target list with its change callback recorded. The editor is left out at first, since
// its absence is itself a tested state; tests that need one install it.
class TargetListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // Wide enough for the columns, whose widths add up to 500, and tall enough to leave free
        // space below a single row for the double click test.
        frame.resize(560, 320);
        frame.show();
        QCoreApplication::processEvents();
    }

    // The editor answers from `editor_answers`; each request is kept.
    void install_editor() {
        frame.set_trajectory_editor([this](const TrajectoryEditRequest& request) -> std::optional<Target> {
            // Keeps copies of the ids only, so the log stays valid after the request is gone.
            requests.push_back({request.existing_ids, request.target_to_edit
                                                          ? std::optional<int>(request.target_to_edit->target_id)
                                                          : std::nullopt});
            // An empty queue acts like a cancelled editor, so a test that queues nothing tests
            // cancelling.
            if (editor_answers.empty()) return std::nullopt;
            std::optional<Target> answer = editor_answers.front();
            editor_answers.pop_front();
            return answer;
        });
    }

    // Reads the ids back from the displayed text, top to bottom, and so checks what the user sees
    // rather than the list behind it.
    std::vector<int> row_ids() const {
        std::vector<int> ids;
        for (int row = 0; row < frame.tree()->topLevelItemCount(); ++row) {
            ids.push_back(frame.tree()->topLevelItem(row)->text(TargetListFrame::ID_COLUMN).toInt());
        }
        return ids;
    }

    // Selects with a real click and not through the tree's interface, so a tree that takes no
    // input stays unselected. The live run test depends on this.
    void select_row_of(int id) {
        for (int row = 0; row < frame.tree()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = frame.tree()->topLevelItem(row);
            if (item->text(TargetListFrame::ID_COLUMN).toInt() == id) {
                // Item views take mouse input on their viewport, and `visualItemRect` is given in
                // the viewport's coordinates.
                QTest::mouseClick(frame.tree()->viewport(), Qt::LeftButton, {},
                                  frame.tree()->visualItemRect(item).center());
                return;
            }
        }
        // Ends only this helper; the calling test is marked as failed but runs on.
        FAIL() << "no row for target " << id;
    }

    struct Request {
        std::vector<int> existing_ids;
        // Empty when the editor was opened to add a target.
        std::optional<int> target_to_edit;
    };

    std::vector<std::vector<int>> reported;  // ids of each list the callback received
    std::vector<Request> requests;
    std::deque<std::optional<Target>> editor_answers;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // Stays the last member: its callback writes to `reported`, and its constructor takes
    // `dialogs`, so both must exist before it.
    TargetListFrame frame{nullptr, [this](const std::vector<Target>& targets) { reported.push_back(ids_of(targets)); },
                          dialogs};
};

TEST_F(TargetListTest, RowsShowTheColumnsFormatted) {
    // Built without waypoints; the current values are set directly so that each one tests a
    // rounding.
    Target target(7);
    target.current_range_nm = 12.3456;
    target.current_azimuth_deg = -45.678;
    // Stored in feet per second but shown in knots, so the column has to convert back to 250.00.
    target.current_velocity_fps = 250.0 * KNOTS_TO_FPS;
    target.current_heading_deg = -0.001;  // rounds to zero: no "-0.00"
    target.current_altitude_ft = 4999.6;
    frame.update_target_list({target});

    const char* const headings[] = {"ID", "Range (NM)", "Azimuth (°)", "Velocity (kn)", "Heading (°)", "Altitude (ft)"};
    const int widths[] = {40, 100, 80, 100, 80, 100};
    const char* const texts[] = {"7", "12.35", "-45.68", "250.00", "0.00", "5000"};
    ASSERT_EQ(frame.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* row = frame.tree()->topLevelItem(0);
    for (int column = 0; column < 6; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(frame.tree()->headerItem()->text(column).toStdString(), headings[column]);
        EXPECT_EQ(frame.tree()->columnWidth(column), widths[column]);
        EXPECT_EQ(row->text(column).toStdString(), texts[column]);
        const Qt::Alignment expected = column == 0 ? Qt::AlignHCenter : Qt::AlignRight;
        // The mask removes the vertical bits, which this test leaves open.
        EXPECT_EQ(Qt::Alignment(row->textAlignment(column)) & Qt::AlignHorizontal_Mask, expected);
    }
}

TEST_F(TargetListTest, RowsFollowIdOrderWhileTheWorkingListKeepsItsOrder) {
    frame.update_target_list({target_at(5, 10.0), target_at(2, 20.0), target_at(9, 30.0)});
    EXPECT_EQ(row_ids(), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{5, 2, 9}));
    // The range has to move with its id: target 2 came second in the list with 20 but is shown in
    // the first row.
    EXPECT_EQ(frame.tree()->topLevelItem(0)->text(TargetListFrame::RANGE_COLUMN), QStringLiteral("20.00"));
    EXPECT_TRUE(reported.empty());  // filling from the main window is not a change to report
}

TEST_F(TargetListTest, RedrawKeepsTheSelectedTargetSelectedWhereverItsRowMoves) {
    frame.update_target_list({target_at(4, 10.0), target_at(8, 20.0)});
    select_row_of(8);
    ASSERT_EQ(frame.selected_target_id(), 8);
    // Target 8 goes from the second row to the fourth. A selection kept by row number would end on
    // target 4.
    frame.update_target_list({target_at(8, 20.0), target_at(4, 10.0), target_at(1, 5.0), target_at(6, 5.0)});
    EXPECT_EQ(row_ids(), (std::vector<int>{1, 4, 6, 8}));
    EXPECT_EQ(frame.selected_target_id(), 8);
    EXPECT_EQ(frame.tree()->selectedItems().size(), 1);

    frame.update_target_list({target_at(4, 10.0)});  // the selected target is gone
    EXPECT_EQ(frame.selected_target_id(), std::nullopt);
}

TEST_F(TargetListTest, RemoveDropsTheSelectedTargetAndReportsOrWarnsWithoutSelection) {
    frame.update_target_list({target_at(3, 10.0), target_at(1, 20.0), target_at(2, 30.0)});
    // Nothing has been selected yet, so this click must only warn and leave the list as it was.
    click(frame.remove_button());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "warn");
    EXPECT_EQ(dialogs->shown[0].title, "No Selection");
    EXPECT_EQ(dialogs->shown[0].text, "Please select a target to remove.");
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{3, 1, 2}));

    select_row_of(1);
    click(frame.remove_button());
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{3, 2}));
    EXPECT_EQ(row_ids(), (std::vector<int>{2, 3}));
    // One report for the one removal, holding the full remaining list in working order, not in row
    // order.
    EXPECT_EQ(reported, (std::vector<std::vector<int>>{{3, 2}}));
}

TEST_F(TargetListTest, AddAndEditNeedTheEditorAndEverythingIsOffDuringALiveRun) {
    EXPECT_FALSE(frame.add_button()->isEnabled());
    EXPECT_FALSE(frame.edit_button()->isEnabled());
    // Removing needs no editor, so this button works from the start.
    EXPECT_TRUE(frame.remove_button()->isEnabled());

    install_editor();
    EXPECT_TRUE(frame.add_button()->isEnabled());
    EXPECT_TRUE(frame.edit_button()->isEnabled());

    frame.update_target_list({target_at(1, 10.0)});
    frame.set_editing_enabled(false);
    for (QPushButton* button : {frame.add_button(), frame.remove_button(), frame.edit_button()}) {
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
    // The row is still there and is clicked, but the tree must not take the selection during a
    // live run.
    select_row_of(1);
    EXPECT_EQ(frame.selected_target_id(), std::nullopt);

    frame.set_editing_enabled(true);
    for (QPushButton* button : {frame.add_button(), frame.remove_button(), frame.edit_button()}) {
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    }
    // The same click now selects, so the empty selection before came from the disabled state and
    // not from a missed row.
    select_row_of(1);
    EXPECT_EQ(frame.selected_target_id(), 1);
}

TEST_F(TargetListTest, AddedTargetsAreListedByIdAndReportedInTheOrderAdded) {
    install_editor();
    // The higher id comes first, so row order and order of adding differ.
    editor_answers = {target_at(5, 10.0), target_at(2, 20.0)};
    click(frame.add_button());
    click(frame.add_button());
    EXPECT_EQ(row_ids(), (std::vector<int>{2, 5}));
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{5, 2}));
    EXPECT_EQ(reported, (std::vector<std::vector<int>>{{5}, {5, 2}}));
    ASSERT_EQ(requests.size(), 2u);
    // The second request already names 5, so the editor can tell which ids are taken.
    EXPECT_EQ(requests[1].existing_ids, (std::vector<int>{5}));
    EXPECT_EQ(requests[1].target_to_edit, std::nullopt);
}

TEST_F(TargetListTest, EditReplacesTheTargetInPlace) {
    install_editor();
    frame.update_target_list({target_at(3, 10.0), target_at(1, 20.0), target_at(2, 30.0)});
    select_row_of(1);
    // The answer carries a new id, so the frame has to put it where target 1 was; looking for id 7
    // in the list would find nothing.
    editor_answers = {target_at(7, 40.0)};
    click(frame.edit_button());
    ASSERT_EQ(requests.size(), 1u);
    // The edited target's own id is left out, so keeping it does not count as a clash.
    EXPECT_EQ(requests[0].existing_ids, (std::vector<int>{3, 2}));
    EXPECT_EQ(requests[0].target_to_edit, 1);
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{3, 7, 2}));
    EXPECT_DOUBLE_EQ(frame.get_targets()[1].current_range_nm, 40.0);
    EXPECT_EQ(row_ids(), (std::vector<int>{2, 3, 7}));
    EXPECT_EQ(reported, (std::vector<std::vector<int>>{{3, 7, 2}}));
}

TEST_F(TargetListTest, AListReplacedWhileTheEditorIsOpenTakesTheEditOnlyWhereTheTargetStillIs) {
    // The editor is modal: while it is open the list may be replaced from elsewhere.
    std::vector<Target> replacement;
    // Captures `replacement` by reference, so each edit below uses the list assigned just before
    // it.
    frame.set_trajectory_editor([&](const TrajectoryEditRequest& request) -> std::optional<Target> {
        // Read before the list is replaced, so the answer does not depend on the request's target
        // afterwards.
        const int edited_id = request.target_to_edit->target_id;
        frame.update_target_list(replacement);
        return target_at(edited_id, 55.0);
    });
    frame.update_target_list({target_at(3, 10.0), target_at(1, 20.0)});

    replacement = {target_at(4, 5.0), target_at(1, 20.0), target_at(3, 10.0)};  // moved, not gone
    select_row_of(1);
    click(frame.edit_button());
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{4, 1, 3}));
    // Target 1 is still listed, so it takes the edit and goes from 20 to 55, while target 3 keeps
    // its 10.
    EXPECT_DOUBLE_EQ(frame.get_targets()[1].current_range_nm, 55.0);
    EXPECT_DOUBLE_EQ(frame.get_targets()[2].current_range_nm, 10.0);

    replacement = {target_at(4, 5.0)};  // gone
    select_row_of(3);
    // Drops what the first edit reported, so the check at the end covers the second one alone.
    reported.clear();
    click(frame.edit_button());
    // With target 3 gone, the answer is discarded: it is neither added at the end nor put in place
    // of target 4.
    EXPECT_EQ(ids_of(frame.get_targets()), std::vector<int>{4});
    EXPECT_TRUE(reported.empty());
}

TEST_F(TargetListTest, CancelledEditorLeavesTheListAndReportsNothing) {
    install_editor();
    frame.update_target_list({target_at(3, 10.0), target_at(1, 20.0)});
    // Needed for the edit click, which would otherwise warn and never open the editor.
    select_row_of(3);
    click(frame.add_button());
    click(frame.edit_button());
    // Both clicks did open the editor, so the unchanged list comes from cancelling.
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(ids_of(frame.get_targets()), (std::vector<int>{3, 1}));
    EXPECT_DOUBLE_EQ(frame.get_targets()[0].current_range_nm, 10.0);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(TargetListTest, EditButtonWithoutSelectionWarnsButADoubleClickOnEmptySpaceDoesNothing) {
    install_editor();
    frame.update_target_list({target_at(1, 10.0)});

    click(frame.edit_button());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "No Selection");
    EXPECT_EQ(dialogs->shown[0].text, "Please select a target to edit.");

    const QRect row_rect = frame.tree()->visualItemRect(frame.tree()->topLevelItem(0));
    const QPoint below_rows(row_rect.center().x(), frame.tree()->viewport()->height() - 5);
    // Makes sure that the point lies below the only row; otherwise the double click would hit the
    // target and test something else.
    ASSERT_GT(below_rows.y(), row_rect.bottom());
    QTest::mouseDClick(frame.tree()->viewport(), Qt::LeftButton, {}, below_rows);
    EXPECT_TRUE(requests.empty());
    // Still the one warning from the button: a double click on empty space is not taken as a
    // failed edit.
    EXPECT_EQ(dialogs->shown.size(), 1u);

    // Selects the row first, as the first press of a user's double click does.
    QTest::mouseClick(frame.tree()->viewport(), Qt::LeftButton, {}, row_rect.center());
    QTest::mouseDClick(frame.tree()->viewport(), Qt::LeftButton, {}, row_rect.center());
    // One request in all: the single click opens nothing by itself, and the double click opens the
    // editor once.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target_to_edit, 1);
}

TEST_F(TargetListTest, Screenshot) {
    // Built without commands, which is enough here because filling the selector calls none.
    ScenarioControlsFrame controls{ScenarioCommands{}};
    controls.update_scenario_list({"Two inbound", "Crossing"}, "Two inbound");
    controls.resize(560, controls.sizeHint().height());
    controls.show();
    frame.update_target_list({target_at(1, 25.0, 30.0), target_at(2, 40.0, -60.0), target_at(12, 8.5, 179.0)});
    select_row_of(2);
    // Lets the new rows, the selection and the second frame settle before the pictures are taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(controls, "scenario_controls_frame.png"));
    EXPECT_TRUE(testing::save_screenshot(frame, "target_list_frame.png"));
}

}  // namespace
}  // namespace rts
