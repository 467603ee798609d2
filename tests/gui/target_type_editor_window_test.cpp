// The target type editor over a library file in a temporary folder: the list, New, Delete and
// "Save Changes" with their refusals, what reaches the file, the number fields and the keyboard.

#include "gui/editors/target_type_editor_window.hpp"

#include "gui/support/arrow_bounded_spin_box.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "utils/target_type_manager.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::read_file;
using testing::ScriptedDialogs;
using testing::TempDir;
using testing::write_file;

// Each test works in a temporary folder of its own, so no library carries over to the next one.
// The window is created by open() and not by the fixture, which lets a test put its own
// target_types.json in place first.
class TargetTypeEditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    TargetTypeEditorWindow& open() {
        window = std::make_unique<TargetTypeEditorWindow>(nullptr, folder.path(), dialogs);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    std::filesystem::path file() const { return folder / "target_types.json"; }
    // Parses the file anew on each call, so it shows what reached the disk and not what the window
    // holds in memory. The ordered JSON type keeps the members in file order.
    Json stored() const { return Json::parse(read_file(file())); }

    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        QTreeWidget& list = *window->type_list();
        for (int row = 0; row < list.topLevelItemCount(); ++row)
            names.push_back(list.topLevelItem(row)->text(0).toStdString());
        return names;
    }

    // The rows highlighted in the list, as opposed to selected_name(), the window's own idea of
    // the selection. The New and Delete tests check both, since the two could drift apart.
    std::vector<std::string> selected_rows() const {
        std::vector<std::string> names;
        for (QTreeWidgetItem* row : window->type_list()->selectedItems()) names.push_back(row->text(0).toStdString());
        return names;
    }

    // Clicks the middle of the row as a user would. An item view receives its mouse events on the
    // viewport, and visualItemRect() is in viewport coordinates, so the click goes there. A failed
    // ASSERT leaves this helper but not the test that called it.
    void select(const std::string& name) {
        const auto rows = window->type_list()->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << name;
        QTest::mouseClick(window->type_list()->viewport(), Qt::LeftButton, {},
                          window->type_list()->visualItemRect(rows.front()).center());
    }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Compares the texts as displayed, so the number of decimals counts: two for the RCS, one for
    // the amplitude.
    void expect_details(const char* name, const char* rcs, const char* amplitude, const char* notes) {
        EXPECT_EQ(window->name_field()->text().toStdString(), name);
        EXPECT_EQ(window->rcs_field()->text().toStdString(), rcs);
        EXPECT_EQ(window->amplitude_field()->text().toStdString(), amplitude);
        EXPECT_EQ(window->notes_field()->text().toStdString(), notes);
    }

    // Expects exactly one dialog since the last clearing and then clears the list itself, so calls
    // can follow one another, one for each user action.
    void expect_only_shown(const char* kind, const char* title, const std::string& text) {
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, kind);
        EXPECT_EQ(dialogs->shown[0].title, title);
        EXPECT_EQ(dialogs->shown[0].text, text);
        dialogs->shown.clear();
    }

    TempDir folder;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // Filled by open(); the helpers that read the window may be called only after that.
    std::unique_ptr<TargetTypeEditorWindow> window;
};

TEST_F(TargetTypeEditorWindowTest, ListsTheLibraryOfItsFolderSortedWithNothingSelected) {
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Target Type Editor"));
    EXPECT_EQ(window->size(), QSize(600, 400));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    // The library did not exist: the defaults were written into the folder given.
    EXPECT_EQ(window->library().path(), file());
    EXPECT_TRUE(stored().contains("F-16"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"B-747", "F-16", "Generic Missile"}));
    EXPECT_FALSE(window->selected_name());
    // Without a selection the fields fall back to these empty values, the same ones that a record
    // lacking its members shows.
    expect_details("", "0.00", "0.0", "");

    select("F-16");
    EXPECT_EQ(window->selected_name(), "F-16");
    expect_details("F-16", "5.00", "100.0", "Fighter jet");
    EXPECT_TRUE(window->name_field()->isReadOnly());
    EXPECT_TRUE(testing::save_screenshot(*window, "target_type_editor.png"));
}

TEST_F(TargetTypeEditorWindowTest, ARecordWithoutItsMembersShowsTheirEmptyValues) {
    // "Half" covers two things at once: the amplitude is missing, and the notes are a number and
    // not a text. A member of the wrong type is treated like a missing one, so the notes stay
    // empty and do not read "7".
    write_file(file(), R"({"Bare": {}, "Half": {"rcs": 2.5, "notes": 7}})");
    open();
    select("Bare");
    expect_details("Bare", "0.00", "0.0", "");
    select("Half");
    expect_details("Half", "2.50", "0.0", "");
}

TEST_F(TargetTypeEditorWindowTest, NewAddsTheTypeAtItsSortedPlaceSelectedWithItsStartingValues) {
    open();
    // Has to be queued before the click, because the question is asked and answered while the
    // click is being handled.
    dialogs->text_answers = {QStringLiteral("Drone")};
    click(window->new_button());

    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].title, "New Target Type");
    EXPECT_EQ(dialogs->shown[0].text, "Enter a name for the new target type:");
    // "Drone" lands between "B-747" and "F-16", not at the end.
    EXPECT_EQ(listed(), (std::vector<std::string>{"B-747", "Drone", "F-16", "Generic Missile"}));
    EXPECT_EQ(selected_rows(), (std::vector<std::string>{"Drone"}));
    EXPECT_EQ(window->selected_name(), "Drone");
    expect_details("Drone", "1.00", "100.0", "");
    // The new type is in the file at once, without a click on "Save Changes".
    EXPECT_EQ(stored()["Drone"], (Json{{"rcs", 1.0}, {"amplitude", 100.0}, {"notes", ""}}));
}

TEST_F(TargetTypeEditorWindowTest, NewEndsWithoutChangeWhenCancelledEmptyOrTaken) {
    open();
    // Kept as raw text, so that even a rewrite with the same data in another layout would be
    // noticed.
    const std::string before = read_file(file());
    struct Case {
        const char* name;
        std::optional<QString> answer;
        std::vector<std::string> titles;
        std::string error;
    };
    // Cancelling gives no answer at all, while the empty case confirms an empty text; both end
    // silently. Blanks around a name are removed before it is judged, so "   " counts as empty and
    // " F-16 " as taken.
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, {"New Target Type"}, ""},
        {"empty", QString(), {"New Target Type"}, ""},
        {"blanks", QStringLiteral("   "), {"New Target Type"}, ""},
        {"taken", QStringLiteral("F-16"), {"New Target Type", "Error"}, "A target type named 'F-16' already exists."},
        {"taken, with blanks around",
         QStringLiteral(" F-16 "),
         {"New Target Type", "Error"},
         "A target type named 'F-16' already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->shown.clear();
        dialogs->text_answers = {c.answer};
        click(window->new_button());
        EXPECT_EQ(dialogs->titles(), c.titles);
        if (!c.error.empty()) {
            // The error follows the question for the name, so it is the last dialog shown.
            EXPECT_EQ(dialogs->shown.back().text, c.error);
        }
        EXPECT_EQ(listed(), (std::vector<std::string>{"B-747", "F-16", "Generic Missile"}));
        EXPECT_EQ(read_file(file()), before);
    }
}

// Follows the selection through its stages: none, kept after a refused confirmation, and gone
// after an accepted one.
TEST_F(TargetTypeEditorWindowTest, DeleteAsksFirstAndLeavesNothingSelectedSoSaveWarnsAgain) {
    open();
    click(window->save_button());
    expect_only_shown("warn", "No Selection", "Please select a target type to save.");
    click(window->delete_button());
    expect_only_shown("warn", "No Selection", "Please select a target type to delete.");

    select("B-747");
    dialogs->confirm_answer = false;
    click(window->delete_button());
    expect_only_shown("confirm", "Confirm Delete", "Are you sure you want to delete 'B-747'?");
    EXPECT_TRUE(stored().contains("B-747"));
    // Answering "no" must leave the selection alone as well as the file.
    EXPECT_EQ(window->selected_name(), "B-747");

    dialogs->confirm_answer = true;
    click(window->delete_button());
    expect_only_shown("confirm", "Confirm Delete", "Are you sure you want to delete 'B-747'?");
    EXPECT_FALSE(stored().contains("B-747"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"F-16", "Generic Missile"}));
    EXPECT_FALSE(window->selected_name());
    EXPECT_TRUE(selected_rows().empty());
    expect_details("", "0.00", "0.0", "");

    // Had the selection outlived the deletion, this click could write the deleted type back into
    // the library.
    click(window->save_button());
    expect_only_shown("warn", "No Selection", "Please select a target type to save.");
}

TEST_F(TargetTypeEditorWindowTest, SaveChangesWritesTheSelectedTypeAndSaysSo) {
    // "origin" is a member the editor has no field for, and "B-747" lacks two members. Saving
    // replaces the selected record as a whole, so "origin" disappears, while the other record
    // keeps its gaps.
    write_file(file(), R"({"F-16": {"rcs": 5.0, "amplitude": 100.0, "notes": "Fighter jet", "origin": "manual"},
                           "B-747": {"rcs": 100.0}})");
    open();
    select("F-16");
    window->rcs_field()->setValue(3.0);
    window->amplitude_field()->setValue(120.5);
    window->notes_field()->setText(QStringLiteral("Upgraded radar"));
    click(window->save_button());

    expect_only_shown("info", "Success", "'F-16' has been saved.");
    // The record as the editor writes it, in this order; its place in the file is kept.
    const Json expected = Json::parse(R"({"F-16": {"rcs": 3.0, "amplitude": 120.5, "notes": "Upgraded radar"},
                                          "B-747": {"rcs": 100.0}})");
    // dump() writes the members in their stored order, so comparing the two texts checks the order
    // as well as the values.
    EXPECT_EQ(stored().dump(), expected.dump());
    // A manager built afresh on the same folder shows that the saved record can be loaded again,
    // independently of the window's own library.
    EXPECT_EQ(TargetTypeManager(folder.path()).get_target_type("F-16"), expected["F-16"]);
}

TEST_F(TargetTypeEditorWindowTest, NumberFieldsRefuseLettersAndAFieldWithoutANumberSavesNothing) {
    open();
    select("F-16");
    window->rcs_field()->setFocus();
    // With everything selected, a letter that got through would replace the whole number, so the
    // unchanged "5.00" shows that all three were refused.
    window->rcs_field()->selectAll();
    QTest::keyClicks(window->rcs_field(), QStringLiteral("abc"));
    EXPECT_EQ(window->rcs_field()->text(), QStringLiteral("5.00"));

    const std::string before = read_file(file());
    struct Case {
        const char* name;
        ArrowBoundedSpinBox* field;
        QString text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"rcs empty", window->rcs_field(), QString(), "Please check your input values.\nRCS (m²): '' is not a number."},
        {"amplitude a lone sign", window->amplitude_field(), QStringLiteral("-"),
         "Please check your input values.\nAmplitude: '-' is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts valid numbers back into both fields, so each case has a single bad field and the
        // message has to name that one.
        window->rcs_field()->setValue(5.0);
        window->amplitude_field()->setValue(100.0);
        // As a field left half-typed holds it.
        c.field->findChild<QLineEdit*>()->setText(c.text);
        // Triggers the button without a mouse press, so the focus does not move and the field gets
        // no occasion to correct its text before the save reads it.
        window->save_button()->click();
        expect_only_shown("error", "Invalid Data", c.message);
        EXPECT_EQ(read_file(file()), before);
    }
}

TEST_F(TargetTypeEditorWindowTest, ArrowsStayWithinTheirRangeButTypedValuesBeyondAreSaved) {
    open();
    select("B-747");
    struct Case {
        const char* name;
        ArrowBoundedSpinBox* field;
        double start;
        int steps;
        double after;
    };
    // The range, 0 to 1000 for the RCS and 0 to 10000 for the amplitude, limits the arrows but not
    // the values. From 25000 one step down would give 24999, still beyond the range, so the arrow
    // lands on 10000.
    const std::vector<Case> cases = {
        {"rcs up in tenths", window->rcs_field(), 5.0, 1, 5.1},
        {"rcs up at 1000", window->rcs_field(), 1000.0, 1, 1000.0},
        {"rcs down at 0", window->rcs_field(), 0.0, -1, 0.0},
        {"amplitude up in ones", window->amplitude_field(), 100.0, 3, 103.0},
        {"amplitude up at 10000", window->amplitude_field(), 10000.0, 1, 10000.0},
        {"amplitude typed beyond, arrow down", window->amplitude_field(), 25000.0, -1, 10000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.field->setValue(c.start);
        c.field->stepBy(c.steps);
        EXPECT_DOUBLE_EQ(c.field->value(), c.after);
    }

    // Selected first so that the typed digits replace the old value. Both values lie beyond the
    // arrows' range, one typed and one set by code, and both must reach the file unclipped.
    window->rcs_field()->selectAll();
    QTest::keyClicks(window->rcs_field(), QStringLiteral("2500.25"));
    window->amplitude_field()->setValue(20000.0);
    click(window->save_button());
    EXPECT_EQ(stored()["B-747"]["rcs"], 2500.25);
    EXPECT_EQ(stored()["B-747"]["amplitude"], 20000.0);
}

TEST_F(TargetTypeEditorWindowTest, KeyboardListFirstEnterSavesEscapeCloses) {
    open();
    window->activateWindow();
    // Qt reports a focus widget only for an active window, so the focus checks below have to wait
    // for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->type_list());

    // End and Home jump to the last and first row of the sorted list, and the selection has to
    // follow the keyboard as it follows the mouse.
    QTest::keyClick(window->type_list(), Qt::Key_End);
    EXPECT_EQ(window->selected_name(), "Generic Missile");
    QTest::keyClick(window->type_list(), Qt::Key_Home);
    EXPECT_EQ(window->selected_name(), "B-747");
    // Tab goes to the buttons under the list, then into the details (the read-only name is skipped).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->new_button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->delete_button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->rcs_field());

    window->notes_field()->setFocus();
    window->notes_field()->setText(QStringLiteral("Jumbo"));
    // Return inside a text field saves as a click on "Save Changes" would, and the window stays
    // open for the Escape that follows.
    QTest::keyClick(window->notes_field(), Qt::Key_Return);
    expect_only_shown("info", "Success", "'B-747' has been saved.");
    EXPECT_EQ(stored()["B-747"]["notes"], "Jumbo");

    QTest::keyClick(window->notes_field(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TargetTypeEditorWindowTest, CloseDropsUnsavedChangesWithoutAsking) {
    open();
    // Read after open(), which has written the default library by then; the closing must leave
    // that file as it is.
    const std::string before = read_file(file());
    select("F-16");
    window->rcs_field()->setValue(9.0);
    click(window->close_button());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(read_file(file()), before);
}

}  // namespace
}  // namespace rts
