// The external profiler while the receive thread and the feed's worker forward and the GUI thread
// starts and stops it: no copy is torn or sent on a closed socket, and none leaves once stopped.

#include "core/sfp/external_profiler.hpp"

#include "core/sfp/sfp_header.hpp"
#include "support/udp_peer.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::UdpPeer;

Bytes numbered_datagram(std::uint32_t number) {
    Bytes datagram = make_single_fragment_header(SFP_FLOW_RIS, 0, 4).to_bytes();
    for (int shift = 0; shift < 32; shift += 8) datagram.push_back(static_cast<std::uint8_t>(number >> shift));
    return datagram;
}

std::uint32_t number_of(const Bytes& datagram) {
    std::uint32_t number = 0;
    for (int i = 0; i < 4; ++i) number |= static_cast<std::uint32_t>(datagram[datagram.size() - 4 + i]) << (8 * i);
    return number;
}

constexpr std::uint32_t SENTINEL = 0xFFFFFFFFU;

// Takes every copy that reaches a listener as it comes, so that none is lost to a full buffer,
// until the sentinel arrives.
class Collector {
public:
    explicit Collector(UdpPeer& listener)
        : listener_(listener), thread_([this] {
              while (!done_.load()) {
                  const auto copy = listener_.receive(std::chrono::milliseconds(20));
                  if (!copy) continue;
                  std::lock_guard lock(mutex_);
                  if (copy->size() != numbered_datagram(0).size()) {
                      sizes_ok_ = false;
                  } else if (number_of(*copy) == SENTINEL) {
                      done_ = true;
                  } else {
                      numbers_.insert(number_of(*copy));
                  }
              }
          }) {}
    ~Collector() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Sends the sentinel after everything else and waits until the collector has taken it. A
    // listener still full of copies may drop it, so it is sent again until it gets through.
    bool finish(UdpPeer& sender) {
        const auto deadline = std::chrono::steady_clock::now() + testing::WAIT_LIMIT;
        while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
            sender.send(numbered_datagram(SENTINEL), listener_.endpoint());
            testing::wait_until([this] { return done_.load(); }, std::chrono::milliseconds(100));
        }
        const bool seen = done_.load();
        done_ = true;
        thread_.join();
        return seen;
    }
    std::set<std::uint32_t> numbers() const {
        std::lock_guard lock(mutex_);
        return numbers_;
    }
    bool sizes_ok() const {
        std::lock_guard lock(mutex_);
        return sizes_ok_;
    }

private:
    UdpPeer& listener_;
    mutable std::mutex mutex_;
    std::set<std::uint32_t> numbers_;
    bool sizes_ok_ = true;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(ExternalProfilerConcurrency, ForwardsRacingStartAndStopSendOnlyWholeCopiesWhileActive) {
    UdpPeer listener_a;
    UdpPeer listener_b;
    Collector collect_a(listener_a);
    Collector collect_b(listener_b);
    ExternalProfiler profiler;
    std::atomic<bool> running{true};
    std::atomic<std::uint32_t> sent{0};

    const auto forwarder = [&](bool port_a) {
        const UdpEndpoint radar{"127.0.0.1", 60003};
        while (running.load()) {
            const Bytes datagram = numbered_datagram(sent.fetch_add(1));
            if (port_a) {
                profiler.forward_to_port_a(datagram, radar);
            } else {
                profiler.forward_to_port_b(datagram);
            }
        }
    };
    std::thread receive_thread(forwarder, true);
    std::thread worker_thread(forwarder, false);

    // The GUI thread toggles while both forward.
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(profiler.start(listener_a.endpoint().port, listener_b.endpoint().port));
        const std::uint32_t started_at = sent.load();
        ASSERT_TRUE(testing::wait_until([&] { return sent.load() > started_at + 20; }));
        profiler.stop();
    }
    // A number is taken before its forward looks at the sockets, so every copy sent was numbered
    // before the last stop returned.
    const std::uint32_t sent_before_final_stop = sent.load();
    ASSERT_TRUE(testing::wait_until([&] { return sent.load() > sent_before_final_stop + 1000; }));
    running = false;
    receive_thread.join();
    worker_thread.join();
    UdpPeer sentinel_sender;
    ASSERT_TRUE(collect_a.finish(sentinel_sender));
    ASSERT_TRUE(collect_b.finish(sentinel_sender));

    for (const Collector* collector : {&collect_a, &collect_b}) {
        EXPECT_TRUE(collector->sizes_ok());
        const auto numbers = collector->numbers();
        ASSERT_FALSE(numbers.empty());
        EXPECT_LT(*numbers.rbegin(), sent_before_final_stop);
    }
    EXPECT_EQ(profiler.failed_forwards(), 0U);
}

}  // namespace
}  // namespace rts
