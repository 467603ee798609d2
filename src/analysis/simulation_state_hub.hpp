#pragma once

// The one store where simulated states (from the engine) and radar-reported states (from the
// payload router) sit side by side per target, with the radar's ownship state, the ownship state
// captured when a run starts (the simulation origin), the latest real headings, the antenna azimuth
// and the arrival times behind the reception rates. The engine thread, the router's threads, the
// controller's start thread and the GUI all write it; the GUI's refresh loop and the controller read
// it. Every operation may be called from any thread, and every read returns a copy taken under the
// lock, so no caller ever holds a reference into the store.
//
// Time stamps are monotonic seconds (monotonic_seconds(), utils/monotonic_clock.hpp); callers that
// pass their own time stamps (packet arrivals, antenna azimuth) must read that clock for the rates
// to make sense.

#include "analysis/ownship_sample.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rts {

// One simulated state as the engine records it: the tick's time stamp, then the position in the
// scenario frame relative to the simulation origin and the two speeds.
struct SimulatedStateEntry {
    double timestamp = 0.0;
    double x_ft = 0.0;
    double y_ft = 0.0;
    double z_ft = 0.0;
    double velocity_fps = 0.0;
    double vertical_velocity_fps = 0.0;

    bool operator==(const SimulatedStateEntry&) const = default;
};

// One state reported by the radar: the reception time stamp, then the position in feet.
struct RealStateEntry {
    double timestamp = 0.0;
    double x_ft = 0.0;
    double y_ft = 0.0;
    double z_ft = 0.0;

    bool operator==(const RealStateEntry&) const = default;
};

using TargetState = RealStateEntry;

// A copy of one target's two histories, oldest entry first.
struct TargetHistory {
    std::vector<SimulatedStateEntry> simulated;
    std::vector<RealStateEntry> real;
};

// The newest entry of each of a target's histories and its real heading: all a live view shows of it.
struct LatestTargetStates {
    int target_id = 0;
    std::optional<SimulatedStateEntry> simulated;
    std::optional<RealStateEntry> real;
    std::optional<double> real_heading_deg;
};

// Antenna azimuth in [0, 360) and the monotonic time of its last update; both empty until first set.
struct AzimuthReading {
    std::optional<double> azimuth_deg;
    std::optional<double> timestamp;
};

// Keys of the ownship record as the router writes them and the display and controller read them.
// The hub itself accepts and merges any keys.
namespace ownship_keys {
inline constexpr const char* TIMESTAMP = "timestamp";
inline constexpr const char* POSITION_XY_FT = "position_xy_ft";
inline constexpr const char* ALTITUDE_FT = "altitude_ft";
inline constexpr const char* VELOCITY_XY_FPS = "velocity_xy_fps";
inline constexpr const char* HEADING_DEG = "heading_deg";
inline constexpr const char* HEADING_DEG_RAW = "heading_deg_raw";
inline constexpr const char* LATITUDE = "latitude";
inline constexpr const char* LONGITUDE = "longitude";
}  // namespace ownship_keys

// A target id as a caller may hold it: a whole number, a real (cut toward zero) or text holding a
// whole number such as "7" or " -3 ". Operations taking one ignore an id that does not convert:
// a non-finite real, one outside the range of int, or any other text.
class TargetIdArg {
public:
    template <std::integral T>
    TargetIdArg(T id) {  // NOLINT(google-explicit-constructor): ids arrive in every numeric type
        if (std::in_range<int>(id)) value_ = static_cast<int>(id);
    }
    template <std::floating_point T>
    TargetIdArg(T id) : value_(from_real(static_cast<double>(id))) {}  // NOLINT(google-explicit-constructor)
    TargetIdArg(std::string_view text) : value_(from_text(text)) {}    // NOLINT(google-explicit-constructor)
    TargetIdArg(const std::string& text) : TargetIdArg(std::string_view(text)) {}     // NOLINT
    TargetIdArg(const char* text) : value_(text ? from_text(text) : std::nullopt) {}  // NOLINT

    const std::optional<int>& value() const { return value_; }

private:
    static std::optional<int> from_real(double id);
    static std::optional<int> from_text(std::string_view text);

    std::optional<int> value_;
};

// The radar reports headings clockwise; the program's frame counts angles toward West. Returns
// (0 - value) reduced into [0, 360): 90 gives 270, -90 gives 90, 450 gives 270. Null, a value that
// is not a number or numeric text, and non-finite values give nothing.
std::optional<double> _invert_azimuth_deg(const nlohmann::ordered_json& value);

class SimulationStateHub {
public:
    static constexpr int DEFAULT_HISTORY_SIZE = 200;
    static constexpr std::size_t ARRIVAL_WINDOW_SIZE = 10000;

    // Monotonic seconds; the default is monotonic_seconds(). Tests give their own.
    using MonotonicClock = std::function<double()>;

    // Throws std::invalid_argument when history_size is below 1.
    explicit SimulationStateHub(int history_size = DEFAULT_HISTORY_SIZE, MonotonicClock clock = {});
    SimulationStateHub(const SimulationStateHub&) = delete;
    SimulationStateHub& operator=(const SimulationStateHub&) = delete;

    int history_size() const { return history_size_; }

    // (x, y, z, velocity, vertical velocity) of one engine tick. Creates the target's record on its
    // first state; afterwards an append never allocates.
    void add_simulated_state(int target_id, double timestamp, const std::array<double, 5>& state);
    struct SimulatedStateReport {
        int target_id;
        std::array<double, 5> state;
    };
    // A whole tick's targets under one lock: a reader sees all of the tick or none of it.
    void add_simulated_states(double timestamp, std::span<const SimulatedStateReport> reports);
    // (x, y, z) reported by the radar; also counts one arrival for get_real_rate.
    void add_real_state(int target_id, double timestamp, const std::array<double, 3>& state);
    // One target of a radar report: its position and the heading the report gave.
    struct RealStateReport {
        int target_id;
        std::array<double, 3> position;
        double heading_deg;
        std::optional<double> raw_heading;
    };
    // A whole report's targets under one lock: the same as add_real_state and set_real_heading for
    // each in turn, without the other threads seeing half a report.
    void add_real_states(double timestamp, std::span<const RealStateReport> reports);
    // One radar status packet received at `timestamp` (now when not given).
    void add_real_packet(std::optional<double> timestamp = std::nullopt);

    // Arrivals per second over the last `window_seconds`: the newest arrivals are counted back to
    // the first one older than the window. A window of 0 or less gives the plain count.
    double get_real_rate(double window_seconds = 1.0) const;
    double get_packet_rate(double window_seconds = 1.0) const;
    // Radar status packets received at or after monotonic time `since_s` (as far as the rate window
    // remembers them).
    std::size_t real_packets_since(double since_s) const;
    // Monotonic time of the newest radar status packet; absent when none arrived.
    std::optional<double> last_real_packet_time() const;

    // Stores the heading reduced into [0, 360) and, when given, the value the radar sent. A
    // non-finite heading or raw value, or an id that does not convert, changes nothing.
    void set_real_heading(TargetIdArg target_id, double heading_deg, std::optional<double> raw_value = std::nullopt);
    std::optional<double> get_real_heading(TargetIdArg target_id) const;
    std::optional<double> get_raw_heading(TargetIdArg target_id) const;

    // Stores the azimuth reduced into [0, 360) with its time stamp (now when not given); a
    // non-finite azimuth or time stamp changes nothing.
    void set_antenna_azimuth(double azimuth_deg, std::optional<double> timestamp = std::nullopt);
    AzimuthReading get_antenna_azimuth() const;
    // The antenna azimuth under the name the radar's status block uses.
    void set_platform_azimuth(double azimuth_deg, std::optional<double> timestamp = std::nullopt);
    AzimuthReading get_platform_azimuth() const;

    // Empty for an id that has no record.
    std::optional<TargetHistory> get_target_history(int target_id) const;
    // In order of first appearance.
    std::vector<int> get_all_target_ids() const;
    // Every target's newest states, in order of first appearance, read at one moment: what a refresh
    // of the display needs, without copying whole histories ten times a second.
    std::vector<LatestTargetStates> get_latest_states() const;
    // True when some target's real history holds an entry.
    bool has_active_real_targets() const;

    // Drops the record and both headings of the target.
    void remove_target(TargetIdArg target_id);
    // Empties the real history and drops both headings; the simulated history stays.
    void clear_real_target_data(TargetIdArg target_id);
    // Empties every simulated history; real histories stay.
    void clear_simulated_data();
    void clear_simulated_data(TargetIdArg target_id);
    // Drops every record, heading, the ownship state, the origin and the antenna azimuth. The
    // arrival windows stay, so the rates shown keep counting across a run start.
    void reset();

    // Merges the keys of `state` (an object; anything else counts as empty) into the ownship state.
    // A numeric "heading_deg" h is stored inverted (see _invert_azimuth_deg) and h itself goes
    // under "heading_deg_raw"; a heading that is not numeric is stored as given.
    void set_ownship_state(const nlohmann::ordered_json& state);
    // The same, taking the values over instead of copying them (every radar report sets one).
    void set_ownship_state(nlohmann::ordered_json&& state);
    // The same as set_ownship_state(sample.to_json()), for the radar feed: the record is built and
    // merged only when the ownship state is next read, set or reset, so a report costs the feed a
    // copy under the lock and a state read ten times a second is built ten times, not at every
    // report.
    void set_ownship_sample(const OwnshipSample& sample);
    // An empty object until first set.
    nlohmann::ordered_json get_ownship_state() const;
    // Replaces the origin with a copy of `origin` (anything but an object counts as empty).
    void set_simulation_origin(const nlohmann::ordered_json& origin);
    nlohmann::ordered_json get_simulation_origin() const;
    // `read(origin)` under the hub's lock, for a reader that needs a few members and not a copy.
    // `read` must not call the hub.
    template <typename Read>
    auto read_simulation_origin(Read&& read) const {
        std::lock_guard lock(lock_);
        return read(static_cast<const nlohmann::ordered_json&>(simulation_origin_));
    }

private:
    // A bounded history that overwrites its oldest entry once full. All its storage is reserved up
    // front, so appending never allocates; it is filled, and its pages touched, as entries come. A
    // radar's first report of 32 tracks makes 64 rings at once, and filling them all there would
    // cost the feed's worker some 150 page faults, milliseconds, on that one packet.
    template <typename T>
    class FixedRing {
    public:
        explicit FixedRing(std::size_t capacity) : capacity_(capacity) { buffer_.reserve(capacity); }

        void push_back(const T& value) {
            if (size_ < capacity_) {
                // Until the ring is first full it never wraps, and its entries run from slot 0.
                const std::size_t slot = (start_ + size_) % capacity_;
                if (slot < buffer_.size()) {
                    buffer_[slot] = value;
                } else {
                    buffer_.push_back(value);
                }
                ++size_;
            } else {
                buffer_[start_] = value;
                start_ = (start_ + 1) % capacity_;
            }
        }
        void clear() {
            start_ = 0;
            size_ = 0;
        }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        std::size_t capacity() const { return capacity_; }

        // 0 is the newest entry.
        const T& from_newest(std::size_t index) const { return buffer_[(start_ + size_ - 1 - index) % capacity_]; }

        // Oldest first, appended to `out`; no allocation when `out` already has room.
        void append_to(std::vector<T>& out) const {
            const std::size_t first_run = std::min(size_, capacity_ - start_);
            out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                       buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + first_run));
            out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size_ - first_run));
        }

    private:
        std::size_t capacity_;
        std::vector<T> buffer_;
        std::size_t start_ = 0;
        std::size_t size_ = 0;
    };

    struct TargetHistories {
        explicit TargetHistories(std::size_t capacity) : simulated(capacity), real(capacity) {}
        FixedRing<SimulatedStateEntry> simulated;
        FixedRing<RealStateEntry> real;
    };

    // Both need lock_ held.
    TargetHistories& record_for(int target_id);
    void drop_headings(int target_id);

    double now_s() const;
    void append_arrival(FixedRing<double>& window, double timestamp);
    double rate_over(const FixedRing<double>& window, double window_seconds) const;

    const int history_size_;
    const MonotonicClock clock_;

    mutable std::mutex lock_;
    std::unordered_map<int, TargetHistories> records_;
    std::vector<int> target_order_;
    std::unordered_map<int, double> real_headings_deg_;
    std::unordered_map<int, double> raw_headings_;
    AzimuthReading antenna_azimuth_;
    // Needs lock_ held: merges a sample waiting in pending_ownship_ into ownship_state_.
    void settle_ownship() const;
    // Set by set_ownship_sample, merged by the next reader or writer of the ownship state.
    mutable nlohmann::ordered_json ownship_state_ = nlohmann::ordered_json::object();
    mutable std::optional<OwnshipSample> pending_ownship_;
    nlohmann::ordered_json simulation_origin_ = nlohmann::ordered_json::object();

    // The arrival windows are written on every radar report and scanned once a second; a lock of
    // their own keeps those scans off the target lock.
    mutable std::mutex arrivals_lock_;
    FixedRing<double> real_arrivals_;
    FixedRing<double> packet_arrivals_;
};

}  // namespace rts
