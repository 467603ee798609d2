/*
 * Turns SIGINT and SIGTERM into a flag that a running loop can poll, for as long as a StopSignals
 * object lives; its destructor restores the previous handlers.
 */
#include "app/rtsim/stop_signals.hpp"

namespace rts::cli {

namespace {

volatile std::sig_atomic_t stop_flag = 0;

extern "C" void request_stop(int /*signal*/) {
    stop_flag = 1;
}

}  // namespace

StopSignals::StopSignals() {
    // Cleared before the handlers are installed, so an earlier stop does not end this run.
    stop_flag = 0;
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_interrupt_);
    sigaction(SIGTERM, &action, &previous_terminate_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previous_interrupt_, nullptr);
    sigaction(SIGTERM, &previous_terminate_, nullptr);
}

bool StopSignals::stop_requested() const {
    return stop_flag != 0;
}

}  // namespace rts::cli
