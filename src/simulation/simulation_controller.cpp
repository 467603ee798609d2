#include "simulation/simulation_controller.hpp"

#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "communication/communicator_manager.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/links/communicator_interface.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "simulation/run_metadata.hpp"
#include "utils/config_manager.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace rts {

namespace {

constexpr int STATUS_MESSAGE_AFTER_RUN_MS = 5000;

}  // namespace

// Who the background start may still reach. Both pointers are read and cleared only on the host's
// event loop thread, where every hand-over runs.
struct SimulationController::Handover {
    SimulationController* controller = nullptr;
    SimulationHost* host = nullptr;
};

SimulationController::SimulationController(std::shared_ptr<CommunicatorManager> communicator_manager,
                                           std::shared_ptr<SimulationStateHub> simulation_hub,
                                           std::shared_ptr<DebugPayloadRouter> payload_router,
                                           std::shared_ptr<ConfigManager> config_manager, logging::Logger& logger,
                                           std::shared_ptr<EventLoop> host_loop)
    : communicator_manager_(std::move(communicator_manager)),
      simulation_hub_(std::move(simulation_hub)),
      payload_router_(std::move(payload_router)),
      config_manager_(std::move(config_manager)),
      logger_(logger),
      host_loop_(std::move(host_loop)),
      handover_(std::make_shared<Handover>()) {
    handover_->controller = this;
}

SimulationController::~SimulationController() {
    handover_->controller = nullptr;
    handover_->host = nullptr;
    if (archive_save_thread_.joinable()) archive_save_thread_.join();
}

void SimulationController::detach_host(SimulationHost& host) {
    if (handover_->host == &host) handover_->host = nullptr;
}

void SimulationController::start_simulation(SimulationHost& host) {
    SimulationRunState& state = host.run_state();
    const auto link = communicator_manager_ ? communicator_manager_->target_communicator() : nullptr;
    if (!link || !link->is_open()) {
        host.show_dialog(DialogKind::WARNING, "Not Connected", "Please connect before starting.");
        state._start_in_progress_main = false;
        host._update_button_states();
        return;
    }
    const auto scenario = host.scenario();
    if (!scenario || scenario->size() == 0) {
        host.show_dialog(DialogKind::INFORMATION, "Empty Scenario", "Cannot start an empty scenario.");
        state._start_in_progress_main = false;
        host._update_button_states();
        return;
    }

    // Checked before the radar is touched: failing later would leave the scenario sent to the
    // radar with no run to move it.
    const std::optional<double> update_time = host.update_time();
    if (!update_time) {
        const std::string reason = "The update interval is not a number of seconds (0 or more).";
        logger_.error("Failed to start SimulationEngine: {}", reason);
        host.show_dialog(DialogKind::ERROR, "Start Failed", "Error: " + reason);
        _finalize_start_failure(host);
        return;
    }

    host.show_status_message("Starting simulation...", 0);
    host._update_button_states();
    simulation_hub_->reset();
    host.clear_trails();
    // The scenario goes to the radar as it stands, and after an earlier run without a reset its
    // targets stand where they ended, inactive: the radar would start them there and never see
    // them fly. The engine resets it again when it loads it, too late for the send.
    scenario->reset_simulation();
    handover_->host = &host;

    // The start thread owns copies of everything it touches; it reaches the host only through
    // posts to the host's loop, which check that host and controller still exist.
    const double update_time_s = *update_time;
    auto hub = simulation_hub_;
    auto router = payload_router_;
    // Read here, on the host's thread, where the latency is measured.
    const double prediction_horizon_s = prediction_horizon_source_ ? prediction_horizon_source_() : 0.0;
    auto handover = handover_;
    std::weak_ptr<EventLoop> loop = host_loop_;
    logging::Logger& logger = logger_;
    const RadarResetTimeouts timeouts = reset_timeouts_;

    // `abandoned` runs instead of `work` when nobody is left to receive the result.
    const auto post = [loop, handover](std::function<void(SimulationController&, SimulationHost&)> work,
                                       std::function<void()> abandoned = {}) {
        if (auto alive = loop.lock()) {
            alive->post([handover, work = std::move(work), abandoned = std::move(abandoned)] {
                if (handover->controller && handover->host) {
                    work(*handover->controller, *handover->host);
                } else if (abandoned) {
                    abandoned();
                }
            });
        } else if (abandoned) {
            abandoned();
        }
    };
    const auto fail = [post](const std::string& text) {
        post([text](SimulationController& controller, SimulationHost& target) {
            target.show_dialog(DialogKind::ERROR, "Start Failed", text);
            controller._finalize_start_failure(target);
        });
    };

    std::thread([=, &logger] {
        logger.info("Background start process initiated.");
        if (!reset_radar(logger, link.get(), *hub, timeouts)) {
            logger.error("Radar reset failed. Aborting start.");
            fail("Could not reset radar state. Simulation aborted.");
            return;
        }
        logger.info("Capturing current ownship state as simulation origin.");
        hub->set_simulation_origin(hub->get_ownship_state());

        logger.info("Sending initial scenario state...");
        if (!link->send_scenario(*scenario)) {
            logger.error("Failed to send scenario. Aborting start.");
            fail("Could not send scenario. Aborted.");
            return;
        }

        std::shared_ptr<SimulationEngine> engine;
        std::shared_ptr<SimulationArchive> archive;
        try {
            logger.info("Initializing SimulationEngine.");
            engine = std::make_shared<SimulationEngine>(link, hub);
            engine->set_update_interval(update_time_s);
            // The first updates are already sent ahead; the host refines the horizon as it runs.
            engine->set_prediction_horizon(prediction_horizon_s);
            engine->load_scenario(scenario);

            double total_time_s = 0.0;
            for (const auto& target : scenario->get_all_targets()) {
                total_time_s = std::max(total_time_s, target->_total_duration_s.load());
            }

            archive = std::make_shared<SimulationArchive>(*scenario);
            engine->set_archive(archive);
            if (router) router->set_archive(archive);

            logger.info("Starting SimulationEngine thread.");
            engine->start();
            post(
                [engine, archive, total_time_s](SimulationController& controller, SimulationHost& target) {
                    controller._finalize_start_success(target, engine, archive, total_time_s);
                },
                // The host went away while the run started: a run nobody can stop must not go on
                // sending to the radar, nor the router keep recording into its archive.
                [engine, archive, router, &logger] {
                    logger.warning("Simulation started after its window had gone; stopping it.");
                    engine->stop();
                    if (router) router->set_archive(nullptr);
                    archive->discard();
                });
        } catch (const std::exception& e) {
            logger.log_exception(logging::Level::ERROR, e, "Failed to start SimulationEngine: {}", e.what());
            if (engine) engine->stop();
            // The router must not keep recording into the archive of a run that never started.
            if (router) router->set_archive(nullptr);
            if (archive) archive->discard();
            fail(std::string("Error: ") + e.what());
        }
    }).detach();
}

bool SimulationController::_reset_radar_state_no_ui() {
    return radar_reset_task()();
}

bool SimulationController::reset_radar_state(SimulationHost& /*host*/) {
    return _reset_radar_state_no_ui();
}

std::function<bool()> SimulationController::radar_reset_task() const {
    auto link = communicator_manager_ ? communicator_manager_->target_communicator() : nullptr;
    return [link = std::move(link), hub = simulation_hub_, &logger = logger_, timeouts = reset_timeouts_] {
        return reset_radar(logger, link.get(), *hub, timeouts);
    };
}

void SimulationController::_finalize_start_success(SimulationHost& host, std::shared_ptr<SimulationEngine> engine,
                                                   std::shared_ptr<SimulationArchive> archive, double total_time_s) {
    SimulationRunState& state = host.run_state();
    simulation_engine_ = engine;
    state.simulation_engine = std::move(engine);
    current_archive_ = archive;
    state.current_archive = std::move(archive);
    state.total_sim_time = total_time_s;
    state.sim_elapsed_time = 0.0;
    host._update_simulation_progress_display();
    host.clear_previews();
    state.is_simulation_running = true;
    state._start_in_progress_main = false;
    host._update_button_states();
    host.show_status_message("Simulation running", 0);
    logger_.info("Simulation started successfully.");
}

void SimulationController::_finalize_start_failure(SimulationHost& host) {
    SimulationRunState& state = host.run_state();
    state.is_simulation_running = false;
    state._start_in_progress_main = false;
    host._update_button_states();
    host.clear_status_message();
    logger_.warning("Simulation start process failed and was finalized.");
}

void SimulationController::stop_simulation(SimulationHost& host) {
    if (!host.run_state().is_simulation_running) return;
    logger_.info("Stopping live simulation (user request)...");
    _stop_or_finish_simulation(host, true);
}

void SimulationController::on_simulation_finished(SimulationHost& host) {
    if (!host.run_state().is_simulation_running) return;
    logger_.info("Simulation engine finished execution.");
    _stop_or_finish_simulation(host, false);
}

void SimulationController::_stop_or_finish_simulation(SimulationHost& host, bool was_stopped_by_user) {
    SimulationRunState& state = host.run_state();
    // The engine stops first, so that the radar gets no update once the run has ended; the router
    // lets go of the archive next, so that it holds the run and nothing after it. Only then is the
    // archive written, which takes seconds for a long run, on a thread of its own.
    std::optional<double> run_update_interval_s = host.update_time();
    if (simulation_engine_) {
        // The interval the run was played with, whatever the field says by now.
        run_update_interval_s = simulation_engine_->update_interval_s();
        simulation_engine_->stop();
        simulation_engine_.reset();
        state.simulation_engine.reset();
    }
    if (current_archive_) {
        std::shared_ptr<SimulationArchive> archive = std::move(current_archive_);
        current_archive_.reset();
        state.current_archive.reset();
        if (payload_router_) payload_router_->set_archive(nullptr);
        // The router may be half-way through a report it took the archive for; it is let in, and
        // nothing after it.
        archive->finish_recording();
        const auto monitor = host.latency_monitor();
        auto metadata =
            collect_run_metadata(logger_, monitor.get(), config_manager_.get(), payload_router_.get(),
                                 run_update_interval_s);
        _save_archive_in_background(std::move(archive), std::move(metadata));
    }
    state.is_simulation_running = false;
    host._update_button_states();
    if (was_stopped_by_user) {
        host.show_status_message("Simulation stopped.", STATUS_MESSAGE_AFTER_RUN_MS);
    } else {
        host.show_status_message("Simulation finished.", STATUS_MESSAGE_AFTER_RUN_MS);
        host.show_notice("Simulation has finished.");
    }
}

void SimulationController::_save_archive_in_background(std::shared_ptr<SimulationArchive> archive,
                                                       nlohmann::ordered_json metadata) {
    ++archive_saves_pending_;
    std::weak_ptr<EventLoop> loop = host_loop_;
    // Reaches the controller, and the host when it is still there, on the host's loop.
    const auto post = [loop, handover = handover_](std::function<void(SimulationController&, SimulationHost*)> work) {
        if (const auto alive = loop.lock()) {
            alive->post([handover, work = std::move(work)] {
                if (handover->controller) work(*handover->controller, handover->host);
            });
        }
    };
    struct Job {
        std::thread previous;
        std::shared_ptr<SimulationArchive> archive;
        nlohmann::ordered_json metadata;
    };
    auto job = std::make_shared<Job>(Job{std::move(archive_save_thread_), std::move(archive), std::move(metadata)});
    const auto save = [post, job, &logger = logger_] {
        // Runs that end in quick succession are saved one after the other, in order.
        if (job->previous.joinable()) job->previous.join();
        int reported_percent = -1;
        std::string path;
        try {
            path = job->archive->save(job->metadata, [&](double fraction) {
                const int percent = static_cast<int>(fraction * 100.0);
                if (percent == reported_percent) return;
                reported_percent = percent;
                post([fraction](SimulationController&, SimulationHost* host) {
                    if (host) host->show_archive_save_progress(fraction);
                });
            });
        } catch (const std::exception& e) {
            logger.log_exception(logging::Level::ERROR, e, "Saving the simulation archive failed: {}", e.what());
        }
        post([path](SimulationController& controller, SimulationHost* host) {
            controller._on_archive_saved(host, path);
        });
    };
    try {
        archive_save_thread_ = std::thread(save);
    } catch (const std::system_error& e) {
        logger_.error("No thread for the archive save ({}); saving it here.", e.what());
        save();
    }
}

void SimulationController::_on_archive_saved(SimulationHost* host, const std::string& path) {
    --archive_saves_pending_;
    last_archive_path_ = path;
    if (host == nullptr) return;
    host->_refresh_analysis_list();
    if (path.empty()) {
        // The archive's own lines on the console say why.
        host->show_status_message("Simulation archive could not be saved.", 0);
    } else {
        // The file's name only: the status bar has little room, and the folder is always the same.
        host->show_status_message("Simulation archive saved: " + std::filesystem::path(path).filename().string(),
                                  STATUS_MESSAGE_AFTER_RUN_MS);
    }
}

}  // namespace rts
