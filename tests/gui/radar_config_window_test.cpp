// The radar configuration dialog: which entries OK takes and which it refuses with which message,
// what Cancel leaves, the keyboard, and when the main window applies the result at all.

#include "gui/main_window/radar_config_window.hpp"

#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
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

// Each test works on a real dialog with scripted message boxes behind it. The test holds both, so
// it can read the results after the dialog has closed and the messages after a refusal.
class RadarConfigWindowTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is built, and the suite set-up runs
    // ahead of every test in the fixture.
    static void SetUpTestSuite() { testing::qt_app(); }

    // Replaces any window from an earlier call, so a loop can open a fresh one per row; a
    // reference returned before is then dangling. The events are processed so that the show has
    // taken effect before input is sent.
    RadarConfigWindow& open(int scan_limit = 60, int max_range = 100) {
        window = std::make_unique<RadarConfigWindow>(nullptr, scan_limit, max_range, dialogs);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // Shared with each window opened, so the recorded messages outlive a single window and add up
    // until a test clears them.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<RadarConfigWindow> window;
};

// 45 and 80 differ from each other and from the defaults of `open`, so swapped or ignored
// arguments would show in the fields.
TEST_F(RadarConfigWindowTest, OpensWithTheCurrentValuesAtItsSize) {
    open(45, 80);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Radar Configuration"));
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(window->size(), QSize(300, 200));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->scan_limit_field()->text(), QStringLiteral("45"));
    EXPECT_EQ(window->max_range_field()->text(), QStringLiteral("80"));
    // The results are optional and stay empty until OK accepts; the values shown in the fields do
    // not count as results.
    EXPECT_FALSE(window->scan_limit());
    EXPECT_FALSE(window->max_range());
    EXPECT_TRUE(testing::save_screenshot(*window, "radar_config_window.png"));
}

TEST_F(RadarConfigWindowTest, OkTakesWholeNumbersInRangeAndRefusesTheRestWithItsMessage) {
    struct Case {
        const char* scan;
        // Typed text rather than numbers, so that blanks, signs and fractions reach the dialog as
        // a user would enter them.
        const char* range;
        // Accepted: the results. Refused: the title and message.
        std::optional<std::pair<int, int>> accepted;
        const char* title;
        const char* message;
    };
    // Also expected for a whole number that does not fit: 99999999999 is above 2147483647, the
    // largest 32-bit int.
    const char* NOT_NUMBERS = "Please enter valid numbers for both fields.";
    // Both ends belong to the range: 1 and 180 are taken, 0 and 181 refused.
    const char* SCAN_RANGE = "Scan Sector Limit must be between 1 and 180.";
    const char* POSITIVE = "Max Range must be a positive number.";
    const std::vector<Case> cases = {
        {"60", "100", std::pair{60, 100}, nullptr, nullptr},
        {"180", "100", std::pair{180, 100}, nullptr, nullptr},
        {"1", "1", std::pair{1, 1}, nullptr, nullptr},
        {" 45 ", "+250", std::pair{45, 250}, nullptr, nullptr},
        {"0", "100", std::nullopt, "Invalid Value", SCAN_RANGE},
        {"181", "100", std::nullopt, "Invalid Value", SCAN_RANGE},
        {"-30", "100", std::nullopt, "Invalid Value", SCAN_RANGE},
        {"60", "-5", std::nullopt, "Invalid Value", POSITIVE},
        {"60", "0", std::nullopt, "Invalid Value", POSITIVE},
        // The scan limit is tested first.
        {"0", "-5", std::nullopt, "Invalid Value", SCAN_RANGE},
        {"60.5", "100", std::nullopt, "Invalid Input", NOT_NUMBERS},
        {"60", "100.0", std::nullopt, "Invalid Input", NOT_NUMBERS},
        {"sixty", "100", std::nullopt, "Invalid Input", NOT_NUMBERS},
        {"60", "", std::nullopt, "Invalid Input", NOT_NUMBERS},
        {"60", "99999999999", std::nullopt, "Invalid Input", NOT_NUMBERS},
        // Both must read as numbers before either is checked against its range.
        {"0", "abc", std::nullopt, "Invalid Input", NOT_NUMBERS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scan) + " / " + c.range);
        // The recorder is shared by all rows. Without this, a refusal in one row would still be
        // counted in the next.
        dialogs->shown.clear();
        open();
        window->scan_limit_field()->setText(QString::fromUtf8(c.scan));
        window->max_range_field()->setText(QString::fromUtf8(c.range));
        QTest::mouseClick(window->ok_button(), Qt::LeftButton);

        if (c.accepted) {
            EXPECT_TRUE(dialogs->shown.empty());
            // An empty optional never equals a number, so this checks both that a result exists
            // and that it is the right one.
            EXPECT_EQ(window->scan_limit(), c.accepted->first);
            EXPECT_EQ(window->max_range(), c.accepted->second);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->result(), QDialog::Accepted);
            // Accepted rows have null for title and message, which must not reach the comparisons
            // below.
            continue;
        }
        // Stops before `shown[0]` is read from an empty list; it also ends the whole test, not
        // just this row.
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "error");
        EXPECT_EQ(dialogs->shown[0].title, c.title);
        EXPECT_EQ(dialogs->shown[0].text, c.message);
        // Still open, the fields as typed, no results.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->scan_limit_field()->text(), QString::fromUtf8(c.scan));
        EXPECT_EQ(window->max_range_field()->text(), QString::fromUtf8(c.range));
        EXPECT_FALSE(window->scan_limit());
        EXPECT_FALSE(window->max_range());
    }
}

// However the dialog is dismissed, it must end as rejected and hand out no values, even with a
// valid entry already typed.
TEST_F(RadarConfigWindowTest, CancelEscapeAndTheCloseBoxClearTheResults) {
    const std::vector<std::pair<const char*, std::function<void(RadarConfigWindow&)>>> ways = {
        {"Cancel", [](RadarConfigWindow& w) { QTest::mouseClick(w.cancel_button(), Qt::LeftButton); }},
        {"Escape", [](RadarConfigWindow& w) { QTest::keyClick(w.max_range_field(), Qt::Key_Escape); }},
        {"close box", [](RadarConfigWindow& w) { w.close(); }},
    };
    for (const auto& [name, close_it] : ways) {
        SCOPED_TRACE(name);
        open();
        // A valid pending change: 30 would be accepted by OK, so empty results afterwards come
        // from the dismissal and not from a bad entry.
        window->scan_limit_field()->setText(QStringLiteral("30"));
        close_it(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), QDialog::Rejected);
        EXPECT_FALSE(window->scan_limit());
        EXPECT_FALSE(window->max_range());
    }
}

TEST_F(RadarConfigWindowTest, TheScanLimitHasTheFocusAndEnterIsOk) {
    open(60, 100);
    // Qt reports no focus widget while none of the application's windows is active, so the focus
    // checks have to wait for activation.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->scan_limit_field());
    // Typing replaces the value shown.
    QTest::keyClicks(window->scan_limit_field(), QStringLiteral("30"));
    QTest::keyClick(window->scan_limit_field(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->max_range_field());
    // Return is pressed in the second field, not on the button, so it has to reach OK as the
    // dialog's default action.
    QTest::keyClick(window->max_range_field(), Qt::Key_Return);
    // Shows that the old text was selected on opening: added to the 60 instead, the typed 30 would
    // give 6030 or 3060, both above 180 and refused.
    EXPECT_EQ(window->scan_limit(), 30);
    EXPECT_EQ(window->max_range(), 100);
    EXPECT_FALSE(window->isVisible());
}

// Works on plain values with no widget, hence no fixture and no Qt application.
TEST(RadarLimitsToApply, OnlyBothResultsThatChangeSomethingAreApplied) {
    struct Case {
        const char* name;
        std::optional<int> scan;
        std::optional<int> range;
        // Empty when nothing is to be applied, be it a cancelled dialog or values equal to the
        // current ones.
        std::optional<RadarLimits> applied;
    };
    const RadarLimits current{60, 100};
    const std::vector<Case> cases = {
        {"unchanged", 60, 100, std::nullopt},
        {"cancelled", std::nullopt, std::nullopt, std::nullopt},
        {"only a scan limit", 30, std::nullopt, std::nullopt},
        {"only a range", std::nullopt, 50, std::nullopt},
        {"scan limit changed", 30, 100, RadarLimits{30, 100}},
        {"range changed", 60, 50, RadarLimits{60, 50}},
        {"both changed", 90, 200, RadarLimits{90, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single result is not completed from the current limits: a scan limit of 30 without a
        // range gives nothing, not {30, 100}.
        EXPECT_EQ(radar_limits_to_apply(current, c.scan, c.range), c.applied);
    }
}

}  // namespace
}  // namespace rts
