#pragma once

// Notices a radar that stops reporting during a live run. A run against a silent radar looks
// healthy otherwise: the engine sends, the window draws the simulated targets, and only the
// archive shows later that nothing came back.

#include "utils/event_loop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rts {

// Seconds of a run without a status report before the radar counts as silent.
constexpr double RADAR_SILENCE_WARNING_S = 5.0;
constexpr int RADAR_SILENCE_CHECK_PERIOD_MS = 1000;

// The decision alone, fed with times: no clock, no loop.
class RadarSilenceWatch {
public:
    enum class Change { NONE, FELL_SILENT, RESUMED };

    explicit RadarSilenceWatch(double silence_after_s = RADAR_SILENCE_WARNING_S) : silence_after_s_(silence_after_s) {}

    // One look at `now_s`. Outside a run (`run_active` false) the watch rests and reports nothing;
    // in a run the silence is counted from the later of the run's first look and the newest report
    // (`last_report_s`, absent when none ever came). Each change is reported once.
    Change update(double now_s, bool run_active, std::optional<double> last_report_s);

    bool is_silent() const { return silent_; }
    // Seconds without a report at the last look of a run.
    double quiet_s() const { return quiet_s_; }

private:
    double silence_after_s_;
    std::optional<double> run_seen_since_s_;
    bool silent_ = false;
    double quiet_s_ = 0.0;
};

// "Radar silent: no status reports for 5 s." and "Radar reports resumed."
std::string radar_silence_text(double quiet_s);
std::string radar_reports_resumed_text();

// Looks every RADAR_SILENCE_CHECK_PERIOD_MS on `loop`, logs each change (a warning when the radar
// falls silent) and hands it to `notify` for the host's status display. All calls, and the
// functions given, run on the loop's thread.
class RadarSilenceMonitor {
public:
    using RunActive = std::function<bool()>;
    // Monotonic time of the newest status report, on the clock below; absent when none came.
    using LastReport = std::function<std::optional<double>()>;
    using Notify = std::function<void(RadarSilenceWatch::Change change, const std::string& text)>;
    // Monotonic seconds; monotonic_seconds() by default.
    using Clock = std::function<double()>;

    RadarSilenceMonitor(std::shared_ptr<EventLoop> loop, RunActive run_active, LastReport last_report,
                        Notify notify = {}, Clock clock = {}, double silence_after_s = RADAR_SILENCE_WARNING_S,
                        int period_ms = RADAR_SILENCE_CHECK_PERIOD_MS);
    ~RadarSilenceMonitor();
    RadarSilenceMonitor(const RadarSilenceMonitor&) = delete;
    RadarSilenceMonitor& operator=(const RadarSilenceMonitor&) = delete;

    // Starting a running monitor or stopping a stopped one does nothing.
    void start();
    void stop();
    bool is_silent() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace rts
