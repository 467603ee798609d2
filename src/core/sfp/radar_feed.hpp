#pragma once

// The radar's reports into the run: RIS status datagrams become the ownship, the real targets and
// their arrival times in the state hub, the same states and the latency samples in the run's
// archive, time-tag samples in the clock model, and one timing of each packet for the performance
// report; SYNC replies go to the sync result queue. The receive thread only enqueues; a worker
// ("PayloadProcessingThread") does the rest, and calls the listeners with no lock held.

#include "core/sfp/clock_synchronizer.hpp"
#include "core/sfp/ris_real_target.hpp"
#include "core/sfp/ris_report_screen.hpp"
#include "core/sfp/router_performance.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "utils/callback_list.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace rts {

class SimulationArchive;
class SimulationStateHub;
class SyncResultQueue;

constexpr std::size_t ROUTER_PROCESSING_QUEUE_CAPACITY = 100;
constexpr double ROUTER_WORKER_JOIN_TIMEOUT_S = 2.0;

class RadarFeed {
public:
    using ListenerId = std::uint64_t;
    using PostProcessingListener = Callback<void(std::span<const std::uint8_t> datagram)>;
    using RisTargetListener = Callback<void(const std::vector<RealTargetRecord>& targets)>;
    using MonotonicClock = std::function<double()>;
    // Hears every RIS status payload taken in, on the worker (the inspector's latest view).
    using StatusObserver = std::function<void(const SfpRisStatusPayload&)>;

    // Starts the worker. `hub` may be null (nothing is placed then); `sync_results` receives the
    // SYNC replies; `clock` gives monotonic seconds (tests).
    RadarFeed(std::shared_ptr<SimulationStateHub> hub, std::shared_ptr<SyncResultQueue> sync_results,
              StatusObserver status_observer = {}, MonotonicClock clock = {});
    ~RadarFeed();
    RadarFeed(const RadarFeed&) = delete;
    RadarFeed& operator=(const RadarFeed&) = delete;

    // Receive thread: queues a datagram of the RIS flows for the worker, never waiting; anything
    // else is ignored.
    void accept(std::span<const std::uint8_t> datagram);
    // Receive thread: a JSON status payload may carry the antenna azimuth.
    void take_json_status(std::span<const std::uint8_t> payload);

    ListenerId add_post_processing_listener(PostProcessingListener listener);
    void remove_post_processing_listener(ListenerId id);
    ListenerId add_ris_target_listener(RisTargetListener listener);
    void remove_ris_target_listener(ListenerId id);

    // A run's archive while it is recorded; a new one restarts the performance counters and samples.
    void set_archive(std::shared_ptr<SimulationArchive> archive);

    const ClockSynchronizer& clock_synchronizer() const;
    std::vector<PerformanceSample> get_performance_samples() const;
    std::uint64_t performance_packet_count() const;
    RisScreeningCounts ris_screening_counts() const;

    // Starts a worker on the same queue when none runs (after `shutdown`); the datagrams still
    // queued are kept.
    void start_worker();
    // Stops the worker, waiting up to ROUTER_WORKER_JOIN_TIMEOUT_S; datagrams queued meanwhile
    // wait for the next worker, with the queue's whole capacity.
    void shutdown();
    bool is_worker_running() const;

    // The worker's processing of one datagram on the calling thread (tests, benchmarks and the
    // fuzz target drive the stages without a thread).
    void process(std::span<const std::uint8_t> datagram, double reception_time_s);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace rts
