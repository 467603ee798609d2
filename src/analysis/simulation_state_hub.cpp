/*
 * Takes in simulated states, radar reports, headings, ownship data and arrival times, and answers
 * reads with copies made under a lock. The first state stored for an id creates its record and its
 * place in the id order together, while headings sit in maps of their own and can exist without a
 * record. Arrival times have a second lock that is never held together with the first: states go
 * in, the clock is read, then the arrival is counted. An ownship sample waits unmerged until the
 * ownship state is next read or set, and a reset discards it.
 */
#include "analysis/simulation_state_hub.hpp"

#include "core/model/units.hpp"
#include "utils/monotonic_clock.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace rts {

namespace {

// Brings an angle into [0, 360): -90 becomes 270 and 450 becomes 90. Callers rule out non-finite
// values first.
double reduce_deg_360(double value) {
    const double reduced = floor_mod(value, 360.0);
    // A tiny negative angle comes back as 360 itself after rounding, which is outside the range.
    return reduced >= 360.0 ? 0.0 : reduced;
}

// The result is a view into the caller's text, so it must not outlive it. Text of blanks alone
// gives an empty view, which the number parser rejects.
std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// std::from_chars takes a leading '-' but no '+'; an explicit plus sign is still a number to an
// operator, a doubled sign is not.
std::string_view strip_plus_sign(std::string_view text) {
    // A lone "+" and "+-5" keep their plus sign, so from_chars then refuses them.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

// The whole trimmed text has to be the number: "12abc", or "7.9" read as an int, stops before the
// end and gives nothing, as does a value out of range for Number.
template <typename Number>
std::optional<Number> parse_number_text(std::string_view text) {
    text = strip_plus_sign(trim_blanks(text));
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A finite real from a JSON number or from text holding one; nothing for anything else.
std::optional<double> to_finite_real(const nlohmann::ordered_json& value) {
    std::optional<double> real;
    // A JSON boolean does not count as a number here, so true and false give nothing.
    if (value.is_number()) {
        real = value.get<double>();
    } else if (value.is_string()) {
        real = parse_number_text<double>(value.get_ref<const std::string&>());
    }
    // from_chars accepts "inf" and "nan" as doubles, so text needs this check too.
    if (real && !std::isfinite(*real)) return std::nullopt;
    return real;
}

// A ring needs at least one slot, because its slot arithmetic divides by the capacity. Called from
// the initializer of the first member, so a bad size throws before any other member is built.
int validated_history_size(int history_size) {
    if (history_size < 1) throw std::invalid_argument("history_size must be at least 1");
    return history_size;
}

}  // namespace

// Cuts toward zero before the range test, so 7.9 gives 7 and 2147483647.9 still fits a 32-bit int.
// The test must precede the cast, which is undefined for a value int cannot hold.
std::optional<int> TargetIdArg::from_real(double id) {
    const double whole = std::trunc(id);
    if (!std::isfinite(whole) || whole < static_cast<double>(std::numeric_limits<int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

// Stricter than the conversion from a real: the number 7.0 is accepted as 7, but the text "7.0" is
// not.
std::optional<int> TargetIdArg::from_text(std::string_view text) {
    return parse_number_text<int>(text);
}

std::optional<double> _invert_azimuth_deg(const nlohmann::ordered_json& value) {
    const auto azimuth_deg = to_finite_real(value);
    if (!azimuth_deg) return std::nullopt;
    // Subtracting from 0.0 instead of negating keeps a heading of 0 from becoming -0.0.
    return reduce_deg_360(0.0 - *azimuth_deg);
}

SimulationStateHub::SimulationStateHub(int history_size, MonotonicClock clock)
    : history_size_(validated_history_size(history_size)),
      clock_(clock ? std::move(clock) : MonotonicClock(monotonic_seconds)),
      real_arrivals_(ARRIVAL_WINDOW_SIZE),
      packet_arrivals_(ARRIVAL_WINDOW_SIZE) {}

// Called with neither lock held, so a slow clock delays no other thread. Several threads may be
// inside the clock at once.
double SimulationStateHub::now_s() const {
    return clock_();
}

// Finds the target's record or creates it with two empty rings. The reference stays valid when
// other targets are added, but only while lock_ is held, since another thread could remove the
// record.
SimulationStateHub::TargetHistories& SimulationStateHub::record_for(int target_id) {
    auto found = records_.find(target_id);
    if (found == records_.end()) {
        // Room in the order first, so that a failed allocation leaves records and order in step.
        target_order_.reserve(target_order_.size() + 1);
        found = records_.try_emplace(target_id, static_cast<std::size_t>(history_size_)).first;
        // Cannot fail, as the room was reserved above; every new record therefore gets its id in
        // the order.
        target_order_.push_back(target_id);
    }
    return found->second;
}

// Erasing an id that has no heading does nothing, so callers need not check.
void SimulationStateHub::drop_headings(int target_id) {
    real_headings_deg_.erase(target_id);
    raw_headings_.erase(target_id);
}

void SimulationStateHub::add_simulated_state(int target_id, double timestamp, const std::array<double, 5>& state) {
    const SimulatedStateEntry entry{timestamp, state[0], state[1], state[2], state[3], state[4]};
    std::lock_guard lock(lock_);
    // A repeated time stamp or state is not filtered out; it takes another slot in the ring.
    record_for(target_id).simulated.push_back(entry);
}

void SimulationStateHub::add_simulated_states(double timestamp, std::span<const SimulatedStateReport> reports) {
    std::lock_guard lock(lock_);
    for (const SimulatedStateReport& report : reports) {
        const auto& state = report.state;
        record_for(report.target_id)
            .simulated.push_back(SimulatedStateEntry{timestamp, state[0], state[1], state[2], state[3], state[4]});
    }
}

void SimulationStateHub::add_real_state(int target_id, double timestamp, const std::array<double, 3>& state) {
    const RealStateEntry entry{timestamp, state[0], state[1], state[2]};
    {
        std::lock_guard lock(lock_);
        record_for(target_id).real.push_back(entry);
    }
    // The arrival is stamped with the hub's own clock, not with the caller's timestamp, since the
    // rate is measured against that clock.
    append_arrival(real_arrivals_, now_s());
}

void SimulationStateHub::add_real_states(double timestamp, std::span<const RealStateReport> reports) {
    // An empty report takes no lock and counts no arrival.
    if (reports.empty()) return;
    {
        std::lock_guard lock(lock_);
        for (const RealStateReport& report : reports) {
            record_for(report.target_id).real.push_back(
                RealStateEntry{timestamp, report.position[0], report.position[1], report.position[2]});
            // The position above is already stored; only the heading is skipped, so the target
            // keeps the last one it had.
            if (!std::isfinite(report.heading_deg)) continue;
            real_headings_deg_[report.target_id] = reduce_deg_360(report.heading_deg);
            // Without a raw value the earlier raw heading stays, even though the reduced one has
            // just changed.
            if (report.raw_heading) raw_headings_[report.target_id] = *report.raw_heading;
        }
    }
    const double arrived_s = now_s();
    std::lock_guard lock(arrivals_lock_);
    // One arrival is counted per target and not per report, so a report of 32 targets adds 32
    // equal time stamps.
    for (std::size_t count = 0; count < reports.size(); ++count) real_arrivals_.push_back(arrived_s);
}

void SimulationStateHub::add_real_packet(std::optional<double> timestamp) {
    append_arrival(packet_arrivals_, timestamp ? *timestamp : now_s());
}

// Once the window holds ARRIVAL_WINDOW_SIZE entries, each new arrival overwrites the oldest. The
// time stamp is taken before the call, so the lock covers only the write.
void SimulationStateHub::append_arrival(FixedRing<double>& window, double timestamp) {
    std::lock_guard lock(arrivals_lock_);
    window.push_back(timestamp);
}

double SimulationStateHub::get_real_rate(double window_seconds) const {
    return rate_over(real_arrivals_, window_seconds);
}

double SimulationStateHub::get_packet_rate(double window_seconds) const {
    return rate_over(packet_arrivals_, window_seconds);
}

// Walks back from the newest packet and stops at the first one before since_s. This relies on
// packets being added in time order: an older stamp pushed late would end the count early.
std::size_t SimulationStateHub::real_packets_since(double since_s) const {
    std::lock_guard lock(arrivals_lock_);
    std::size_t count = 0;
    while (count < packet_arrivals_.size() && packet_arrivals_.from_newest(count) >= since_s) ++count;
    return count;
}

// Gives the stamp added last, which is the latest time only if stamps arrive in order.
std::optional<double> SimulationStateHub::last_real_packet_time() const {
    std::lock_guard lock(arrivals_lock_);
    if (packet_arrivals_.empty()) return std::nullopt;
    return packet_arrivals_.from_newest(0);
}

double SimulationStateHub::rate_over(const FixedRing<double>& window, double window_seconds) const {
    try {
        // The clock is read before the lock is taken, so an arrival added in between is still
        // counted.
        const double cutoff = now_s() - window_seconds;
        std::size_t count = 0;
        {
            std::lock_guard lock(arrivals_lock_);
            while (count < window.size() && window.from_newest(count) >= cutoff) ++count;
        }
        const auto arrivals = static_cast<double>(count);
        // 30 arrivals in a window of 2.0 seconds give 15.0. The count cannot exceed the ring's
        // capacity, which caps the rate for long windows.
        return window_seconds > 0.0 ? arrivals / window_seconds : arrivals;
    } catch (...) {
        // A status read-out must never fail; a broken clock reads as no traffic.
        return 0.0;
    }
}

// Needs no record for the id and creates none, so a heading set before the first state can be read
// by id but is not yet listed among the latest states.
void SimulationStateHub::set_real_heading(TargetIdArg target_id, double heading_deg, std::optional<double> raw_value) {
    if (!target_id.value() || !std::isfinite(heading_deg)) return;
    const int id = *target_id.value();
    const double reduced_deg = reduce_deg_360(heading_deg);
    std::lock_guard lock(lock_);
    real_headings_deg_[id] = reduced_deg;
    if (raw_value) raw_headings_[id] = *raw_value;
}

std::optional<double> SimulationStateHub::get_real_heading(TargetIdArg target_id) const {
    if (!target_id.value()) return std::nullopt;
    std::lock_guard lock(lock_);
    const auto found = real_headings_deg_.find(*target_id.value());
    if (found == real_headings_deg_.end()) return std::nullopt;
    return found->second;
}

std::optional<double> SimulationStateHub::get_raw_heading(TargetIdArg target_id) const {
    if (!target_id.value()) return std::nullopt;
    std::lock_guard lock(lock_);
    const auto found = raw_headings_.find(*target_id.value());
    if (found == raw_headings_.end()) return std::nullopt;
    return found->second;
}

void SimulationStateHub::set_antenna_azimuth(double azimuth_deg, std::optional<double> timestamp) {
    if (!std::isfinite(azimuth_deg)) return;
    const double stamp = timestamp ? *timestamp : now_s();
    if (!std::isfinite(stamp)) return;
    const double reduced_deg = reduce_deg_360(azimuth_deg);
    std::lock_guard lock(lock_);
    // Azimuth and time stamp are replaced together, so a reader never sees one paired with an
    // older other.
    antenna_azimuth_ = AzimuthReading{reduced_deg, stamp};
}

AzimuthReading SimulationStateHub::get_antenna_azimuth() const {
    std::lock_guard lock(lock_);
    return antenna_azimuth_;
}

void SimulationStateHub::set_platform_azimuth(double azimuth_deg, std::optional<double> timestamp) {
    set_antenna_azimuth(azimuth_deg, timestamp);
}

AzimuthReading SimulationStateHub::get_platform_azimuth() const {
    return get_antenna_azimuth();
}

std::optional<TargetHistory> SimulationStateHub::get_target_history(int target_id) const {
    // Room taken before the lock: the copy under it then never allocates.
    TargetHistory history;
    history.simulated.reserve(static_cast<std::size_t>(history_size_));
    history.real.reserve(static_cast<std::size_t>(history_size_));
    {
        std::lock_guard lock(lock_);
        const auto found = records_.find(target_id);
        // Only an id without a record gives nothing; a target whose histories were cleared gives
        // two empty vectors.
        if (found == records_.end()) return std::nullopt;
        found->second.simulated.append_to(history.simulated);
        found->second.real.append_to(history.real);
    }
    return history;
}

std::vector<int> SimulationStateHub::get_all_target_ids() const {
    std::lock_guard lock(lock_);
    return target_order_;
}

std::vector<LatestTargetStates> SimulationStateHub::get_latest_states() const {
    std::vector<LatestTargetStates> latest;
    std::lock_guard lock(lock_);
    latest.reserve(target_order_.size());
    // Going through the order list, not the map, is what gives order of first appearance; the map
    // has no defined order.
    for (const int id : target_order_) {
        const auto found = records_.find(id);
        if (found == records_.end()) continue;
        LatestTargetStates& states = latest.emplace_back();
        states.target_id = id;
        // from_newest must not be called on an empty ring, where the slot index would wrap below
        // zero; an absent state stays empty instead.
        if (!found->second.simulated.empty()) states.simulated = found->second.simulated.from_newest(0);
        if (!found->second.real.empty()) states.real = found->second.real.from_newest(0);
        if (const auto heading = real_headings_deg_.find(id); heading != real_headings_deg_.end()) {
            states.real_heading_deg = heading->second;
        }
    }
    return latest;
}

// A record alone proves nothing, since simulated states create one too and clearing leaves it in
// place. Hence the look into each real ring.
bool SimulationStateHub::has_active_real_targets() const {
    std::lock_guard lock(lock_);
    for (const auto& [id, record] : records_) {
        if (!record.real.empty()) return true;
    }
    return false;
}

void SimulationStateHub::remove_target(TargetIdArg target_id) {
    if (!target_id.value()) return;
    const int id = *target_id.value();
    decltype(records_)::node_type dropped;  // its storage is freed after the lock is released
    std::lock_guard lock(lock_);
    // Unlinks the record without destroying it; an unknown id gives an empty node.
    dropped = records_.extract(id);
    // The other ids keep their order. If this target reports again, it joins at the end as a new
    // one.
    std::erase(target_order_, id);
    drop_headings(id);
}

// The record and its place in the order remain, so the id is still listed. Clearing a ring keeps
// its storage, and later entries reuse it without allocating.
void SimulationStateHub::clear_real_target_data(TargetIdArg target_id) {
    if (!target_id.value()) return;
    const int id = *target_id.value();
    std::lock_guard lock(lock_);
    if (const auto found = records_.find(id); found != records_.end()) found->second.real.clear();
    drop_headings(id);
}

void SimulationStateHub::clear_simulated_data() {
    std::lock_guard lock(lock_);
    for (auto& [id, record] : records_) record.simulated.clear();
}

void SimulationStateHub::clear_simulated_data(TargetIdArg target_id) {
    if (!target_id.value()) return;
    std::lock_guard lock(lock_);
    if (const auto found = records_.find(*target_id.value()); found != records_.end()) found->second.simulated.clear();
}

void SimulationStateHub::reset() {
    // Swapped out under the lock and freed after it, so writers wait only for the swap.
    decltype(records_) dropped_records;
    // Made before the lock and swapped in, these leave the ownship state and the origin as empty
    // objects and not null.
    nlohmann::ordered_json dropped_ownship = nlohmann::ordered_json::object();
    nlohmann::ordered_json dropped_origin = nlohmann::ordered_json::object();
    std::lock_guard lock(lock_);
    dropped_records.swap(records_);
    target_order_.clear();
    real_headings_deg_.clear();
    raw_headings_.clear();
    antenna_azimuth_ = AzimuthReading{};
    dropped_ownship.swap(ownship_state_);
    // A sample still waiting has to go too, or the next read would merge it and bring back the
    // ownship state from before the reset.
    pending_ownship_.reset();
    dropped_origin.swap(simulation_origin_);
}

void SimulationStateHub::set_ownship_state(const nlohmann::ordered_json& state) {
    // The copy is made here, before the other overload takes the lock.
    set_ownship_state(nlohmann::ordered_json(state));
}

namespace {

// The update as it is merged: a numeric heading inverted, the heading as received kept beside it.
nlohmann::ordered_json ownship_update(nlohmann::ordered_json&& state) {
    // Anything but an object becomes an empty update, which changes no key when merged.
    nlohmann::ordered_json update = state.is_object() ? std::move(state) : nlohmann::ordered_json::object();
    if (const auto heading = update.find(ownship_keys::HEADING_DEG); heading != update.end()) {
        // A heading of 90, or the text "90", ends up as 270 with 90 as the raw value. Text is
        // replaced by a number in both keys.
        if (const auto received_deg = to_finite_real(*heading)) {
            *heading = *_invert_azimuth_deg(*received_deg);
            // Assigned after the write through `heading`: a new key may move the object's storage.
            update[ownship_keys::HEADING_DEG_RAW] = *received_deg;
        }
    }
    return update;
}

// Merges the top level only: a nested object replaces the old one whole, and keys missing from the
// update keep their values.
void merge_into(nlohmann::ordered_json& ownship, nlohmann::ordered_json&& update) {
    for (auto& [key, value] : update.items()) ownship[key] = std::move(value);
}

}  // namespace

void SimulationStateHub::set_ownship_state(nlohmann::ordered_json&& state) {
    nlohmann::ordered_json update = ownship_update(std::move(state));
    std::lock_guard lock(lock_);
    // The waiting sample is older than this update, so it goes in first; merged later, it would
    // overwrite the newer values.
    settle_ownship();
    merge_into(ownship_state_, std::move(update));
}

void SimulationStateHub::set_ownship_sample(const OwnshipSample& sample) {
    std::lock_guard lock(lock_);
    // Replaces a sample that is still waiting; conversion to JSON is left to settle_ownship.
    pending_ownship_ = sample;
}

// Const because reading the ownship state triggers it, which is why the two members it changes are
// mutable.
void SimulationStateHub::settle_ownship() const {
    if (!pending_ownship_) return;
    // Only the newest sample waits: each one sets all of its members, so those before it are
    // overwritten whole.
    merge_into(ownship_state_, ownship_update(pending_ownship_->to_json()));
    // Cleared only after the merge, so if building or merging the record throws, the sample is
    // still there for the next attempt.
    pending_ownship_.reset();
}

nlohmann::ordered_json SimulationStateHub::get_ownship_state() const {
    std::lock_guard lock(lock_);
    settle_ownship();
    return ownship_state_;
}

void SimulationStateHub::set_simulation_origin(const nlohmann::ordered_json& origin) {
    // Copied before the lock. After the swap this local holds the old origin, which is freed once
    // the lock is released, as locals are destroyed in reverse order.
    nlohmann::ordered_json replacement = origin.is_object() ? origin : nlohmann::ordered_json::object();
    std::lock_guard lock(lock_);
    simulation_origin_.swap(replacement);
}

nlohmann::ordered_json SimulationStateHub::get_simulation_origin() const {
    std::lock_guard lock(lock_);
    return simulation_origin_;
}

}  // namespace rts
