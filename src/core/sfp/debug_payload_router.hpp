#pragma once

// The one place where everything the radar sends over SFP is interpreted and handed on. The receive
// thread only copies and enqueues; a worker ("PayloadProcessingThread") parses RIS status payloads
// into the state hub and the run archive, feeds the clock model and queues SYNC replies. The
// packet inspector's views (latest payloads, raw history) are kept here too.

#include "core/sfp/clock_synchronizer.hpp"
#include "core/sfp/raw_packet_history.hpp"
#include "core/sfp/ris_real_target.hpp"
#include "core/sfp/ris_report_screen.hpp"
#include "core/sfp/router_performance.hpp"
#include "core/sfp/sfp_transport.hpp"
#include "core/sfp/sync_link.hpp"
#include "utils/callback_list.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rts {

class SimulationStateHub;
class SimulationArchive;

constexpr std::size_t ROUTER_PROCESSING_QUEUE_CAPACITY = 100;
constexpr std::size_t SYNC_RESULT_QUEUE_CAPACITY = 500;
constexpr double ROUTER_WORKER_JOIN_TIMEOUT_S = 2.0;

struct LatencyStats {
    std::size_t count = 0;
    // Milliseconds rounded to 3 decimals; meaningful only when count > 0.
    double mean_ms = 0.0;
    double std_ms = 0.0;
    double min_ms = 0.0;
    double max_ms = 0.0;
};

class DebugPayloadRouter : public SyncResultSource {
public:
    using ListenerId = std::uint64_t;
    using RawPacketListener = Callback<void(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender)>;
    using PostProcessingListener = Callback<void(std::span<const std::uint8_t> datagram)>;
    using RisTargetListener = Callback<void(const std::vector<RealTargetRecord>& targets)>;
    using RawPacket = std::pair<std::vector<std::uint8_t>, UdpEndpoint>;
    using MonotonicClock = std::function<double()>;

    // Starts the worker. `persist_folder` receives datagram files when persisting is switched on;
    // by default the "Temp" folder beside the executable. `clock` gives monotonic seconds (tests).
    explicit DebugPayloadRouter(std::shared_ptr<SimulationStateHub> hub = nullptr,
                                std::optional<std::string> persist_folder = std::nullopt, MonotonicClock clock = {});
    ~DebugPayloadRouter() override;
    DebugPayloadRouter(const DebugPayloadRouter&) = delete;
    DebugPayloadRouter& operator=(const DebugPayloadRouter&) = delete;

    // The handlers the transport dispatches reassembled payloads to, by flow. The same handler
    // objects are returned on every call, so they can be removed from a transport again.
    SfpPayloadHandlerMap get_handlers() const;

    // The transport's raw-packet callback, for every datagram before it is parsed.
    void update_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender);

    // Listeners run on the receive thread (raw) or the worker (the others), while the router's lock
    // is held: they must not call back into the router. Adding the same listener again registers it
    // once and returns the id it already has (see Callback for what "the same" means).
    ListenerId add_raw_packet_listener(RawPacketListener listener);
    void remove_raw_packet_listener(ListenerId id);
    ListenerId add_post_processing_listener(PostProcessingListener listener);
    void remove_post_processing_listener(ListenerId id);
    ListenerId add_ris_target_listener(RisTargetListener listener);
    void remove_ris_target_listener(ListenerId id);

    // Latest payload per view ("MFD", "SAR", "BIN", "JSON", "RIS_STATUS_TEXT", "RIS_STATUS_JSON")
    // since the last call.
    std::map<std::string, std::vector<std::uint8_t>> get_and_clear_latest_payloads();
    std::optional<RawPacket> get_and_clear_raw_packet();
    std::vector<RawHistoryEntry> get_history() const;
    void clear_history();
    void set_history_size(std::size_t n);
    std::size_t history_size() const;
    void set_persist(bool enabled);

    std::optional<SyncResult> get_sync_result() override;

    // A run's archive while it is recorded; a new one restarts the performance counters and samples.
    void set_archive(std::shared_ptr<SimulationArchive> archive);

    double get_estimated_latency_s() const;
    std::vector<ClockSynchronizer::LatencySample> get_latency_samples(std::size_t limit = 0) const;
    LatencyStats get_latency_stats(std::size_t sample_limit = 200) const;
    std::vector<PerformanceSample> get_performance_samples() const;
    // Packets counted for the "[PERF]" report since it was last written or reset.
    std::uint64_t performance_packet_count() const;
    // RIS status reports taken into the hub and the archive, and those refused, since construction.
    RisScreeningCounts ris_screening_counts() const;

    // Starts a worker on the same queues when none runs (after `shutdown`); the RIS and SYNC
    // datagrams still queued are kept.
    void start_worker();
    // Stops the worker, waiting up to ROUTER_WORKER_JOIN_TIMEOUT_S; datagrams queued meanwhile
    // wait for the next worker, with the queue's whole capacity.
    void shutdown();
    bool is_worker_running() const;

    // Runs the worker's processing of one queued item on the calling thread (tests, benchmarks and
    // the fuzz target drive the stages without a thread).
    void process_for_testing(std::span<const std::uint8_t> datagram, double reception_time_s);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace rts
