/*
 * Turns the time, the run flag and the newest report's time into at most one change per look, then
 * logs it and passes it on. The monitor keeps its callbacks, the watch and the pending timer in
 * one shared state. Each timer fires once, takes a look and arms the next, so a slow look delays
 * the following one instead of overlapping it.
 */
#include "simulation/radar_silence_watch.hpp"

#include "utils/logger.hpp"
#include "utils/monotonic_clock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.simulation.radar_silence_watch");
    return instance;
}

}  // namespace

RadarSilenceWatch::Change RadarSilenceWatch::update(double now_s, bool run_active,
                                                    std::optional<double> last_report_s) {
    if (!run_active) {
        // Forgetting the first look makes the next run count from its own start. A run that ends
        // while silent clears the flag without reporting RESUMED.
        run_seen_since_s_.reset();
        silent_ = false;
        quiet_s_ = 0.0;
        return Change::NONE;
    }
    if (!run_seen_since_s_) run_seen_since_s_ = now_s;
    // Reports from before the run do not count for it.
    const double reference_s = last_report_s ? std::max(*run_seen_since_s_, *last_report_s) : *run_seen_since_s_;
    // With a first look at 100, a last report at 103 and a limit of 5, a look at 107 gives 4 and
    // NONE; one at 108 gives 5 and FELL_SILENT. A report stamped later than `now_s` counts as 0,
    // not as negative silence.
    quiet_s_ = std::max(0.0, now_s - reference_s);
    const bool quiet = quiet_s_ >= silence_after_s_;
    if (quiet == silent_) return Change::NONE;
    silent_ = quiet;
    return quiet ? Change::FELL_SILENT : Change::RESUMED;
}

std::string radar_silence_text(double quiet_s) {
    // Rounded down because the format alone would round 5.7 up to 6, a second that has not passed
    // yet.
    return fmt::format("Radar silent: no status reports for {:.0f} s.", std::floor(quiet_s));
}

std::string radar_reports_resumed_text() {
    return "Radar reports resumed.";
}

struct RadarSilenceMonitor::State : std::enable_shared_from_this<State> {
    std::shared_ptr<EventLoop> loop;
    RunActive run_active;
    LastReport last_report;
    Notify notify;
    Clock clock;
    int period_ms = RADAR_SILENCE_CHECK_PERIOD_MS;
    RadarSilenceWatch watch;
    // Set while a timer is outstanding; start() and stop() use it to tell whether the monitor is
    // running.
    std::optional<EventLoop::TimerId> pending;

    void schedule() {
        // The timer holds the state weakly, so a callback that comes after the monitor is gone
        // finds nothing and does nothing.
        std::weak_ptr<State> weak = weak_from_this();
        pending = loop->call_later(period_ms, [weak] {
            if (auto self = weak.lock()) self->look();
        });
    }

    void look() {
        pending.reset();
        // An exception from a callback ends only this look, since the next is scheduled after the
        // catch. A change is stored before `notify` runs, so one whose `notify` throws is not
        // announced again.
        try {
            const auto change = watch.update(clock ? clock() : monotonic_seconds(), run_active(), last_report());
            if (change == RadarSilenceWatch::Change::FELL_SILENT) {
                const std::string text = radar_silence_text(watch.quiet_s());
                logger().warning("{}", text);
                if (notify) notify(change, text);
            } else if (change == RadarSilenceWatch::Change::RESUMED) {
                const std::string text = radar_reports_resumed_text();
                logger().info("{}", text);
                if (notify) notify(change, text);
            }
        } catch (const std::exception& e) {
            logger().log_exception(logging::Level::ERROR, e, "Error watching the radar's reports");
        }
        schedule();
    }
};

RadarSilenceMonitor::RadarSilenceMonitor(std::shared_ptr<EventLoop> loop, RunActive run_active,
                                         LastReport last_report, Notify notify, Clock clock, double silence_after_s,
                                         int period_ms)
    : state_(std::make_shared<State>()) {
    state_->loop = std::move(loop);
    state_->run_active = std::move(run_active);
    state_->last_report = std::move(last_report);
    state_->notify = std::move(notify);
    state_->clock = std::move(clock);
    state_->period_ms = period_ms;
    state_->watch = RadarSilenceWatch(silence_after_s);
}

RadarSilenceMonitor::~RadarSilenceMonitor() {
    stop();
}

void RadarSilenceMonitor::start() {
    if (!state_->pending) state_->schedule();
}

void RadarSilenceMonitor::stop() {
    if (!state_->pending) return;
    state_->loop->cancel(*state_->pending);
    state_->pending.reset();
}

bool RadarSilenceMonitor::is_silent() const {
    return state_->watch.is_silent();
}

}  // namespace rts
