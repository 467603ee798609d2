#pragma once

// Reading a run's files on a thread of its own, so that the window that asked stays responsive
// through the gigabytes of an hour's run: the read reports its bytes as it goes (for a progress
// bar), can be stopped, and hands its result to the GUI thread. One read at a time; starting
// another stops the one under way first.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <utility>

namespace rts {

// The progress of one read, shared by its thread (which reports) and the GUI (which shows it and
// may stop it).
class ReadTracker final : public ReadProgress {
public:
    bool on_bytes_read(std::uint64_t bytes) override;

    // What the read expects to read in all; 0 while unknown.
    void set_total_bytes(std::uint64_t bytes) { total_bytes_.store(bytes, std::memory_order_relaxed); }
    std::uint64_t total_bytes() const { return total_bytes_.load(std::memory_order_relaxed); }
    std::uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }
    // 0..1; 0 while the total is unknown (a read may read a file twice; it never shows past 1).
    double fraction() const;

    void stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> total_bytes_{0};
    std::atomic<std::uint64_t> bytes_read_{0};
    std::atomic<bool> stopped_{false};
};

class BackgroundRead {
public:
    // Results are handed over on the thread of `context`, which must outlive this object (make
    // this a member of the window it delivers to).
    explicit BackgroundRead(QObject* context) : context_(context) {}
    // Stops the read under way and waits for its thread: nothing reaches the window afterwards.
    ~BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // Runs `work` on a new thread and passes its outcome to `done` on the GUI thread, unless the
    // read is stopped or replaced before. A failure thrown by `work` arrives as a failed outcome.
    template <typename T>
    void start(std::function<AnalysisOutcome<T>(ReadTracker&)> work, std::function<void(AnalysisOutcome<T>)> done);

    // Stops the read under way (its result is dropped) and waits for its thread; the reader checks
    // between blocks, so this takes about one block's read.
    void stop();
    // From start until its result is handed over or it is stopped.
    bool running() const { return running_; }
    // The progress of the latest read; 0 before the first.
    double fraction() const { return tracker_ ? tracker_->fraction() : 0.0; }
    std::uint64_t bytes_read() const { return tracker_ ? tracker_->bytes_read() : 0; }
    std::uint64_t total_bytes() const { return tracker_ ? tracker_->total_bytes() : 0; }

private:
    void join();

    QObject* context_;
    std::thread thread_;
    std::shared_ptr<ReadTracker> tracker_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
};

template <typename T>
void BackgroundRead::start(std::function<AnalysisOutcome<T>(ReadTracker&)> work,
                           std::function<void(AnalysisOutcome<T>)> done) {
    stop();
    tracker_ = std::make_shared<ReadTracker>();
    const std::uint64_t generation = ++generation_;
    running_ = true;
    thread_ = std::thread([this, context = context_, tracker = tracker_, generation, work = std::move(work),
                           done = std::move(done)]() mutable {
        std::shared_ptr<AnalysisOutcome<T>> outcome;
        try {
            outcome = std::make_shared<AnalysisOutcome<T>>(work(*tracker));
        } catch (const std::bad_alloc&) {
            outcome = std::make_shared<AnalysisOutcome<T>>(
                AnalysisOutcome<T>::failure("not enough memory to hold what the files need"));
        } catch (const std::exception& error) {
            outcome = std::make_shared<AnalysisOutcome<T>>(AnalysisOutcome<T>::failure(error.what()));
        }
        if (tracker->stopped()) return;
        // The context outlives this thread (the destructor joins it), and a queued call to it is
        // dropped when it goes; `this` is only touched on the GUI thread, inside the call.
        QMetaObject::invokeMethod(
            context,
            [this, generation, outcome, done = std::move(done)]() {
                if (generation != generation_ || !running_) return;
                running_ = false;
                join();
                done(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace rts
