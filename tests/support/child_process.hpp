#pragma once

// Starts a program as a child process with its standard output and error on pipes, so a test can
// wait for a line it prints, signal it, and collect its exit status and everything it wrote. The
// pipes are drained by a thread all along, so a talkative child never blocks on a full pipe.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace rts::testing {

struct ChildExit {
    // True when it ended by exit(); else `signal` says which signal ended it.
    bool exited = false;
    int code = -1;
    int signal = 0;
    // True when the wait ran out and the child was killed with SIGKILL.
    bool killed_after_timeout = false;
};

class ChildProcess {
public:
    // Starts `program` with `arguments` (without the program name); absent when it cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The first line of standard output (without its line feed), waiting up to `timeout`; absent when
    // none came in time or the output ended before a full line.
    std::optional<std::string> first_stdout_line(std::chrono::milliseconds timeout);
    // False when the child is already reaped or the signal could not be sent.
    bool send_signal(int signal);
    // Waits up to `timeout` for the child to end; after it, SIGKILL and a final wait. The exit is
    // kept, so later calls return it again.
    ChildExit wait(std::chrono::milliseconds timeout);

    // What the child wrote so far (all of it once `wait` returned).
    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    ChildProcess(pid_t pid, int stdout_fd, int stderr_fd);
    void drain();

    pid_t pid_;
    int stdout_fd_;
    int stderr_fd_;
    std::optional<ChildExit> exit_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string stdout_;
    std::string stderr_;
    bool stdout_closed_ = false;
    std::thread reader_;
};

}  // namespace rts::testing
