/*
 * Checks that a radar which stops reporting during a run is announced once, and its return once.
 * The first tests hand times straight to RadarSilenceWatch and need no clock. The fixture tests
 * run RadarSilenceMonitor on a ManualEventLoop, so time passes only when a test calls advance().
 * The monitor reads the run flag and the hub's last packet time through callbacks, and what it
 * announces lands in the fixture's notices.
 */
#include "simulation/radar_silence_watch.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "support/output_capture.hpp"
#include "utils/event_loop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rts {
namespace {

using Change = RadarSilenceWatch::Change;
using testing::LogCapture;

TEST(RadarSilenceWatch, ReportsEachChangeOnceAndOnlyDuringARun) {
    struct Step {
        const char* what;
        double now_s;
        bool run_active;
        std::optional<double> last_report_s;
        Change expected;
    };
    // The rows share one watch, so their order matters: each starts from the state the row before
    // it left. Silence counts from the later of the run's start and the last report. With a start
    // at 200 and a report from 150, the limit falls at 205, not at 155.
    const Step steps[] = {
        {"no run, no reports: nothing to say", 0.0, false, std::nullopt, Change::NONE},
        {"no run for long: still nothing", 100.0, false, std::nullopt, Change::NONE},
        {"a run starts; reports from before it do not count", 200.0, true, 150.0, Change::NONE},
        {"4.9 s into the run", 204.9, true, 150.0, Change::NONE},
        {"5 s without a report", 205.0, true, 150.0, Change::FELL_SILENT},
        {"said once", 209.0, true, 150.0, Change::NONE},
        {"a report comes", 210.0, true, 209.5, Change::RESUMED},
        {"reports keep coming", 214.5, true, 214.0, Change::NONE},
        {"5 s after the last one", 219.0, true, 214.0, Change::FELL_SILENT},
        {"the run ends while silent: no all-clear", 219.5, false, 214.0, Change::NONE},
        {"the next run counts from its own start", 300.0, true, 214.0, Change::NONE},
        {"and is silent 5 s later", 305.0, true, 214.0, Change::FELL_SILENT},
    };
    RadarSilenceWatch watch(5.0);
    for (const auto& step : steps) {
        EXPECT_EQ(watch.update(step.now_s, step.run_active, step.last_report_s), step.expected) << step.what;
    }
    EXPECT_TRUE(watch.is_silent());
    EXPECT_DOUBLE_EQ(watch.quiet_s(), 5.0);
}

// With no report at all there is only the run's start to count from: 15.0 - 10.0 reaches the 5 s
// limit. The report at 15.5 is 0.5 s old at 16.0, which ends the silence.
TEST(RadarSilenceWatch, ARadarThatNeverReportedIsSilentFromTheRunsStart) {
    RadarSilenceWatch watch(5.0);
    EXPECT_EQ(watch.update(10.0, true, std::nullopt), Change::NONE);
    EXPECT_EQ(watch.update(15.0, true, std::nullopt), Change::FELL_SILENT);
    EXPECT_EQ(watch.update(16.0, true, 15.5), Change::RESUMED);
}

TEST(RadarSilenceTexts, SayHowLongTheRadarWasQuiet) {
    EXPECT_EQ(radar_silence_text(5.0), "Radar silent: no status reports for 5 s.");
    // Whole seconds are cut off, not rounded: 12.7 gives 12, where rounding would give 13.
    EXPECT_EQ(radar_silence_text(12.7), "Radar silent: no status reports for 12 s.");
    EXPECT_EQ(radar_reports_resumed_text(), "Radar reports resumed.");
}

// The monitor on virtual time: the loop's clock is the monitor's clock and the hub's.
class RadarSilenceMonitorTest : public ::testing::Test {
protected:
    double now_s() const { return static_cast<double>(loop->now_ms()) / 1000.0; }

    // The callbacks capture this and read the fixture's members when they are called, so a test
    // may change running after the monitor is made. The monitor must not outlive the fixture.
    std::unique_ptr<RadarSilenceMonitor> make_monitor() {
        return std::make_unique<RadarSilenceMonitor>(
            loop, [this] { return running; }, [this] { return hub->last_real_packet_time(); },
            [this](Change change, const std::string& text) { notices.emplace_back(change, text); },
            [this] { return now_s(); });
    }

    // The radar reports every 100 ms for `ms` of virtual time.
    void radar_reports_for(int ms) {
        // Time moves before the packet is added, so the last report carries the time at which this
        // returns. A length that is no multiple of 100 is rounded up: 250 gives three steps, 300
        // ms.
        for (int step = 0; step < ms; step += 100) {
            loop->advance(100);
            hub->add_real_packet(now_s());
        }
    }

    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<SimulationStateHub> hub = std::make_shared<SimulationStateHub>();
    bool running = false;
    std::vector<std::pair<Change, std::string>> notices;
};

TEST_F(RadarSilenceMonitorTest, ARadarThatFallsSilentDuringARunIsWarnedAboutAndItsReturnNoted) {
    LogCapture logs;
    auto monitor = make_monitor();
    monitor->start();
    running = true;
    radar_reports_for(3000);
    EXPECT_TRUE(notices.empty());

    // The radar stops: the first look 5 s or more after its last report says so, once.
    loop->advance(4000);
    EXPECT_TRUE(notices.empty());
    // Now 6 s have passed since the last report. The look that crossed the limit came before the
    // sixth second was full, hence the 5 in the text.
    loop->advance(2000);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].first, Change::FELL_SILENT);
    EXPECT_EQ(notices[0].second, "Radar silent: no status reports for 5 s.");
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Radar silent: no status reports for 5 s."));
    EXPECT_TRUE(monitor->is_silent());
    loop->advance(10000);
    EXPECT_EQ(notices.size(), 1U);

    radar_reports_for(1000);
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1].first, Change::RESUMED);
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Radar reports resumed."));
}

TEST_F(RadarSilenceMonitorTest, NothingIsSaidOutsideARunOrOnceStopped) {
    auto monitor = make_monitor();
    monitor->start();
    monitor->start();  // a second start does not double the looks
    EXPECT_EQ(loop->pending(), 1U);
    loop->advance(60000);
    EXPECT_TRUE(notices.empty());

    running = true;
    monitor->stop();
    loop->advance(60000);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(loop->pending(), 0U);

    // Started again during a run, it counts the silence from its first look.
    monitor->start();
    loop->advance(5000);
    EXPECT_TRUE(notices.empty());
    loop->advance(1000);
    EXPECT_EQ(notices.size(), 1U);
}

TEST_F(RadarSilenceMonitorTest, ADestroyedMonitorLeavesNothingOnTheLoop) {
    auto monitor = make_monitor();
    monitor->start();
    running = true;
    // The monitor goes while a look is pending and a run is active. A look left on the loop would
    // call into a destroyed object at the next advance().
    monitor.reset();
    EXPECT_EQ(loop->pending(), 0U);
    loop->advance(20000);
    EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace rts
