#pragma once

// Decides whether a datagram of flow 'R'/'r' that is not a SYNC reply is a RIS status report fit to
// enter the state hub and the run archive. Anyone on the radar's host can send such datagrams, and
// a radar that repeats itself or a replay would otherwise show as targets: a report is taken only
// when its header agrees with what the datagram carries, its values are finite and physically
// possible, and its time tag is newer than the last one taken. Refused reports are counted, and
// logged at a limited rate.

#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "utils/log_rate_limiter.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace rts {

// Farther than any radar sees, nearer than what random bytes make of a float.
constexpr double RIS_MAX_POSITION_M = 5000.0 * 1852.0;
// Ownship speed; faster than anything that carries a radar.
constexpr double RIS_MAX_SPEED_MPS = 3000.0;
// Headings and azimuths arrive in radians or degrees; beyond two turns either way is not an angle.
constexpr double RIS_MAX_ANGLE = 720.0;
// A time tag that is not newer is taken anyway once no report was taken for this long (host
// seconds): a radar that restarted counts its time tag from the start again.
constexpr double RIS_TIMETAG_RESYNC_S = 2.0;

// Why the header of a single-datagram report disagrees with the `payload_bytes` that follow it;
// nothing when it agrees (one fragment at offset 0 whose size and total size are the bytes present).
std::optional<std::string> ris_size_problem(const SFPHeader& header, std::size_t payload_bytes);

// The first value of the report that is not finite or not physically possible, named; nothing when
// every value that the hub or the archive would take is plausible. Empty slots are not looked at.
std::optional<std::string> ris_value_problem(const SfpRisStatusPayload& report);

// Time tags of the reports taken, in the order of the radar's free-running 32-bit counter.
class RisTimetagOrder {
public:
    explicit RisTimetagOrder(double resync_after_s = RIS_TIMETAG_RESYNC_S) : resync_after_s_(resync_after_s) {}

    // True, and `timetag` becomes the last one taken, when it is newer than the last one (less than
    // half the counter's range ahead of it, so the wrap from 2^32 - 1 to 0 is a step forward), when
    // none was taken yet, or when none was taken for the resync time before `reception_time_s`.
    bool take(std::uint32_t timetag, double reception_time_s);
    // Forgets the last time tag: the next report is the first of a new connection.
    void reset() { last_.reset(); }
    std::optional<std::uint32_t> last() const { return last_; }

private:
    double resync_after_s_;
    std::optional<std::uint32_t> last_;
    double last_taken_s_ = 0.0;
};

struct RisScreeningCounts {
    std::uint64_t accepted = 0;
    std::uint64_t inconsistent_size = 0;
    std::uint64_t too_short = 0;
    std::uint64_t implausible = 0;
    std::uint64_t stale = 0;

    std::uint64_t refused() const { return inconsistent_size + too_short + implausible + stale; }
};

class RisReportScreen {
public:
    explicit RisReportScreen(double resync_after_s = RIS_TIMETAG_RESYNC_S) : order_(resync_after_s) {}

    // The report carried by `datagram` (header and payload) when it may enter the hub and the
    // archive; nothing otherwise, the refusal counted and logged. Safe from any thread.
    std::optional<SfpRisStatusPayload> admit(std::span<const std::uint8_t> datagram, double reception_time_s);
    // The link (re)connected: the next report is taken whatever its time tag.
    void restart();
    RisScreeningCounts counts() const;

private:
    mutable std::mutex mutex_;
    RisTimetagOrder order_;
    RisScreeningCounts counts_;
    LogRateLimiter size_warnings_;
    LogRateLimiter short_errors_;
    LogRateLimiter value_warnings_;
    LogRateLimiter stale_warnings_;
};

}  // namespace rts
