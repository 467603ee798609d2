#pragma once

// SIGINT and SIGTERM turned into a request to stop, for as long as the object lives; the previous
// handlers come back afterwards. A signal can only set a flag, so the flag is process-wide.

#include <csignal>

namespace rts::cli {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool stop_requested() const;

private:
    struct sigaction previous_interrupt_ {};
    struct sigaction previous_terminate_ {};
};

}  // namespace rts::cli
