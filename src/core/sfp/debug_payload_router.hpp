#pragma once

// Everything the radar sends over SFP, taken from the link and handed to the one piece that has
// each job: the radar feed (reports into the hub, the archive and the clock model), the SYNC result
// queue (replies for the latency tools) and the inspection tap (latest payloads, last datagram,
// history and its files, raw listeners). This class only wires them to the link and keeps their
// operations reachable under one name for the windows that read them.

#include "core/sfp/inspection_tap.hpp"
#include "core/sfp/radar_feed.hpp"
#include "core/sfp/sfp_datagram_sink.hpp"
#include "core/sfp/sync_link.hpp"
#include "core/sfp/sync_result_queue.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rts {

struct LatencyStats {
    std::size_t count = 0;
    // Milliseconds rounded to 3 decimals; meaningful only when count > 0.
    double mean_ms = 0.0;
    double std_ms = 0.0;
    double min_ms = 0.0;
    double max_ms = 0.0;
};

class DebugPayloadRouter : public SfpDatagramSink, public SyncResultSource {
public:
    using ListenerId = std::uint64_t;
    using RawPacketListener = InspectionTap::RawPacketListener;
    using PostProcessingListener = RadarFeed::PostProcessingListener;
    using RisTargetListener = RadarFeed::RisTargetListener;
    using RawPacket = InspectionTap::RawPacket;
    using MonotonicClock = RadarFeed::MonotonicClock;

    // Starts the feed's worker. `persist_folder` receives datagram files when persisting is
    // switched on; by default the "Temp" folder beside the executable. `clock` gives monotonic
    // seconds (tests).
    explicit DebugPayloadRouter(std::shared_ptr<SimulationStateHub> hub = nullptr,
                                std::optional<std::string> persist_folder = std::nullopt, MonotonicClock clock = {});
    ~DebugPayloadRouter() override;
    DebugPayloadRouter(const DebugPayloadRouter&) = delete;
    DebugPayloadRouter& operator=(const DebugPayloadRouter&) = delete;

    // --- The link's side
    SfpPayloadHandlerMap get_handlers() const override;
    void update_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) override;
    // The feed's worker runs while the link is open.
    void link_opening() override { start_worker(); }
    void link_closed() override { shutdown(); }

    // --- The pieces, for those that need one whole
    RadarFeed& feed() { return *feed_; }
    InspectionTap& tap() { return *tap_; }
    const std::shared_ptr<SyncResultQueue>& sync_results() const { return sync_results_; }

    // --- Listeners: called with no lock held, raw ones on the receive thread, the others on the
    // feed's worker. Adding the same listener again registers it once and returns the id it
    // already has (see Callback for what "the same" means).
    ListenerId add_raw_packet_listener(RawPacketListener listener);
    void remove_raw_packet_listener(ListenerId id);
    ListenerId add_post_processing_listener(PostProcessingListener listener);
    void remove_post_processing_listener(ListenerId id);
    ListenerId add_ris_target_listener(RisTargetListener listener);
    void remove_ris_target_listener(ListenerId id);

    // --- The inspection tap
    std::map<std::string, std::vector<std::uint8_t>> get_and_clear_latest_payloads();
    std::optional<RawPacket> get_and_clear_raw_packet();
    std::vector<RawHistoryEntry> get_history() const;
    void clear_history();
    void set_history_size(std::size_t n);
    std::size_t history_size() const;
    void set_persist(bool enabled);
    bool persist() const;

    // --- The SYNC result queue
    std::optional<SyncResult> get_sync_result() override;

    // --- The radar feed and its clock model
    void set_archive(std::shared_ptr<SimulationArchive> archive);
    double get_estimated_latency_s() const;
    std::vector<ClockSynchronizer::LatencySample> get_latency_samples(std::size_t limit = 0) const;
    LatencyStats get_latency_stats(std::size_t sample_limit = 200) const;
    std::vector<PerformanceSample> get_performance_samples() const;
    // Packets counted for the "[PERF]" report since it was last written or reset.
    std::uint64_t performance_packet_count() const;
    // RIS status reports taken into the hub and the archive, and those refused, since construction.
    RisScreeningCounts ris_screening_counts() const;
    void start_worker();
    void shutdown();
    bool is_worker_running() const;
    // The feed's processing of one queued datagram on the calling thread.
    void process_for_testing(std::span<const std::uint8_t> datagram, double reception_time_s);

private:
    std::shared_ptr<SyncResultQueue> sync_results_;
    std::shared_ptr<InspectionTap> tap_;
    std::shared_ptr<RadarFeed> feed_;
    SfpPayloadHandlerMap handlers_;
};

}  // namespace rts
