/*
 * Runs a program through posix_spawn and gathers both of its output streams in memory. start()
 * makes two pipes, gives the write ends to the child and the read ends to the new object, whose
 * thread runs drain() until both pipes end. That thread shares the texts and stdout_closed_ with
 * the callers under mutex_, and changed_ wakes first_stdout_line(). exit_ is used outside that
 * lock, so send_signal() and wait() belong on one thread.
 */
#include "support/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <array>
#include <cerrno>

extern char** environ;

namespace rts::testing {

namespace {

constexpr auto WAIT_POLL_INTERVAL = std::chrono::milliseconds(10);

// The flag is set as the pipe is made, so a program spawned meanwhile from another thread cannot
// inherit a write end and hold the pipe open.
bool make_pipe(std::array<int, 2>& ends) {
    return ::pipe2(ends.data(), O_CLOEXEC) == 0;
}

// Entries of -1 are skipped, so this also serves when only one of the two pipes was made.
void close_both(std::array<int, 2>& ends) {
    for (int& fd : ends) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// An exit(3) gives exited true and code 3; a death by SIGTERM leaves exited false and code -1,
// with signal 15.
ChildExit decode_status(int status) {
    ChildExit result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    if (!make_pipe(out) || !make_pipe(err)) {
        close_both(out);
        close_both(err);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the new descriptors; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // A child that reads its input gets end of file at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    // These pointers lead into argv_text, which must be complete before they are taken and outlive
    // the spawn.
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The path is used as given: posix_spawn, unlike posix_spawnp, does not search PATH.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent then drops its write ends: with one still open, drain() would never see the pipe
    // end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0], err[0]));
}

ChildProcess::ChildProcess(pid_t pid, int stdout_fd, int stderr_fd)
    : pid_(pid), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {
    // Started in the body, once every member that drain() uses is constructed.
    reader_ = std::thread([this] { drain(); });
}

// A child nobody waited for is killed here unless it has already ended. The descriptors are closed
// only after the join, because the reader polls them until then.
ChildProcess::~ChildProcess() {
    if (!exit_) wait(std::chrono::milliseconds(0));
    if (reader_.joinable()) reader_.join();
    ::close(stdout_fd_);
    ::close(stderr_fd_);
}

void ChildProcess::drain() {
    std::array<pollfd, 2> fds{{{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}}};
    std::array<char, 4096> buffer{};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, a hang-up included: it delivers what is left in the pipe,
            // then 0 at the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (count <= 0) {
                // The descriptor itself is closed by the destructor; poll skips negative entries.
                fds[i].fd = -1;
                --open_count;
                if (i == 0) stdout_closed_ = true;
            } else {
                (i == 0 ? stdout_ : stderr_).append(buffer.data(), static_cast<std::size_t>(count));
            }
            changed_.notify_all();
        }
    }
    // Also reached when poll fails, so a caller waiting for a line is woken rather than left to
    // its timeout.
    std::lock_guard lock(mutex_);
    stdout_closed_ = true;
    changed_.notify_all();
}

std::optional<std::string> ChildProcess::first_stdout_line(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool got_line =
        changed_.wait_for(lock, timeout, [this] { return stdout_.find('\n') != std::string::npos || stdout_closed_; });
    // The line stays in stdout_, so a later call returns it again. Output "ready\nport" gives
    // "ready"; "port" alone, then closed, gives nothing.
    const auto end = stdout_.find('\n');
    if (!got_line || end == std::string::npos) return std::nullopt;
    return stdout_.substr(0, end);
}

bool ChildProcess::send_signal(int signal) {
    // Once the child is reaped its pid may belong to another process, so it must not be signalled.
    if (exit_) return false;
    return ::kill(pid_, signal) == 0;
}

ChildExit ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (exit_) return *exit_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        // Returns 0 while the child still runs, which leads on to the deadline check and the
        // sleep.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_ = decode_status(status);
            break;
        }
        // No status can be had, for instance because the child was reaped elsewhere; the default
        // result has exited false, code -1 and signal 0.
        if (done < 0 && errno != EINTR) {
            exit_ = ChildExit{};
            break;
        }
        // Checked after waitpid, so even a zero timeout reports the real exit of a child that has
        // already ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            exit_ = decode_status(status);
            exit_->killed_after_timeout = true;
            break;
        }
        std::this_thread::sleep_for(WAIT_POLL_INTERVAL);
    }
    // The child is gone, so both pipes reach their end and the reader finishes.
    if (reader_.joinable()) reader_.join();
    return *exit_;
}

std::string ChildProcess::stdout_text() const {
    std::lock_guard lock(mutex_);
    return stdout_;
}

std::string ChildProcess::stderr_text() const {
    std::lock_guard lock(mutex_);
    return stderr_;
}

}  // namespace rts::testing
