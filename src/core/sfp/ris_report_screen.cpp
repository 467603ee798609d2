/*
 * Decides whether a RIS status datagram is taken in, and returns the parsed report or nothing. The
 * checks run in a fixed order: header sizes, parsing, value ranges, then time tag order, and the
 * first failure ends the work. Each refusal raises one counter and may write a rate-limited log
 * line. The counters and the last accepted time tag share one mutex, which is released before
 * logging.
 */
#include "core/sfp/ris_report_screen.hpp"

#include "core/sfp/payload_router_logger.hpp"

#include <cmath>
#include <string_view>

namespace rts {

namespace {

constexpr double MAX_LATITUDE_DEG = 90.0;
// Longitudes come as -180..180 or 0..360.
constexpr double MAX_LONGITUDE_DEG = 360.0;

// The limit itself passes and the sign does not matter; NaN and the infinities fail.
bool in_range(double value, double limit) { return std::isfinite(value) && std::abs(value) <= limit; }

// A value and its limit, named only when it is out of range: every report passes through here, and
// a text for each of its values would cost a few hundred allocations per report.
struct CheckedValue {
    std::string_view name;
    double value;
    double limit;
};

}  // namespace

std::optional<std::string> ris_size_problem(const SFPHeader& header, std::size_t payload_bytes) {
    // Only a report that fits in one datagram passes: with 1000 bytes carried, a header giving a
    // fragment size of 1000 but a total of 2000 is refused.
    if (header.SFP_TOTFRGAS == 1 && header.SFP_FRAG == 0 && header.SFP_PLOFFSET == 0 &&
        header.SFP_PLSIZE == payload_bytes && header.SFP_TOTSIZE == payload_bytes) {
        return std::nullopt;
    }
    return fmt::format("header announces fragment {} of {} with {} of {} bytes at offset {}, the datagram carries {}",
                       header.SFP_FRAG, header.SFP_TOTFRGAS, header.SFP_PLSIZE, header.SFP_TOTSIZE,
                       header.SFP_PLOFFSET, payload_bytes);
}

std::optional<std::string> ris_value_problem(const SfpRisStatusPayload& report) {
    const RisScenario& own = report.scenario;
    // Widened before squaring, because the square of a large float can overflow single precision
    // but fits a double.
    const double vx = own.vx;
    const double vy = own.vy;
    const double vz = own.vz;
    for (const CheckedValue& checked : {CheckedValue{"ownship latitude", own.latitude, MAX_LATITUDE_DEG},
                                        CheckedValue{"ownship longitude", own.longitude, MAX_LONGITUDE_DEG},
                                        CheckedValue{"ownship altitude", own.baro_altitude, RIS_MAX_POSITION_M},
                                        CheckedValue{"ownship speed", std::sqrt(vx * vx + vy * vy + vz * vz),
                                                     RIS_MAX_SPEED_MPS},
                                        CheckedValue{"ownship heading", own.true_heading, RIS_MAX_ANGLE},
                                        CheckedValue{"platform azimuth", own.platform_azimuth, RIS_MAX_ANGLE},
                                        CheckedValue{"antenna azimuth", own.ant_nav_az, RIS_MAX_ANGLE},
                                        CheckedValue{"antenna elevation", own.ant_nav_el, RIS_MAX_ANGLE}}) {
        if (!in_range(checked.value, checked.limit)) return fmt::format("{} is {}", checked.name, checked.value);
    }
    for (std::size_t slot = 0; slot < report.tgt.size(); ++slot) {
        const RisTarget& target = report.tgt[slot];
        // The contents of an inactive slot are not judged, matching real_targets_of, which builds
        // no record for it. One bad value in an active slot refuses the whole report.
        if (target.flags == 0) continue;
        for (const CheckedValue& checked : {CheckedValue{"x", target.x, RIS_MAX_POSITION_M},
                                            CheckedValue{"y", target.y, RIS_MAX_POSITION_M},
                                            CheckedValue{"z", target.z, RIS_MAX_POSITION_M},
                                            CheckedValue{"heading", target.heading, RIS_MAX_ANGLE}}) {
            if (!in_range(checked.value, checked.limit)) {
                return fmt::format("target {} {} is {}", slot, checked.name, checked.value);
            }
        }
    }
    return std::nullopt;
}

bool RisTimetagOrder::take(std::uint32_t timetag, double reception_time_s) {
    // The unsigned difference wraps, so order survives the counter's overflow: from 0xFFFFFFF0 to
    // 0x10 the difference is 32, which is newer; from 100 to 90 it is 4294967286, which is older.
    // Equality is tested apart because a difference of 0 would pass the comparison.
    const bool newer = !last_ || (timetag != *last_ && static_cast<std::uint32_t>(timetag - *last_) < (1U << 31));
    // After a long enough gap since the last accepted report, any tag is taken, even a lower or
    // equal one; otherwise a radar that restarted its count could stay refused. Refused reports do
    // not move last_taken_s_, so they do not prolong the wait.
    const bool resync = last_ && reception_time_s - last_taken_s_ >= resync_after_s_;
    if (!newer && !resync) return false;
    last_ = timetag;
    last_taken_s_ = reception_time_s;
    return true;
}

std::optional<SfpRisStatusPayload> RisReportScreen::admit(std::span<const std::uint8_t> datagram,
                                                          double reception_time_s) {
    // A datagram no longer than the header gets an empty payload, since subspan with an offset
    // beyond the end is undefined.
    const auto payload = datagram.size() > SFPHeader::size() ? datagram.subspan(SFPHeader::size())
                                                             : std::span<const std::uint8_t>();
    // The shared way out for refusals: the caller picks the counter by member pointer and the
    // limiter for that kind, so a flood of one kind does not use up the log allowance of another.
    const auto refuse = [this](std::uint64_t RisScreeningCounts::*counter, LogRateLimiter& limiter,
                               const std::string& problem) {
        std::uint64_t refused = 0;
        {
            std::lock_guard lock(mutex_);
            ++(counts_.*counter);
            // The total is copied under the lock for use in the message after it is released.
            refused = counts_.refused();
        }
        // The limiter governs only the log line; the refusal has been counted already.
        if (const auto held = limiter.admit()) {
            payload_router_logger().warning("[DebugPayloadRouter] Refused RIS status report: {}. {} refused so far.{}", problem,
                             refused, suppressed_note(*held));
        }
        return std::nullopt;
    };

    const auto header = SFPHeader::from_bytes(datagram);
    if (!header) return refuse(&RisScreeningCounts::inconsistent_size, size_warnings_, "shorter than its header");
    if (auto problem = ris_size_problem(*header, payload.size())) {
        return refuse(&RisScreeningCounts::inconsistent_size, size_warnings_, *problem);
    }

    // A parse failure has its own counter and is logged as an error, so it does not go through
    // refuse.
    auto report = SfpRisStatusPayload::from_bytes(payload);
    if (!report) {
        {
            std::lock_guard lock(mutex_);
            ++counts_.too_short;
        }
        if (const auto held = short_errors_.admit()) {
            payload_router_logger().error("Failed to parse SfpRisStatusPayload from buffer (len={}). Error: {}{}", payload.size(),
                           report.error(), suppressed_note(*held));
        }
        return std::nullopt;
    }
    // Values are checked before the time tag is taken: a corrupt report with a tag far ahead would
    // otherwise become the reference and make the good ones after it look stale.
    if (auto problem = ris_value_problem(*report)) {
        return refuse(&RisScreeningCounts::implausible, value_warnings_, *problem);
    }

    std::optional<std::uint32_t> last;
    {
        std::lock_guard lock(mutex_);
        // Read under the same lock as the decision, so the message below names the tag this report
        // was compared with.
        last = order_.last();
        if (order_.take(report->scenario.timetag, reception_time_s)) {
            ++counts_.accepted;
            return std::move(*report);
        }
    }
    // refuse locks the mutex itself, so it is called after the block above has released it. A
    // first report is always taken, so a refused one has a previous tag and the fallback 0 is not
    // shown.
    return refuse(&RisScreeningCounts::stale, stale_warnings_,
                  fmt::format("time tag {} is not newer than {}", report->scenario.timetag, last.value_or(0)));
}

// Only the time tag order starts afresh; the counters run on.
void RisReportScreen::restart() {
    std::lock_guard lock(mutex_);
    order_.reset();
}

// Returns a copy made under the lock, so its fields belong to the same moment.
RisScreeningCounts RisReportScreen::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

}  // namespace rts
