/*
 * Tests the main window's status bar as a shown widget: lamp colours read from grabbed pixels,
 * timed messages, readouts, layout and the resource monitor. The fixture hands the bar a manual
 * loop, so a message's time-out passes when a test advances that loop, and pending() tells whether
 * a clear is still queued. Layout and painting belong to Qt, so geometry is read after Qt's own
 * events have been processed. The last test does without the fixture and runs the bar on the Qt
 * loop, because there the resource text has to arrive in real time.
 */
#include "gui/main_window/status_bar.hpp"

#include "gui/support/qt_event_loop.hpp"
#include "support/qt_app.hpp"
#include "utils/event_loop.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace rts {
namespace {

// Compared through name(), which gives "#rrggbb", so alpha and the pixel format of the grabbed
// image play no part.
const QColor GREEN("#2ecc40");
const QColor RED("#e74c3c");
// Long enough that the resource monitor never posts to the virtual-time loop during a test.
constexpr double QUIET_RESOURCE_POLL_S = 3600.0;

// (8, 8) is the middle of the 16 x 16 canvas, well away from the outline. grab() renders the
// widget on the spot, so no paint event has to be processed between setting a lamp and reading it.
QColor lamp_centre(QWidget* canvas) {
    return canvas->grab().toImage().pixelColor(8, 8);
}

// A shown bar whose timers run on virtual time.
class StatusBarTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. The bar is a fixture member, and Qt needs its
    // application object before a widget is constructed.
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // Sets just the width and keeps the height the bar chose for itself, so the 24 px checks
        // measure the bar and not the test.
        bar.resize(900, bar.height());
        bar.show();
        QCoreApplication::processEvents();
    }

    // Matches the whole text, so a label is found only while it shows exactly that; null
    // otherwise, which callers have to check.
    QLabel* label_showing(const QString& text) {
        for (QLabel* label : bar.findChildren<QLabel*>()) {
            if (label->text() == text) return label;
        }
        return nullptr;
    }

    // Declared before the bar because members are built in this order and the bar is constructed
    // with it.
    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    StatusBar bar{loop, nullptr, QUIET_RESOURCE_POLL_S};
};

TEST_F(StatusBarTest, StartsReadyWithBothLampsRedAndEmptyReadouts) {
    EXPECT_EQ(bar.status_text(), "Ready");
    EXPECT_EQ(bar.rate_text(), "");
    EXPECT_EQ(bar.latency_text(), "");
    EXPECT_EQ(bar.resource_text(), "");
    EXPECT_EQ(bar.height(), 24);
    EXPECT_EQ(bar.target_status_canvas()->size(), QSize(16, 16));
    EXPECT_EQ(lamp_centre(bar.target_status_canvas()).name(), RED.name());
    EXPECT_EQ(lamp_centre(bar.lru_status_canvas()).name(), RED.name());
}

// The two mixed cases would fail if the setters were crossed or shared one state. The same bar
// goes through the whole list, so each case also has to undo what the one before it left.
TEST_F(StatusBarTest, EachLampFollowsItsOwnLink) {
    struct Case {
        bool target;
        bool lru;
    };
    // Ends with both off again: a lamp turns red as well as green.
    for (const Case& item : std::vector<Case>{{true, false}, {false, true}, {true, true}, {false, false}}) {
        SCOPED_TRACE(::testing::Message() << "target " << item.target << ", lru " << item.lru);
        bar.set_target_connected(item.target);
        bar.set_lru_connected(item.lru);
        EXPECT_EQ(lamp_centre(bar.target_status_canvas()).name(), (item.target ? GREEN : RED).name());
        EXPECT_EQ(lamp_centre(bar.lru_status_canvas()).name(), (item.lru ? GREEN : RED).name());
        EXPECT_EQ(bar.target_connected(), item.target);
        EXPECT_EQ(bar.lru_connected(), item.lru);
    }
}

TEST_F(StatusBarTest, LampIsABlackOutlinedCircleInsideItsCanvas) {
    bar.set_target_connected(true);
    const QImage lamp = bar.target_status_canvas()->grab().toImage();
    // Just inside the rim the outline is dark; the corners of the canvas stay clear of the lamp.
    const QColor rim = lamp.pixelColor(8, 2);
    // lightness() runs from 0 to 255. The green fill (46, 204, 64) has (204 + 46) / 2 = 125, so a
    // value below 100 has to come from the outline.
    EXPECT_LT(rim.lightness(), 100) << rim.name().toStdString();
    // One pixel in from each corner, as the pixels run from 0 to 15. A black outline would also
    // pass as "not green", hence the lightness check beside it.
    for (const QPoint corner : {QPoint(1, 1), QPoint(14, 1), QPoint(1, 14), QPoint(14, 14)}) {
        EXPECT_NE(lamp.pixelColor(corner).name(), GREEN.name());
        EXPECT_GT(lamp.pixelColor(corner).lightness(), 100);
    }
}

// Stops one millisecond short of the time-out and then steps onto it: 2999 + 1 = 3000. The second
// message shows that an explicit time-out replaces the default, and that the bar can be reused
// after a clear has run.
TEST_F(StatusBarTest, TimedMessageReturnsToReadyAfterItsTimeout) {
    bar.show_status_message("Scenario reset to initial state.");  // the default time-out, 3000 ms
    loop->advance(2999);
    EXPECT_EQ(bar.status_text(), "Scenario reset to initial state.");
    loop->advance(1);
    EXPECT_EQ(bar.status_text(), "Ready");

    bar.show_status_message("Simulation finished.", 5000);
    loop->advance(4999);
    EXPECT_EQ(bar.status_text(), "Simulation finished.");
    loop->advance(1);
    EXPECT_EQ(bar.status_text(), "Ready");
}

// No value, zero and a negative number all mean "stay". Each pass first leaves a clear pending
// with 2000 ms to go, which the untimed message has to take away.
TEST_F(StatusBarTest, MessageWithoutTimeoutCancelsThePendingClearAndStays) {
    for (const std::optional<int> timeout : {std::optional<int>(), std::optional<int>(0), std::optional<int>(-5)}) {
        SCOPED_TRACE(timeout ? std::to_string(*timeout) : std::string("no time-out"));
        bar.show_status_message("Scenario saved.", 3000);
        loop->advance(1000);
        bar.show_status_message("Simulation running", timeout);
        EXPECT_EQ(loop->pending(), 0u) << "the earlier message's clear is cancelled";
        loop->advance(60'000);
        EXPECT_EQ(bar.status_text(), "Simulation running");
    }
}

// On one time line: "Saved." at 0 would clear at 3000, "Loaded." at 2000 clears at 5000. The
// checks fall at 3500, 4999 and 5000, so a leftover first clear would show at 3500.
TEST_F(StatusBarTest, SecondTimedMessageRestartsTheTimeout) {
    bar.show_status_message("Saved.", 3000);
    loop->advance(2000);
    bar.show_status_message("Loaded.", 3000);
    loop->advance(1500);  // past the first message's time-out
    EXPECT_EQ(bar.status_text(), "Loaded.");
    loop->advance(1499);
    EXPECT_EQ(bar.status_text(), "Loaded.");
    loop->advance(1);
    EXPECT_EQ(bar.status_text(), "Ready");
    EXPECT_EQ(loop->pending(), 0u);
}

TEST_F(StatusBarTest, DestroyedBarLeavesNoClearBehind) {
    auto doomed = std::make_unique<StatusBar>(loop, nullptr, QUIET_RESOURCE_POLL_S);
    doomed->show_status_message("Closing", 100);
    // Exactly one: the fixture's own bar shares this loop but has shown no message, so the count
    // belongs to the doomed bar.
    ASSERT_EQ(loop->pending(), 1u);
    doomed.reset();
    EXPECT_EQ(loop->pending(), 0u);
    // Runs past the 100 ms due time; a clear that had survived would now act on a destroyed bar.
    loop->advance(200);
}

TEST_F(StatusBarTest, ReadoutsShowWhatTheyAreGiven) {
    bar.set_rate_text("pkt in: 20.0 pkt/s | ev in: 40.0 ev/s | ppi upd: 10.0 upd/s");
    bar.set_latency_text("Latency: 12.5 ms");
    EXPECT_EQ(bar.rate_text(), "pkt in: 20.0 pkt/s | ev in: 40.0 ev/s | ppi upd: 10.0 upd/s");
    EXPECT_EQ(bar.latency_text(), "Latency: 12.5 ms");
    EXPECT_EQ(bar.status_text(), "Ready");
}

TEST_F(StatusBarTest, ElementsRunLeftToRightWithTheResourceTextAtTheRightEdge) {
    bar.set_rate_text("RATE");
    bar.set_latency_text("LATENCY");
    // Lets the layout react to the new texts before their positions are read.
    QCoreApplication::processEvents();
    const std::vector<QWidget*> order = {label_showing("Target:"), bar.target_status_canvas(), label_showing("LRU:"),
                                         bar.lru_status_canvas(),  label_showing("Ready"),     label_showing("RATE"),
                                         label_showing("LATENCY")};
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_NE(order[i], nullptr) << i;
        if (i > 0) {
            // right() is the last pixel column inside a rectangle, so "less than" means that
            // neighbours share no column.
            EXPECT_LT(order[i - 1]->geometry().right(), order[i]->geometry().left()) << i;
        }
    }
    const QRect inside = bar.contentsRect();
    EXPECT_EQ(order.front()->geometry().left() - inside.left(), 6);

    // The resource text is the rightmost label, 8 px from the bar's right edge.
    QLabel* rightmost = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        if (!rightmost || label->geometry().right() > rightmost->geometry().right()) rightmost = label;
    }
    ASSERT_NE(rightmost, nullptr);
    EXPECT_EQ(rightmost->text(), bar.resource_text());
    EXPECT_GT(rightmost->geometry().left(), order.back()->geometry().right());
    EXPECT_EQ(inside.right() - rightmost->geometry().right(), 8);
}

// 400 characters are far wider than the 900 px bar. The minimum width must not follow the text,
// since a window holding the bar would be forced to grow with it.
TEST_F(StatusBarTest, LongMessageNeitherGrowsNorWidensTheBar) {
    const QSize minimum_before = bar.minimumSizeHint();
    bar.show_status_message(QString(400, QLatin1Char('x')), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.height(), 24);
    EXPECT_EQ(bar.minimumSizeHint().width(), minimum_before.width());
}

TEST(StatusBarOnTheGuiLoop, ResourceReadoutArrivesAndStops) {
    testing::qt_app();
    auto loop = std::make_shared<QtEventLoop>();
    StatusBar bar(loop, nullptr, 0.05);
    bar.resize(1200, bar.height());
    bar.show();
    ASSERT_TRUE(bar.resource_monitor_running());

    // qWaitFor() keeps processing Qt events while it waits, which lets the readout be delivered;
    // it gives up after 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.resource_text().isEmpty(); }, 5000));
    // Accepts, for example, "CPU 3%  ·  MEM 85MB (0.5%) [RSS]  ·  Thr 12". The anchors rule out
    // extra text, and either memory measure may be named.
    const QRegularExpression layout(
        QStringLiteral("^CPU \\d+%  \u00b7  MEM \\d+MB \\(\\d+\\.\\d%\\) \\[(USS|RSS)\\]  \u00b7  Thr \\d+$"));
    EXPECT_TRUE(layout.match(bar.resource_text()).hasMatch()) << bar.resource_text().toStdString();

    bar.set_target_connected(true);
    bar.show_status_message("Simulation running", std::nullopt);
    bar.set_rate_text("pkt in: 20.0 pkt/s | ev in: 40.0 ev/s | ppi upd: 10.0 upd/s");
    bar.set_latency_text("Latency: 12.5 ms");
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(bar, "statusbar.png"));

    // Called twice because stopping a monitor that has already stopped must do no harm.
    bar.stop_resource_monitor();
    bar.stop_resource_monitor();
    EXPECT_FALSE(bar.resource_monitor_running());
}

}  // namespace
}  // namespace rts
