/*
 * Drives the simulation control panel through its widgets and setters, and checks what it shows
 * and which handlers it calls. One fixture holds a bare panel and covers buttons, slider, text
 * fields, target rows and the notice strip. The other puts a panel in a tab widget and records
 * paint events, so that it can tell whether a new value repaints its own label or the whole tab.
 * Both rely on the shared Qt application existing before their widgets are built, and on event
 * processing between a change and any check of painting. Small builders supply targets and an
 * ownship state with fixed numbers, from which the expected cell texts follow.
 */
#include "gui/main_window/simulation_controls.hpp"

#include "core/model/target.hpp"
#include "core/model/units.hpp"
#include "gui/main_window/simulation_controls_notice.hpp"
#include "gui/main_window/simulation_controls_targets_table.hpp"
#include "gui/support/text_cell_delegate.hpp"
#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "utils/logger.hpp"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// Each id gives its own position and altitude, so a mixed-up row is noticeable: id 2 lies at x
// 2000 ft, y -500 ft, altitude 10002 ft. The speed is set in ft/s from 300 knots, so the table
// must convert it back to show 300.0.
Target display_target(int id, bool active = true) {
    Target target(id);
    target.active = active;
    target._pos_x_ft = 1000.0 * id;
    target._pos_y_ft = -500.0;
    target.current_altitude_ft = 10000.0 + id;
    target.current_heading_deg = 90.0;
    target.current_velocity_fps = 300.0 * KNOTS_TO_FPS;
    target.current_vertical_velocity_fps = -2.0;
    return target;
}

// There is no vertical speed in this state; tests that need one add velocity_z_fps to their copy.
// The ground velocity of 100 ft/s is about 59.2 knots.
Json ownship() {
    return Json{{"latitude", 44.0},      {"longitude", 10.0},   {"position_xy_ft", Json::array({0.0, 0.0})},
                {"altitude_ft", 3000.0}, {"heading_deg", 45.0}, {"velocity_xy_fps", Json::array({100.0, 0.0})}};
}

class SimulationControlsTest : public ::testing::Test {
protected:
    // The application must exist before any widget is constructed. The panel is a member of the
    // fixture, so it is built before SetUp runs, and creating the application there would be too
    // late.
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        panel.resize(760, 520);
        // A child widget reports isVisible() as false while its window is hidden, so the notice
        // strip checks need the panel shown. Showing it also gives the slider the geometry that
        // the mouse tests depend on.
        panel.show();
        QCoreApplication::processEvents();
    }

    SimulationTargetsTable& table() { return *panel.targets_tree(); }

    // Returns the cells in column order, or an empty vector when the id has no row, so a missing
    // target fails the comparison instead of dereferencing null.
    std::vector<std::string> row_texts(int target_id) {
        const QTreeWidgetItem* row = table().row_for(target_id);
        std::vector<std::string> texts;
        if (row == nullptr) return texts;
        for (int column = 0; column < SimulationTargetsTable::COLUMN_COUNT; ++column) {
            texts.push_back(row->text(column).toStdString());
        }
        return texts;
    }

    // Asks the style where the handle is drawn, in the slider's own coordinates. The result
    // depends on the current value, so it has to be computed again after the slider moves. A press
    // beside the handle would land on the groove and not start a drag.
    QPoint slider_handle_centre() {
        QStyleOptionSlider option;
        // initFrom copies only general widget state such as the rectangle and palette. Range,
        // position and orientation must be filled in by hand, because QSlider's own option setup
        // is protected.
        option.initFrom(panel.slider());
        option.orientation = Qt::Horizontal;
        option.minimum = panel.slider()->minimum();
        option.maximum = panel.slider()->maximum();
        option.sliderPosition = panel.slider()->value();
        option.sliderValue = panel.slider()->value();
        return panel.slider()
            ->style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, panel.slider())
            .center();
    }

    SimulationControls panel;
};

TEST_F(SimulationControlsTest, StartsIdleWithItsInitialValues) {
    EXPECT_EQ(panel.title(), QStringLiteral("Live Simulation Engine"));
    EXPECT_TRUE(panel.start_button()->isEnabled());
    EXPECT_FALSE(panel.stop_button()->isEnabled());
    EXPECT_TRUE(panel.reset_button()->isEnabled());
    EXPECT_TRUE(panel.reset_radar_button()->isEnabled());
    EXPECT_EQ(panel.update_time_field()->text(), QStringLiteral("1.0"));
    EXPECT_EQ(panel.update_time_s(), std::optional<double>(1.0));
    EXPECT_EQ(panel.slider_fraction(), 0.0);
    EXPECT_EQ(panel.elapsed_label()->text(), QStringLiteral("0.0s"));
    EXPECT_EQ(panel.total_label()->text(), QStringLiteral("0.0s"));
    EXPECT_EQ(panel.ownship_display_text().latitude, "-");
    EXPECT_EQ(table().topLevelItemCount(), 0);
    EXPECT_FALSE(panel.notice_strip()->isVisible());
}

// The cases run in sequence on one panel, so they also check the transitions, including a return
// to running after idle. Reset stays enabled in each phase, which is why it has no column in the
// table.
TEST_F(SimulationControlsTest, ButtonStatesFollowTheRunState) {
    struct Case {
        RunPhase phase;
        const char* name;
        bool start;
        bool stop;
        bool reset_radar;
    };
    const std::vector<Case> cases = {
        {RunPhase::starting, "starting", false, false, false},
        {RunPhase::running, "running", false, true, false},
        {RunPhase::idle, "idle", true, false, true},
        {RunPhase::running, "running again", false, true, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        panel.set_run_phase(item.phase);
        EXPECT_EQ(panel.start_button()->isEnabled(), item.start);
        EXPECT_EQ(panel.stop_button()->isEnabled(), item.stop);
        EXPECT_EQ(panel.reset_radar_button()->isEnabled(), item.reset_radar);
        EXPECT_TRUE(panel.reset_button()->isEnabled());
    }
}

// The handlers share one list, so the final comparison catches a wrong handler, a double call and
// a wrong order together.
TEST_F(SimulationControlsTest, ButtonsCallTheirOwnHandlerOnly) {
    std::vector<std::string> calls;
    panel.set_start_handler([&] { calls.emplace_back("start"); });
    panel.set_stop_handler([&] { calls.emplace_back("stop"); });
    panel.set_reset_simulation_handler([&] { calls.emplace_back("reset sim"); });
    panel.set_reset_radar_handler([&] { calls.emplace_back("reset radar"); });
    panel.set_run_phase(RunPhase::running);  // enables Stop

    QTest::mouseClick(panel.stop_button(), Qt::LeftButton);
    QTest::mouseClick(panel.reset_button(), Qt::LeftButton);
    // Start and Reset Radar are disabled while running, and a click on a disabled button has no
    // effect. The phase must go back to idle before they are clicked.
    panel.set_run_phase(RunPhase::idle);
    QTest::mouseClick(panel.start_button(), Qt::LeftButton);
    QTest::mouseClick(panel.reset_radar_button(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "reset sim", "start", "reset radar"}));
}

// The second click shows that the first exception neither escaped into Qt's event delivery nor
// left the button unusable. The exception text must appear in an error entry of the panel's
// logger.
TEST_F(SimulationControlsTest, AThrowingHandlerIsLoggedAndThePanelGoesOn) {
    testing::LogCapture capture(logging::get_logger("target_simulator.gui.simulation_controls"));
    int calls = 0;
    panel.set_start_handler([&] {
        ++calls;
        throw std::runtime_error("link closed");
    });
    QTest::mouseClick(panel.start_button(), Qt::LeftButton);
    QTest::mouseClick(panel.start_button(), Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(capture.contains(logging::Level::ERROR, "link closed"));
}

// Between press and release, progress updates are ignored and no seek is reported. The release
// reports the slider's position once, as a fraction, and later progress updates move the slider
// again.
TEST_F(SimulationControlsTest, HoldingTheSliderFreezesItAndReleasingSeeks) {
    std::vector<double> seeks;
    panel.set_seek_handler([&](double fraction) { seeks.push_back(fraction); });
    panel.set_progress(0.5);
    ASSERT_DOUBLE_EQ(panel.slider_fraction(), 0.5);

    QTest::mousePress(panel.slider(), Qt::LeftButton, Qt::NoModifier, slider_handle_centre());
    EXPECT_TRUE(panel.is_slider_dragging());
    panel.set_progress(0.9);  // the refresh loop must not pull it away from the operator
    EXPECT_DOUBLE_EQ(panel.slider_fraction(), 0.5);
    EXPECT_TRUE(seeks.empty());

    panel.slider()->setValue(750);  // where the operator dragged it
    // The handle centre is worked out anew here because setValue has moved the handle. Position
    // 750 must arrive at the handler as 0.75, not as the 0.5 from before the drag or the 0.9
    // refused during it.
    QTest::mouseRelease(panel.slider(), Qt::LeftButton, Qt::NoModifier, slider_handle_centre());
    EXPECT_FALSE(panel.is_slider_dragging());
    EXPECT_EQ(seeks, std::vector<double>{0.75});

    panel.set_progress(0.9);
    EXPECT_DOUBLE_EQ(panel.slider_fraction(), 0.9);
}

// Qt delivers the second press of a double click as a different event type, so a panel that
// watched only for plain presses would miss this hold and let the refresh move the slider.
TEST_F(SimulationControlsTest, ASecondQuickClickAlsoHoldsAndTheWheelDoesNotMoveTheSlider) {
    std::vector<double> seeks;
    panel.set_seek_handler([&](double fraction) { seeks.push_back(fraction); });
    panel.set_progress(0.5);

    // A quick double click reaches the slider as press, release, double-click, release.
    const QPoint at = slider_handle_centre();
    QTest::mousePress(panel.slider(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(panel.slider(), Qt::LeftButton, Qt::NoModifier, at);
    // Pressing and releasing without movement still counts as a seek, so one is expected here and
    // a second after the next release.
    ASSERT_EQ(seeks.size(), 1U);
    // The event is built by hand so that the state can be checked while the second click is still
    // held. The first click left the slider at 0.5, so the same point still lies on the handle.
    QMouseEvent second_click(QEvent::MouseButtonDblClick, QPointF(at), panel.slider()->mapToGlobal(QPointF(at)),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.slider(), &second_click);
    EXPECT_TRUE(panel.is_slider_dragging());
    panel.set_progress(0.9);  // held: the refresh does not move it
    EXPECT_DOUBLE_EQ(panel.slider_fraction(), 0.5);
    QTest::mouseRelease(panel.slider(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(panel.is_slider_dragging());
    EXPECT_EQ(seeks.size(), 2U);

    // An angle delta of 120 is one notch of an ordinary wheel. With the slider at its middle there
    // is room to move either way, so an unchanged value means the wheel was ignored and not that a
    // limit was reached.
    QWheelEvent wheel(QPointF(slider_handle_centre()), panel.slider()->mapToGlobal(QPointF(slider_handle_centre())),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const double before = panel.slider_fraction();
    QCoreApplication::sendEvent(panel.slider(), &wheel);
    EXPECT_EQ(panel.slider_fraction(), before);
    EXPECT_EQ(seeks.size(), 2U);
}

// Values outside 0 to 1 are clamped, so 1.7 shows as 1.0 and -0.3 as 0.0. NaN fails every ordered
// comparison, so plain clamping cannot be relied on for it; it must show as 0.0.
TEST_F(SimulationControlsTest, ProgressIsLimitedToTheRun) {
    struct Case {
        double given;
        double shown;
    };
    const std::vector<Case> cases = {{0.25, 0.25}, {1.7, 1.0}, {-0.3, 0.0}, {std::nan(""), 0.0}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.given);
        panel.set_progress(item.given);
        EXPECT_DOUBLE_EQ(panel.slider_fraction(), item.shown);
    }
}

TEST_F(SimulationControlsTest, TimeLabelsShowSecondsWithOneDecimal) {
    panel.set_times(30.0, 60.0);
    EXPECT_EQ(panel.elapsed_label()->text(), QStringLiteral("30.0s"));
    EXPECT_EQ(panel.total_label()->text(), QStringLiteral("60.0s"));
    // 0.04 rounds down to 0.0. 125.25 is exactly representable in binary and so is a true tie,
    // which goes to the even digit and gives 125.2, not 125.3.
    panel.set_times(0.04, 125.25);
    EXPECT_EQ(panel.elapsed_label()->text(), QStringLiteral("0.0s"));
    EXPECT_EQ(panel.total_label()->text(), QStringLiteral("125.2s"));
}

// Surrounding spaces and exponent notation are accepted, and zero is a valid interval. Empty text,
// words, negative numbers, infinity and NaN give no value, even though "inf" and "nan" can be
// parsed as floating-point numbers.
TEST_F(SimulationControlsTest, UpdateIntervalIsReadOnlyWhenItIsAFiniteNumberOfAtLeastZero) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},           {" 2 ", 2.0},          {"1e-1", 0.1},
        {"", std::nullopt},     {"abc", std::nullopt}, {"0", 0.0},
        {"-1.0", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        panel.update_time_field()->setText(QString::fromLatin1(item.text));
        EXPECT_EQ(panel.update_time_s(), item.seconds);
    }
    // Setting the interval from code writes the text field, and reading it back gives the same
    // number, so the two directions must use compatible formats.
    panel.set_update_time(0.25);
    EXPECT_EQ(panel.update_time_field()->text(), QStringLiteral("0.25"));
    EXPECT_EQ(panel.update_time_s(), std::optional<double>(0.25));
}

TEST_F(SimulationControlsTest, OwnshipReadOutShowsAStateAndDashesWithoutOne) {
    Json state = ownship();
    state["velocity_z_fps"] = -12.5;
    panel.update_ownship_display(state);
    const OwnshipText shown = panel.ownship_display_text();
    EXPECT_EQ(shown.latitude, "44.00000\u00b0 N");
    EXPECT_EQ(shown.longitude, "10.00000\u00b0 E");
    EXPECT_EQ(shown.altitude, "3000.0 ft");
    EXPECT_EQ(shown.heading, "45.00\u00b0");
    EXPECT_EQ(shown.ground_speed, "59.2 kn");
    EXPECT_EQ(shown.vertical_speed, "-12.5 ft/s");

    panel.update_ownship_display(Json::object());
    const OwnshipText empty = panel.ownship_display_text();
    for (const std::string& value :
         {empty.latitude, empty.longitude, empty.altitude, empty.heading, empty.ground_speed, empty.vertical_speed}) {
        EXPECT_EQ(value, "-");
    }
}

TEST_F(SimulationControlsTest, TargetsTableHasItsColumns) {
    const QTreeWidgetItem* head = table().headerItem();
    const std::vector<QString> headings = {
        QStringLiteral("ID"),
        QStringLiteral("Latitude"),
        QStringLiteral("Longitude"),
        QStringLiteral("Altitude (ft)"),
        QString::fromUtf8("Heading (\u00b0)"),
        QStringLiteral("Speed (kn)"),
        QStringLiteral("Vert. Speed (ft/s)"),
    };
    ASSERT_EQ(table().columnCount(), static_cast<int>(headings.size()));
    for (int column = 0; column < table().columnCount(); ++column) {
        EXPECT_EQ(head->text(column), headings[static_cast<std::size_t>(column)]);
    }
    // Only the first six columns have an exact width. The seventh stretches to fill the view, so
    // it is checked against a lower limit.
    const std::vector<int> widths = {30, 100, 100, 80, 80, 80};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(table().columnWidth(column), widths[static_cast<std::size_t>(column)]) << column;
    }
    EXPECT_GE(table().columnWidth(6), 100);  // the last column takes the spare width
    EXPECT_TRUE(table().header()->stretchLastSection());
    EXPECT_EQ(table().header()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(table().rootIsDecorated());
    EXPECT_EQ(table().header()->sectionResizeMode(SimulationTargetsTable::ID), QHeaderView::Fixed);
}

// The input is out of order and target 5 is inactive, so the result shows both sorting and
// filtering on a first fill.
TEST_F(SimulationControlsTest, TargetsTableShowsActiveTargetsInAscendingIdOrder) {
    panel.update_targets_table({display_target(3), display_target(1), display_target(5, false), display_target(2)},
                               ownship());
    EXPECT_EQ(table().row_ids(), (std::vector<int>{1, 2, 3}));
    // Positive x points north and negative y points east here. For target 2, 2000 ft is about
    // 0.00548 degrees of latitude. 500 ft east is about 0.00190 degrees of longitude, as a degree
    // of longitude is shorter at 44 degrees north.
    EXPECT_EQ(row_texts(2), (std::vector<std::string>{"2", "44.00548\u00b0 N", "10.00190\u00b0 E", "10002.0", "90.00",
                                                      "300.0", "-2.0"}));
}

// Comparing item pointers proves that rows are reused: a table rebuilt with identical texts would
// pass a text check but fail here. Each step builds on the rows left by the one before.
TEST_F(SimulationControlsTest, TargetsTableUpdatesRowsInPlace) {
    panel.update_targets_table({display_target(1), display_target(2), display_target(3)}, ownship());
    QTreeWidgetItem* const row_one = table().row_for(1);
    QTreeWidgetItem* const row_three = table().row_for(3);

    Target climbing = display_target(3);
    climbing.current_altitude_ft = 15000.0;
    climbing.current_vertical_velocity_fps = 0.0;
    panel.update_targets_table({display_target(1), display_target(2), climbing}, ownship());
    EXPECT_EQ(table().row_for(1), row_one);
    EXPECT_EQ(table().row_for(3), row_three);
    EXPECT_EQ(row_three->text(SimulationTargetsTable::ALT), QStringLiteral("15000.0"));
    // Vertical speed carries an explicit sign, so level flight reads "+0.0".
    EXPECT_EQ(row_three->text(SimulationTargetsTable::VERT_SPEED), QStringLiteral("+0.0"));

    // Target 2 finishes: its row goes, the others stay the same rows in the same order.
    panel.update_targets_table({display_target(1), display_target(2, false), climbing}, ownship());
    EXPECT_EQ(table().row_ids(), (std::vector<int>{1, 3}));
    EXPECT_EQ(table().row_for(1), row_one);
    EXPECT_EQ(table().row_for(3), row_three);

    // Targets that become active are appended at the end, among themselves in ascending id order.
    panel.update_targets_table({display_target(2), display_target(0), display_target(1), climbing}, ownship());
    // Existing rows keep their places, so ids are sorted only within a batch of new rows. The
    // input names 2 before 0, yet 0 is appended first, and neither moves ahead of 1 and 3.
    EXPECT_EQ(table().row_ids(), (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(table().row_for(1), row_one);
    EXPECT_EQ(table().row_for(3), row_three);

    panel.update_targets_table({}, ownship());
    EXPECT_EQ(table().topLevelItemCount(), 0);
}

// Listens to the model's signals, since a cell rewritten with the same text would look no
// different when read back.
TEST_F(SimulationControlsTest, TargetsTableRewritesOnlyTheCellsWhoseTextChanged) {
    const std::vector<Target> targets = {display_target(1), display_target(2), display_target(3)};
    panel.update_targets_table(targets, ownship());

    // Serves as the context object of the connections. They end with it when the test body
    // returns, whereas the panel lives on in the fixture and could otherwise signal lambdas whose
    // captured locals are gone.
    QObject connections;
    std::vector<std::pair<int, int>> rewritten;
    int rearranged = 0;
    QAbstractItemModel* model = table().model();
    QObject::connect(model, &QAbstractItemModel::dataChanged, &connections,
                     [&rewritten](const QModelIndex& first, const QModelIndex& last) {
                         // One signal may cover a rectangle of cells, so it is expanded into
                         // single cells. A signal spanning a whole row would then show up as extra
                         // entries.
                         for (int row = first.row(); row <= last.row(); ++row) {
                             for (int column = first.column(); column <= last.column(); ++column) {
                                 rewritten.emplace_back(row, column);
                             }
                         }
                     });
    // A table rebuilt, or rows taken out and put back, instead of cells changed in place.
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &connections, [&rearranged] { ++rearranged; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &connections, [&rearranged] { ++rearranged; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &connections, [&rearranged] { ++rearranged; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &connections, [&rearranged] { ++rearranged; });
    QObject::connect(model, &QAbstractItemModel::modelReset, &connections, [&rearranged] { ++rearranged; });

    // The same targets again: nothing is written, nothing moves.
    panel.update_targets_table(targets, ownship());
    EXPECT_EQ(rewritten, (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(rearranged, 0);

    // Target 2 climbs: only its altitude is written, and shows.
    Target climbing = display_target(2);
    climbing.current_altitude_ft = 12000.0;
    panel.update_targets_table({display_target(1), climbing, display_target(3)}, ownship());
    // The pair holds a row index, not an id: target 2 sits in row 1. The list was still empty
    // after the repeated update, so this entry comes from the climb alone.
    EXPECT_EQ(rewritten, (std::vector<std::pair<int, int>>{{1, SimulationTargetsTable::ALT}}));
    EXPECT_EQ(row_texts(2)[SimulationTargetsTable::ALT], "12000.0");
    EXPECT_EQ(rearranged, 0);
}

// When an id occurs twice in one update, the first entry wins: the row shows 10004.0 and not the
// 1.0 of the second.
TEST_F(SimulationControlsTest, TargetsTableKeepsOneRowPerId) {
    Target second = display_target(4);
    second.current_altitude_ft = 1.0;
    panel.update_targets_table({display_target(4), second}, ownship());
    EXPECT_EQ(table().row_ids(), std::vector<int>{4});
    EXPECT_EQ(table().row_for(4)->text(SimulationTargetsTable::ALT), QStringLiteral("10004.0"));
}

// Only latitude and longitude need the ownship as a reference. The other cells come from the
// target itself and are filled in without it.
TEST_F(SimulationControlsTest, TargetsWithoutOwnshipPositionShowNotAvailable) {
    panel.update_targets_table({display_target(6)}, Json::object());
    EXPECT_EQ(row_texts(6), (std::vector<std::string>{"6", "N/A", "N/A", "10006.0", "90.00", "300.0", "-2.0"}));
    // The ownship arrives: the same row gets its geographic position.
    QTreeWidgetItem* const row = table().row_for(6);
    panel.update_targets_table({display_target(6)}, ownship());
    EXPECT_EQ(table().row_for(6), row);
    EXPECT_NE(row->text(SimulationTargetsTable::LAT), QStringLiteral("N/A"));
}

// The panel in a tab, as the main window holds it, with every paint the tab widget gets recorded.
class SimulationControlsInATab : public ::testing::Test {
protected:
    struct PaintRecorder : QObject {
        std::vector<QRect> rects;
        // Only takes note of the event. The base class returns false, so the paint still reaches
        // the tab widget.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            return QObject::eventFilter(watched, event);
        }
    };

    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // addTab makes the panel a child of the tab widget, which then deletes it; the member
        // pointer does not own it.
        panel = new SimulationControls;
        tabs.addTab(panel, QStringLiteral("Simulation"));
        tabs.resize(760, 560);
        panel->set_times(1.0, 60.0);
        panel->update_ownship_display(ownship());
        // Installed before show so that the first paint is recorded, because the wait below ends
        // only once one has been seen.
        tabs.installEventFilter(&painted);
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        ASSERT_TRUE(testing::wait_until_processing_events([this] { return !painted.rects.empty(); }));
        // A window just shown may be painted whole more than once; the test starts after that.
        std::size_t seen = 0;
        // Quiet means that two successive rounds saw the same count. Since something is already
        // recorded and seen starts at 0, the first round cannot pass: with 2 paints it compares 2
        // with 0, and the next round compares 2 with 2.
        ASSERT_TRUE(testing::wait_until_processing_events([this, &seen] {
            settle();
            const bool quiet = painted.rects.size() == seen;
            seen = painted.rects.size();
            return quiet;
        }));
        painted.rects.clear();
    }

    static void settle() {
        // Layout requests, then the update request they may lead to.
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    }

    // Finds a label by its displayed text, so finding it also proves that the new value is shown.
    // Returns null when there is no match, which callers must check before using the result.
    QLabel* label_showing(const QString& text) const {
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            if (label->text() == text) return label;
        }
        return nullptr;
    }

    // What the tab widget painted beyond the box around the given labels: a new value that redid the
    // panel's layout shows here as the whole tab painted again.
    QRegion painted_beyond(const std::vector<const QLabel*>& labels) const {
        QRect box;
        // Paint rectangles are in the tab widget's coordinates, so the labels are mapped there
        // too. The box is one rectangle around them all, so painting between two labels is
        // tolerated as well.
        for (const QLabel* label : labels) box |= QRect(label->mapTo(&tabs, QPoint(0, 0)), label->size());
        QRegion beyond;
        for (const QRect& rect : painted.rects) beyond += rect;
        return beyond - box;
    }

    QTabWidget tabs;
    SimulationControls* panel = nullptr;
    PaintRecorder painted;
};

// The new values have as many characters as the old ones, such as "1.0s" and "1.1s", so there is
// no need for a new layout. The check that something was painted matters, because an empty record
// would also leave nothing beyond the labels.
TEST_F(SimulationControlsInATab, NewReadOutValuesRepaintOnlyTheirLabels) {
    panel->set_times(1.1, 60.0);
    settle();
    EXPECT_FALSE(painted.rects.empty()) << "the new time was not painted";
    EXPECT_EQ(painted_beyond({panel->elapsed_label()}), QRegion());

    painted.rects.clear();
    Json moved = ownship();
    moved["latitude"] = 44.00123;
    moved["altitude_ft"] = 3050.0;
    panel->update_ownship_display(moved);
    settle();
    const QLabel* latitude = label_showing(QString::fromUtf8("44.00123\u00b0 N"));
    const QLabel* altitude = label_showing(QStringLiteral("3050.0 ft"));
    ASSERT_NE(latitude, nullptr);
    ASSERT_NE(altitude, nullptr);
    EXPECT_FALSE(painted.rects.empty()) << "the new position was not painted";
    EXPECT_EQ(painted_beyond({latitude, altitude}), QRegion());
}

// The table's own delegate, noting the columns of the cells it is asked to paint.
class ColumnsPainted : public TextCellDelegate {
public:
    using TextCellDelegate::TextCellDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        columns.insert(index.column());
        TextCellDelegate::paint(painter, option, index);
    }
    // Mutable because paint is const in Qt's delegate interface.
    mutable std::set<int> columns;
};

TEST_F(SimulationControlsInATab, MovingTargetsRepaintOnlyTheColumnsThatChanged) {
    SimulationTargetsTable& table = *panel->targets_tree();
    auto* delegate = new ColumnsPainted(&table);
    // The view does not take ownership of a delegate set this way, which is why the table is
    // passed to its constructor as parent.
    table.setItemDelegate(delegate);
    std::vector<Target> targets = {display_target(1), display_target(2), display_target(3)};
    panel->update_targets_table(targets, ownship());
    settle();
    // The first fill paints the cells of new rows, so those columns must be forgotten before the
    // movement is measured.
    delegate->columns.clear();

    // Flying straight and level: only the positions change, and not in every row.
    targets[0]._pos_x_ft = 1900.0;
    targets[2]._pos_y_ft = 400.0;
    panel->update_targets_table(targets, ownship());
    settle();
    EXPECT_EQ(delegate->columns, (std::set<int>{SimulationTargetsTable::LAT, SimulationTargetsTable::LON}));
}

// The counterpart to the repaint test: keeping the layout still must not cut off a long value, so
// the label has to grow to at least its size hint.
TEST_F(SimulationControlsInATab, AValueWiderThanItsRoomWidensItsLabel) {
    Json high = ownship();
    high["altitude_ft"] = 12345678.9;
    panel->update_ownship_display(high);
    settle();
    const QLabel* altitude = label_showing(QStringLiteral("12345678.9 ft"));
    ASSERT_NE(altitude, nullptr);
    EXPECT_GE(altitude->width(), altitude->sizeHint().width());
}

// Both ways of closing the strip, its own button and the panel's call, must hide it and clear its
// text. Showing a second notice in between checks that a dismissed strip can be used again.
TEST_F(SimulationControlsTest, NoticeStripShowsAndDismisses) {
    NoticeStrip& strip = *panel.notice_strip();
    panel.show_notice(QStringLiteral("Simulation has finished."));
    EXPECT_TRUE(strip.isVisible());
    EXPECT_EQ(strip.notice_text(), QStringLiteral("Simulation has finished."));

    QTest::mouseClick(strip.dismiss_button(), Qt::LeftButton);
    EXPECT_FALSE(strip.isVisible());
    EXPECT_TRUE(strip.notice_text().isEmpty());

    panel.show_notice(QStringLiteral("Again."));
    panel.hide_notice();
    EXPECT_FALSE(strip.isVisible());
    EXPECT_TRUE(strip.notice_text().isEmpty());
}

// Fills the panel with typical values and checks only that the image could be saved; its contents
// are not compared. Pending events are handled first so that layout changes, such as the strip
// appearing, are in the picture.
TEST_F(SimulationControlsTest, Screenshot) {
    panel.set_run_phase(RunPhase::running);
    panel.set_progress(0.4);
    panel.set_times(24.0, 60.0);
    Json state = ownship();
    state["velocity_z_fps"] = 3.5;
    panel.update_ownship_display(state);
    panel.update_targets_table({display_target(1), display_target(2), display_target(12)}, ownship());
    panel.show_notice(QStringLiteral("Simulation has finished."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(panel, "simulation_controls.png"));
}

}  // namespace
}  // namespace rts
