/*
 * Connects the SFP link to the inspection tap, the radar feed and the SYNC result queue, and
 * passes most calls straight to one of them. Raw datagrams enter through update_raw_packet and go
 * to the tap's listeners, then the feed, then the tap's record. Payloads given to the flow
 * handlers end in the tap, and JSON also in the feed, while RIS statuses travel from the feed back
 * to the tap through a callback. The handlers and that callback hold weak pointers, so they keep
 * no piece alive. The latency statistics are the one calculation done here, on a copy of the clock
 * model's residuals.
 */
#include "core/sfp/debug_payload_router.hpp"

#include "core/sfp/payload_router_logger.hpp"
#include "utils/app_paths.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace rts {

namespace {

// Rounds to three decimals, halves away from zero: 12.34567 becomes 12345.67, then 12346, then
// 12.346.
double round_3(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

// Handlers that reach their piece only while it lives: a transport may outlive the router.
SfpPayloadHandlerMap make_handlers(const std::shared_ptr<InspectionTap>& tap, const std::shared_ptr<RadarFeed>& feed) {
    const std::weak_ptr<InspectionTap> weak_tap = tap;
    const std::weak_ptr<RadarFeed> weak_feed = feed;
    // Builds a handler that owns its view name, since the handler is called long after this
    // function has returned. Locking the weak pointer keeps the tap alive for the length of one
    // call; once the tap is gone the payload is dropped silently.
    auto store_as = [weak_tap](std::string view) {
        return make_payload_handler([weak_tap, view = std::move(view)](std::span<const std::uint8_t> payload) {
            if (auto alive = weak_tap.lock()) alive->store_latest(view, payload);
        });
    };
    SfpPayloadHandlerMap handlers;
    handlers[SFP_FLOW_MFD] = store_as("MFD");
    handlers[SFP_FLOW_SAR] = store_as("SAR");
    handlers[SFP_FLOW_BIN] = store_as("BIN");
    // JSON has two consumers, and each is locked on its own, so the loss of one does not stop the
    // other from getting the payload.
    handlers[SFP_FLOW_JSON] = make_payload_handler([weak_tap, weak_feed](std::span<const std::uint8_t> payload) {
        if (auto alive = weak_tap.lock()) alive->store_latest("JSON", payload);
        if (auto alive = weak_feed.lock()) alive->take_json_status(payload);
    });
    // RIS status and SYNC replies take the raw path; these keep the transport from reporting the
    // flows as unhandled.
    handlers[SFP_FLOW_RIS] = make_payload_handler([](std::span<const std::uint8_t>) {});
    handlers[SFP_FLOW_RIS_ALT] = handlers[SFP_FLOW_RIS];
    return handlers;
}

}  // namespace

// The sync queue and the tap are made in the initialiser list because the feed, built in the body,
// needs both. Without a persist folder the tap gets "Temp" under the application directory.
DebugPayloadRouter::DebugPayloadRouter(std::shared_ptr<SimulationStateHub> hub,
                                       std::optional<std::string> persist_folder, MonotonicClock clock)
    : sync_results_(std::make_shared<SyncResultQueue>()),
      tap_(std::make_shared<InspectionTap>(persist_folder ? std::filesystem::path(*persist_folder)
                                                          : application_directory() / "Temp")) {
    // Must be read before the hub is moved into the feed below; afterwards the pointer is null and
    // the log line would report "False" for every router.
    const bool has_hub = hub != nullptr;
    const std::weak_ptr<InspectionTap> weak_tap = tap_;
    feed_ = std::make_shared<RadarFeed>(
        std::move(hub), sync_results_,
        [weak_tap](const SfpRisStatusPayload& status) {
            if (auto alive = weak_tap.lock()) alive->store_latest_ris(status);
        },
        std::move(clock));
    handlers_ = make_handlers(tap_, feed_);
    payload_router_logger().info("[DebugPayloadRouter] Initialized (Hub: {}).", has_hub ? "True" : "False");
}

// Stops the feed explicitly rather than relying on the release of feed_: a handler that has just
// locked its weak pointer can keep the feed object alive a little longer than the router.
DebugPayloadRouter::~DebugPayloadRouter() {
    feed_->shutdown();
}

SfpPayloadHandlerMap DebugPayloadRouter::get_handlers() const {
    return handlers_;
}

// The order matters for timing. Raw listeners run first, so a listener that marks the moment of
// reception, such as the profiler's port A copy, is called before the feed takes the datagram.
// Recording comes last, so keeping the history does not delay the feed.
void DebugPayloadRouter::update_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
    tap_->notify_raw_listeners(datagram, sender);
    feed_->accept(datagram);
    tap_->record(datagram, sender);
}

// The id comes from the tap, whereas the two other kinds of listener get theirs from the feed, so
// hand an id back to the remove method that matches its add method.
DebugPayloadRouter::ListenerId DebugPayloadRouter::add_raw_packet_listener(RawPacketListener listener) {
    return tap_->add_raw_packet_listener(std::move(listener));
}

void DebugPayloadRouter::remove_raw_packet_listener(ListenerId id) {
    tap_->remove_raw_packet_listener(id);
}

DebugPayloadRouter::ListenerId DebugPayloadRouter::add_post_processing_listener(PostProcessingListener listener) {
    return feed_->add_post_processing_listener(std::move(listener));
}

void DebugPayloadRouter::remove_post_processing_listener(ListenerId id) {
    feed_->remove_post_processing_listener(id);
}

DebugPayloadRouter::ListenerId DebugPayloadRouter::add_ris_target_listener(RisTargetListener listener) {
    return feed_->add_ris_target_listener(std::move(listener));
}

void DebugPayloadRouter::remove_ris_target_listener(ListenerId id) {
    feed_->remove_ris_target_listener(id);
}

std::map<std::string, std::vector<std::uint8_t>> DebugPayloadRouter::get_and_clear_latest_payloads() {
    return tap_->get_and_clear_latest_payloads();
}

std::optional<DebugPayloadRouter::RawPacket> DebugPayloadRouter::get_and_clear_raw_packet() {
    return tap_->get_and_clear_raw_packet();
}

std::vector<RawHistoryEntry> DebugPayloadRouter::get_history() const {
    return tap_->get_history();
}

void DebugPayloadRouter::clear_history() {
    tap_->clear_history();
}

void DebugPayloadRouter::set_history_size(std::size_t n) {
    tap_->set_history_size(n);
}

std::size_t DebugPayloadRouter::history_size() const {
    return tap_->history_size();
}

void DebugPayloadRouter::set_persist(bool enabled) {
    tap_->set_persist(enabled);
}

bool DebugPayloadRouter::persist() const {
    return tap_->persist();
}

std::optional<SyncResult> DebugPayloadRouter::get_sync_result() {
    return sync_results_->get_sync_result();
}

void DebugPayloadRouter::set_archive(std::shared_ptr<SimulationArchive> archive) {
    feed_->set_archive(std::move(archive));
}

// A result of 0.0 is ambiguous: it stands for no fit yet, no non-negative residual, or an
// exception caught here. Callers that must tell these apart need the clock model's has_fit.
double DebugPayloadRouter::get_estimated_latency_s() const {
    try {
        return feed_->clock_synchronizer().get_average_latency_s();
    } catch (const std::exception&) {
        return 0.0;
    }
}

std::vector<ClockSynchronizer::LatencySample> DebugPayloadRouter::get_latency_samples(std::size_t limit) const {
    auto samples = feed_->clock_synchronizer().get_latency_history();
    // Drops entries from the front, so the end of the history is what remains: 5 samples with a
    // limit of 2 lose the first 3. A limit of 0 means no limit.
    if (limit > 0 && samples.size() > limit) {
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return samples;
}

// Works on one snapshot, so a refit during the calculation cannot mix two histories. Latencies of
// 0.001 s and 0.003 s give a mean of 2 ms and, dividing by n - 1 = 1, a deviation of
// sqrt(0.000002) s, reported as 1.414 ms.
LatencyStats DebugPayloadRouter::get_latency_stats(std::size_t sample_limit) const {
    const auto samples = get_latency_samples(sample_limit);
    // Needed before front() and the division by n; the default result has a count of 0, which
    // marks the other fields as meaningless.
    if (samples.empty()) return {};
    const double n = static_cast<double>(samples.size());
    double sum = 0.0;
    double low = samples.front().second;
    double high = low;
    for (const auto& [time, latency] : samples) {
        sum += latency;
        low = std::min(low, latency);
        high = std::max(high, latency);
    }
    const double mean = sum / n;
    double squares = 0.0;
    for (const auto& [time, latency] : samples) squares += (latency - mean) * (latency - mean);
    // A single sample would divide by zero here, so its deviation is given as 0.
    const double std_dev = samples.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
    // The values are positional and must follow the field order of LatencyStats: count, mean,
    // deviation, minimum, maximum. Seconds become milliseconds before rounding, so the three
    // decimals are microseconds.
    return {samples.size(), round_3(mean * 1000.0), round_3(std_dev * 1000.0), round_3(low * 1000.0),
            round_3(high * 1000.0)};
}

std::vector<PerformanceSample> DebugPayloadRouter::get_performance_samples() const {
    return feed_->get_performance_samples();
}

std::uint64_t DebugPayloadRouter::performance_packet_count() const {
    return feed_->performance_packet_count();
}

RisScreeningCounts DebugPayloadRouter::ris_screening_counts() const {
    return feed_->ris_screening_counts();
}

void DebugPayloadRouter::start_worker() {
    feed_->start_worker();
}

// Reached through link_closed as well, and the destructor shuts the feed down again, so the feed
// has to accept repeated calls.
void DebugPayloadRouter::shutdown() {
    feed_->shutdown();
}

bool DebugPayloadRouter::is_worker_running() const {
    return feed_->is_worker_running();
}

void DebugPayloadRouter::process_for_testing(std::span<const std::uint8_t> datagram, double reception_time_s) {
    feed_->process(datagram, reception_time_s);
}

}  // namespace rts
