/*
 * Turns RIS datagrams into updates of the state hub, the archive, the SYNC result queue and the
 * listeners. accept filters by flow and queues a copy with its reception time; a worker thread
 * takes the copies off, and dispatch treats each as a SYNC reply or a status report before calling
 * the post-processing listeners. JSON status payloads skip the queue and reach the hub on the
 * caller's thread. Starting and stopping the worker share one mutex, and the worker co-owns the
 * state, so it can outlive the RadarFeed.
 */
#include "core/sfp/radar_feed.hpp"

#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/model/units.hpp"
#include "core/sfp/json_status_azimuth.hpp"
#include "core/sfp/payload_router_logger.hpp"
#include "core/sfp/ris_ownship.hpp"
#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sync_result_queue.hpp"
#include "utils/bounded_queue.hpp"
#include "utils/json_text.hpp"
#include "utils/log_rate_limiter.hpp"
#include "utils/monotonic_clock.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace rts {

namespace {

// Upper limit of one wait on the queue; an idle worker then looks at its stop flag and waits
// again.
constexpr std::chrono::duration<double> WORKER_WAIT{1.0};

// Calendar time, used for the performance records; reception times come from now_s instead.
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// High-resolution stage timer.
class Stopwatch {
public:
    // Each lap starts where the last one ended, so consecutive laps leave no gap between stages.
    double lap_s() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        start_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Each call has its own try block, so a listener that throws is logged and the next one still
// runs.
template <typename Entries, typename... Args>
void call_each(const Entries& listeners, const char* failure, const Args&... args) {
    for (const auto& [id, listener] : listeners) {
        try {
            listener(args...);
        } catch (const std::exception& e) {
            payload_router_logger().error("{}: {}", failure, e.what());
        }
    }
}

}  // namespace

// Must be owned by a shared_ptr before start_worker is called, because that uses shared_from_this.
// This is why the worker is started by the RadarFeed constructor and not by this type.
struct RadarFeed::State : std::enable_shared_from_this<State> {
    // A datagram of flow 'R'/'r' waiting for the worker.
    struct QueuedPacket {
        std::vector<std::uint8_t> datagram;
        double reception_time_s;
    };

    // The future stands beside the thread because std::thread has no join with a time limit. Each
    // worker has a stop flag of its own, so starting a new one cannot revive one that was let go.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> stop;
        std::future<void> finished;
    };

    std::shared_ptr<SimulationStateHub> hub;
    std::shared_ptr<SyncResultQueue> sync_results;
    StatusObserver status_observer;
    MonotonicClock clock;
    // Read once when the feed is built; a later change of the setting does not reach this feed.
    const bool profiling_enabled = DebugConfig::flag("enable_performance_profiling", false);

    // Holds datagrams only: a worker is stopped through its flag and a wake-up, never by an item
    // that could outlive it and take a slot from the next one.
    BoundedQueue<QueuedPacket> processing_queue{ROUTER_PROCESSING_QUEUE_CAPACITY};
    ClockSynchronizer clock_synchronizer;
    RouterPerformance performance;
    RisReportScreen ris_screen;
    LogRateLimiter queue_full_errors;
    LogRateLimiter sync_parse_warnings;

    SharedCallbackList<void(std::span<const std::uint8_t>)> post_listeners;
    SharedCallbackList<void(const std::vector<RealTargetRecord>&)> ris_listeners;

    // Read once per packet by the worker and used outside the lock.
    mutable std::mutex archive_mutex;
    std::shared_ptr<SimulationArchive> archive;

    // Serialises start and shutdown of the worker.
    std::mutex worker_mutex;
    std::optional<Worker> worker;

    double now_s() const { return clock ? clock() : monotonic_seconds(); }

    // ---- receive thread ----

    void accept(std::span<const std::uint8_t> datagram) {
        const std::size_t flow_offset = static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_FLOW"));
        // The size is tested first so that the flow byte can be read. A datagram of just the
        // header is dropped too, as it carries no payload.
        if (datagram.size() <= SFPHeader::size() ||
            (datagram[flow_offset] != SFP_FLOW_RIS && datagram[flow_offset] != SFP_FLOW_RIS_ALT)) {
            return;
        }
        try {
            // Taken before queueing, so time spent waiting for the worker does not count as
            // latency of the link.
            const double received = now_s();
            if (!processing_queue.try_put(QueuedPacket{{datagram.begin(), datagram.end()}, received})) {
                if (const auto held = queue_full_errors.admit()) {
                    payload_router_logger().error("Payload processing queue is full! A RIS packet was dropped.{}",
                                   suppressed_note(*held));
                }
            }
        } catch (const std::exception& e) {
            payload_router_logger().error("Error queuing RIS packet in update_raw_packet: {}", e.what());
        }
    }

    void take_json_status(std::span<const std::uint8_t> payload) {
        if (!hub) return;
        try {
            nlohmann::ordered_json document;
            std::string parse_error;
            const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
            // A payload that does not parse is passed over without a log entry.
            if (!parse_json_document(text, document, parse_error)) return;
            std::optional<double> azimuth_deg;
            try {
                azimuth_deg = antenna_azimuth_deg_from_json(document);
            } catch (const std::invalid_argument& e) {
                payload_router_logger().debug("Error processing antenna azimuth: {}", e.what());
                return;
            }
            // A document without an azimuth leaves the hub's value as it was.
            if (azimuth_deg) hub->set_antenna_azimuth(*azimuth_deg, now_s());
        } catch (const std::exception& e) {
            payload_router_logger().log_exception(logging::Level::ERROR, e, "Error handling JSON payload");
        }
    }

    // ---- worker ----

    void run_worker(const std::shared_ptr<std::atomic<bool>>& stop) {
        payload_router_logger().info("Payload processing worker thread started.");
        while (!stop->load()) {
            try {
                // The predicate lets a stop with wake_waiters end the wait early. An empty result
                // leads back to the loop condition, where the flag is read again.
                auto item = processing_queue.get(WORKER_WAIT, [&stop] { return stop->load(); });
                if (!item) continue;
                dispatch(item->datagram, item->reception_time_s);
            } catch (const std::exception& e) {
                payload_router_logger().log_exception(logging::Level::ERROR, e, "Unexpected error in payload processing loop.");
            }
        }
        payload_router_logger().info("Payload processing worker thread stopped.");
    }

    // Runs on the worker for queued datagrams and on the caller's thread through process. The
    // post-processing listeners get the whole datagram, header included, even when its payload was
    // too short or its processing failed.
    void dispatch(std::span<const std::uint8_t> datagram, double reception_time_s) {
        // subspan with an offset beyond the end is undefined, hence the size test; a short
        // datagram gives an empty payload and skips the block below.
        const auto payload =
            datagram.size() > SFPHeader::size() ? datagram.subspan(SFPHeader::size()) : std::span<const std::uint8_t>();
        if (payload.size() >= DataTag::size()) {
            try {
                // Replies and status reports arrive on the same flow, so the payload itself has to
                // tell them apart.
                if (is_sync_reply(payload)) {
                    process_sync_reply(payload, reception_time_s);
                } else {
                    process_ris_status(datagram, reception_time_s);
                }
            } catch (const std::exception& e) {
                payload_router_logger().log_exception(logging::Level::ERROR, e, "Error during payload dispatch.");
            }
        }
        call_each(*post_listeners.snapshot(), "Error in post-processing listener", datagram);
    }

    void process_sync_reply(std::span<const std::uint8_t> payload, double reception_time_s) {
        // A reply cut off before the end of its body is dropped here without a log entry; the
        // warning below is for those long enough that still fail to parse.
        if (payload.size() < DataTag::size() + SfpRisSyncPayload::size()) return;
        const auto reply = read_sync_reply(payload);
        if (!reply) {
            if (const auto held = sync_parse_warnings.admit()) {
                payload_router_logger().warning("Failed to parse SYNC reply payload: {}{}", reply.error(), suppressed_note(*held));
            }
            return;
        }
        // A full queue means nobody reads the replies; dropping them costs nothing.
        if (sync_results) {
            (void)sync_results->offer(
                SyncResult{reply->cc_cookie, reply->ris_timetag, reception_time_s, reply->flags, reply->tx_period_ms});
        }
    }

    // The order is ownship, clock, targets, archive, listeners, then observer and antenna azimuth.
    // Failures in the hub and clock steps are caught inside them, so the steps after them still
    // run.
    void process_ris_status(std::span<const std::uint8_t> datagram, double reception_time_s) {
        std::uint64_t packet_number = 0;
        // Counted before screening, so rejected reports are in the number as well.
        if (profiling_enabled) packet_number = performance.count_packet();
        const auto start = std::chrono::steady_clock::now();
        Stopwatch stage;
        PacketStageTimes times;

        // Only a report fit for the hub and the archive goes on; the screen counts and logs the rest.
        const auto admitted = ris_screen.admit(datagram, reception_time_s);
        // A rejected report reaches neither hub, archive nor RIS listeners; dispatch still passes
        // its datagram to the post-processing listeners.
        if (!admitted) return;
        const SfpRisStatusPayload& ris = *admitted;
        times.parse_s = stage.lap_s();

        // The copy keeps one archive alive for the whole packet, even if set_archive replaces it
        // meanwhile, so a packet is not split between two runs.
        std::shared_ptr<SimulationArchive> run_archive;
        {
            std::lock_guard lock(archive_mutex);
            run_archive = archive;
        }

        // The hub's time runs from the ownship to the targets and so includes the clock's.
        if (hub) update_ownship(ris.scenario, reception_time_s, run_archive.get());
        double hub_s = stage.lap_s();

        record_clock_sample(ris.scenario.timetag, reception_time_s, run_archive.get());
        times.clock_s = stage.lap_s();
        hub_s += times.clock_s;

        std::vector<int> inactive_slots;
        std::vector<RealTargetRecord> records;
        try {
            // If this throws, the assignment does not happen and records stays empty; the steps
            // below still run, and the listeners receive an empty list.
            records = real_targets_of(ris.tgt, inactive_slots);
        } catch (const std::exception& e) {
            payload_router_logger().log_exception(logging::Level::ERROR, e, "Failed to parse RIS payload into Target objects.");
        }

        if (hub) update_hub_targets(records, inactive_slots, reception_time_s);
        // With 2 ms for the ownship, 1 ms for the clock and 3 ms for the targets, hub_s is 6 ms
        // and clock_s 1 ms. The stage times overlap and must not simply be added up.
        times.hub_s = hub_s + stage.lap_s();

        if (run_archive) {
            std::array<TrailPosition, DSP_RIS_MAX_TGT> positions{};
            // Keeps the copy within the fixed array however many records there are; the span below
            // passes on just the filled part.
            const std::size_t count = std::min(records.size(), positions.size());
            for (std::size_t index = 0; index < count; ++index) {
                const RealTargetRecord& record = records[index];
                positions[index] = {record.target_id, record._pos_x_ft, record._pos_y_ft, record._pos_z_ft};
            }
            run_archive->add_real_states(reception_time_s, std::span(positions.data(), count));
        }
        times.archive_s = stage.lap_s();

        call_each(*ris_listeners.snapshot(), "Error in RIS target listener", records);
        times.listener_s = stage.lap_s();

        if (profiling_enabled) {
            performance.add_stage_times(times);
            // Stage times are added without an archive too, but a packet is finished, and a report
            // possibly logged, only while a run is being archived.
            if (run_archive) {
                // Measured here, so the total leaves out the status observer and the azimuth
                // update below.
                const double total_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (auto report =
                        performance.finish_packet(reception_time_s, total_s, times, packet_number, wall_seconds())) {
                    payload_router_logger().info("{}", *report);
                }
            }
        }

        // The observer has no try block of its own: an exception from it ends this method, skips
        // the azimuth update and is logged in dispatch.
        if (status_observer) status_observer(ris);
        // The report gives the angle in radians, the hub takes degrees: 1.5708 becomes 90.
        if (hub) hub->set_antenna_azimuth(degrees(static_cast<double>(ris.scenario.ant_nav_az)), now_s());
    }

    // The caller must have checked that there is a hub. The sample depends on the simulation
    // origin, so that is read first, and the same sample then goes to the archive and the hub.
    void update_ownship(const RisScenario& scenario, double reception_time_s, SimulationArchive* run_archive) {
        try {
            const auto origin = hub->read_simulation_origin(&OriginPlacement::of);
            const OwnshipSample sample = ownship_sample_from_ris(scenario, origin, reception_time_s);
            if (run_archive) run_archive->add_ownship_sample(sample);
            hub->set_ownship_sample(sample);
        } catch (const std::exception& e) {
            payload_router_logger().log_exception(logging::Level::ERROR, e, "Failed to update ownship state.");
        }
    }

    void record_clock_sample(std::uint32_t timetag, double reception_time_s, SimulationArchive* run_archive) {
        try {
            // The sample is added with or without an archive, so the clock fit keeps improving
            // between runs.
            clock_synchronizer.add_sample(timetag, reception_time_s);
            // Before the first fit there is no estimate of when the payload was generated; a latency
            // against 0.0 would be the host's uptime.
            if (!clock_synchronizer.has_fit()) return;
            // Received at 120.050 with an estimated sending time of 120.030 gives 0.020 s,
            // archived as 20 ms. A negative result comes from an estimate later than the reception
            // and is not archived.
            const double latency_s = reception_time_s - clock_synchronizer.to_client_time(timetag);
            if (latency_s >= 0.0 && run_archive) run_archive->add_latency_sample(reception_time_s, latency_s * 1000.0);
        } catch (const std::exception&) {
            // A bad sample must not stop the targets of the same packet from being recorded.
        }
    }

    void update_hub_targets(const std::vector<RealTargetRecord>& records, const std::vector<int>& inactive_slots,
                            double reception_time_s) {
        try {
            // The hub is told of the packet even when it holds no targets.
            hub->add_real_packet(reception_time_s);
            // Slots reported inactive are cleared before the states of the active ones are added.
            for (const int slot : inactive_slots) hub->clear_real_target_data(slot);
            std::array<SimulationStateHub::RealStateReport, DSP_RIS_MAX_TGT> reports{};
            const std::size_t count = std::min(records.size(), reports.size());
            for (std::size_t index = 0; index < count; ++index) {
                const RealTargetRecord& record = records[index];
                reports[index] = {record.target_id,
                                  {record._pos_x_ft, record._pos_y_ft, record._pos_z_ft},
                                  record.current_heading_deg,
                                  record.raw_heading};
            }
            hub->add_real_states(reception_time_s, std::span(reports.data(), count));
        } catch (const std::exception& e) {
            payload_router_logger().log_exception(logging::Level::ERROR, e, "Failed to process RIS targets for Hub.");
        }
    }

    // ---- worker lifecycle ----

    void start_worker() {
        std::lock_guard lock(worker_mutex);
        // The wait of zero seconds is a poll: a worker that still runs and has not been told to
        // stop is kept, which makes a repeated start harmless. One that ended or was told to stop
        // is retired first.
        if (worker && worker->finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
            !worker->stop->load()) {
            return;
        }
        // May block for up to the join time-out with the worker mutex held, so shutdown and
        // worker_running wait as well.
        if (worker) retire_worker_locked();
        // The radar may have restarted while the link was down: its first report is taken whatever
        // its time tag.
        ris_screen.restart();

        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        // The worker co-owns the state: one abandoned after the join time-out stays safe.
        std::thread thread([self = shared_from_this(), stop, done = std::move(done)]() mutable {
#if defined(__linux__)
            // Linux allows 15 characters in a thread name; this one has 14.
            pthread_setname_np(pthread_self(), "PayloadProcess");
#endif
            self->run_worker(stop);
            // The last statement of the thread, so once the future is ready the join has next to
            // nothing left to wait for.
            done.set_value();
        });
        worker = Worker{std::move(thread), std::move(stop), std::move(finished)};
    }

    void shutdown() {
        payload_router_logger().info("Shutting down payload router worker thread...");
        std::lock_guard lock(worker_mutex);
        // A second shutdown finds no worker and returns, so the destructor may follow an explicit
        // call.
        if (!worker) return;
        // The flag is set before the wake-up; the other way round the worker could test it too
        // early and sleep on until its wait runs out.
        worker->stop->store(true);
        processing_queue.wake_waiters();
        retire_worker_locked();
    }

    // Waits for the current worker to end, or lets it go when it does not end in time.
    void retire_worker_locked() {
        // The caller holds worker_mutex and has made sure that a worker exists.
        const auto timeout = std::chrono::duration<double>(ROUTER_WORKER_JOIN_TIMEOUT_S);
        if (worker->thread.joinable()) {
            if (worker->finished.wait_for(timeout) == std::future_status::ready) {
                worker->thread.join();
            } else {
                payload_router_logger().warning("Payload processing thread did not shut down cleanly.");
                // The thread goes on by itself, with the state it co-owns and a flag that stays
                // set.
                worker->thread.detach();
            }
        }
        // Must come after the join or detach, since destroying a std::thread that is still
        // joinable ends the program.
        worker.reset();
    }

    bool worker_running() {
        std::lock_guard lock(worker_mutex);
        return worker && !worker->stop->load() &&
               worker->finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
};

RadarFeed::RadarFeed(std::shared_ptr<SimulationStateHub> hub, std::shared_ptr<SyncResultQueue> sync_results,
                     StatusObserver status_observer, MonotonicClock clock)
    : state_(std::make_shared<State>()) {
    // The worker reads these members without a lock, so they are filled in before it starts and
    // left alone afterwards.
    state_->hub = std::move(hub);
    state_->sync_results = std::move(sync_results);
    state_->status_observer = std::move(status_observer);
    state_->clock = std::move(clock);
    if (state_->profiling_enabled) state_->performance.reset(wall_seconds());
    state_->start_worker();
}

RadarFeed::~RadarFeed() {
    state_->shutdown();
}

void RadarFeed::accept(std::span<const std::uint8_t> datagram) {
    state_->accept(datagram);
}

void RadarFeed::take_json_status(std::span<const std::uint8_t> payload) {
    state_->take_json_status(payload);
}

RadarFeed::ListenerId RadarFeed::add_post_processing_listener(PostProcessingListener listener) {
    return state_->post_listeners.add(std::move(listener));
}

void RadarFeed::remove_post_processing_listener(ListenerId id) {
    state_->post_listeners.remove(id);
}

RadarFeed::ListenerId RadarFeed::add_ris_target_listener(RisTargetListener listener) {
    return state_->ris_listeners.add(std::move(listener));
}

void RadarFeed::remove_ris_target_listener(ListenerId id) {
    state_->ris_listeners.remove(id);
}

void RadarFeed::set_archive(std::shared_ptr<SimulationArchive> archive) {
    // Taken before the move below, which leaves the parameter empty.
    const bool new_run = archive != nullptr;
    {
        std::lock_guard lock(state_->archive_mutex);
        state_->archive = std::move(archive);
    }
    // The performance figures start afresh with each new archive; taking the archive away keeps
    // those of the run that ended.
    if (new_run) state_->performance.reset(wall_seconds());
}

// The reference points into the state and must not be used after the feed is gone.
const ClockSynchronizer& RadarFeed::clock_synchronizer() const {
    return state_->clock_synchronizer;
}

std::vector<PerformanceSample> RadarFeed::get_performance_samples() const {
    if (!state_->profiling_enabled) return {};
    return state_->performance.samples();
}

std::uint64_t RadarFeed::performance_packet_count() const {
    return state_->performance.packet_count();
}

RisScreeningCounts RadarFeed::ris_screening_counts() const {
    return state_->ris_screen.counts();
}

void RadarFeed::start_worker() {
    state_->start_worker();
}

void RadarFeed::shutdown() {
    state_->shutdown();
}

bool RadarFeed::is_worker_running() const {
    return state_->worker_running();
}

// Handles a datagram at once on the caller's thread, without the queue and without the flow check
// of accept.
void RadarFeed::process(std::span<const std::uint8_t> datagram, double reception_time_s) {
    state_->dispatch(datagram, reception_time_s);
}

}  // namespace rts
