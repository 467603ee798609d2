// Sustained RIS status throughput over loopback: a separate sender process paces 32-target status
// datagrams at a fixed rate for one second; the rate counts as sustained when every datagram was
// processed into the hub and the run archive (no loss anywhere: socket buffer, processing queue).
// The rate steps up by half each round until the first loss. The same search against a bare
// receive loop on a plain socket, in the same run, gives the machine's own ceiling; the ratio of the
// two is the figure that travels between machines.
//
// A third search runs the link into a hand-off alone: the same queue of the feed's capacity, which
// never makes the receive thread wait, emptied by a thread that only counts. Every datagram then
// costs a wake-up of a second thread, and the consumer must never fall a whole queue behind; on a
// small machine shared with the sender that, not the feed's work, bounds what any consumer behind
// such a queue sustains. "feed_share_of_handoff" says how much of that bound the feed keeps.
#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "core/sfp/radar_feed.hpp"
#include "core/sfp/sfp_datagram_sink.hpp"
#include "core/sfp/sfp_header.hpp"
#include "utils/bounded_queue.hpp"
#include "utils/csv_logger.hpp"
#include "utils/logger.hpp"
#include "utils/network.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double FIRST_RATE_HZ = 2000.0;
constexpr double RATE_STEP = 1.5;
constexpr double LAST_RATE_HZ = 400000.0;
constexpr auto SEND_DURATION = std::chrono::seconds(1);
constexpr auto SETTLE_QUIET = std::chrono::milliseconds(300);

std::vector<std::uint8_t> ris_datagram() {
    rts::SfpRisStatusPayload payload;
    payload.scenario.latitude = 44.5F;
    payload.scenario.longitude = 8.9F;
    for (std::size_t slot = 0; slot < rts::DSP_RIS_MAX_TGT; ++slot) {
        const float offset = static_cast<float>(slot) * 900.0F;
        payload.tgt[slot] = rts::RisTarget{1, 1.2F, 5000.0F + offset, -3000.0F + offset, 6000.0F, {}};
    }
    auto datagram = rts::make_single_fragment_header(rts::SFP_FLOW_RIS, 0, rts::SfpRisStatusPayload::size()).to_bytes();
    const auto bytes = payload.to_bytes();
    datagram.insert(datagram.end(), bytes.begin(), bytes.end());
    return datagram;
}

// Paces `count` datagrams to 127.0.0.1:`port` at `rate_hz`, in 1 ms slices. Each report carries
// the next time tag, as a radar's do, so the feed takes every one.
void send_paced(std::vector<std::uint8_t>& datagram, std::uint16_t port, double rate_hz, std::uint64_t count) {
    constexpr std::size_t TIMETAG_OFFSET = rts::SFPHeader::size() + rts::SfpRisStatusPayload::SCENARIO_OFFSET;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    while (sent < count) {
        const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
        const std::uint64_t due = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(elapsed_s * rate_hz) + 1);
        while (sent < due) {
            const auto timetag = static_cast<std::uint32_t>(sent + 1);
            for (std::size_t byte = 0; byte < 4; ++byte) {
                datagram[TIMETAG_OFFSET + byte] = static_cast<std::uint8_t>(timetag >> (8 * byte));
            }
            const auto result =
                ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            if (result < 0 && (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)) continue;
            ++sent;
        }
        std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(sent) / rate_hz));
    }
    ::close(fd);
}

// The sender: one child process, forked before the bench has made anything, that sends a round
// whenever it is asked to. A child forked afresh for each round would share, copy-on-write, every
// page the receiver under test had by then: its first write to each of them (the hub's histories,
// the archive's queues) would cost a page copy while the round ran, a cost of the bench that falls
// on the receiver that keeps the most state.
class SenderProcess {
public:
    SenderProcess() {
        int commands[2];
        int acks[2];
        if (::pipe(commands) != 0 || ::pipe(acks) != 0) throw std::runtime_error("no pipe for the sender");
        _child = ::fork();
        if (_child < 0) throw std::runtime_error("no sender process");
        if (_child == 0) {
            ::close(commands[1]);
            ::close(acks[0]);
            auto datagram = ris_datagram();
            Round round{};
            while (::read(commands[0], &round, sizeof(round)) == static_cast<ssize_t>(sizeof(round))) {
                send_paced(datagram, round.port, round.rate_hz, round.count);
                const char done = 1;
                if (::write(acks[1], &done, 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(acks[1]);
        _commands = commands[1];
        _acks = acks[0];
    }
    ~SenderProcess() {
        ::close(_commands);  // the child's next read ends, and so does the child
        ::close(_acks);
        int status = 0;
        ::waitpid(_child, &status, 0);
    }
    SenderProcess(const SenderProcess&) = delete;
    SenderProcess& operator=(const SenderProcess&) = delete;

    // Returns once the round has been sent.
    void send(std::uint16_t port, double rate_hz, std::uint64_t count) {
        const Round round{port, rate_hz, count};
        char done = 0;
        if (::write(_commands, &round, sizeof(round)) != static_cast<ssize_t>(sizeof(round)) ||
            ::read(_acks, &done, 1) != 1) {
            throw std::runtime_error("the sender process is gone");
        }
    }

private:
    struct Round {
        std::uint16_t port;
        double rate_hz;
        std::uint64_t count;
    };
    pid_t _child = -1;
    int _commands = -1;
    int _acks = -1;
};

// Waits until `counter` stops moving; returns its value.
std::uint64_t settled(const std::atomic<std::uint64_t>& counter) {
    std::uint64_t last = counter.load();
    while (true) {
        std::this_thread::sleep_for(SETTLE_QUIET);
        const std::uint64_t now = counter.load();
        if (now == last) return now;
        last = now;
    }
}

// A port that was free a moment ago on all interfaces (the link binds the port it is given).
std::uint16_t free_udp_port() {
    auto probe = rts::create_udp_socket("0.0.0.0", 0);
    if (!probe) throw std::runtime_error("no free UDP port");
    return probe->local_endpoint()->port;
}

// Connects the SFP link on a free local port and returns it. The sender process sends from this
// machine, the radar's address as far as the link knows.
std::uint16_t connect_on_free_port(rts::SFPCommunicator& link) {
    const std::uint16_t port = free_udp_port();
    if (!link.connect(nlohmann::ordered_json{{"ip", "127.0.0.1"}, {"port", 9}, {"local_port", port}})) {
        throw std::runtime_error("the SFP link did not connect");
    }
    return port;
}

// A receiver under test: binds, counts what it fully handled, stops.
struct Receiver {
    std::function<std::uint16_t()> start;
    std::function<void()> stop;
    std::atomic<std::uint64_t> handled{0};
};

// The highest rate at which nothing was lost, stepping up from FIRST_RATE_HZ.
double sustained_rate(SenderProcess& sender, const std::function<std::unique_ptr<Receiver>()>& make_receiver) {
    double sustained = 0.0;
    for (double rate = FIRST_RATE_HZ; rate <= LAST_RATE_HZ; rate *= RATE_STEP) {
        auto receiver = make_receiver();
        const std::uint16_t port = receiver->start();
        const auto count = static_cast<std::uint64_t>(rate * std::chrono::duration<double>(SEND_DURATION).count());
        sender.send(port, rate, count);
        const std::uint64_t handled = settled(receiver->handled);
        receiver->stop();
        if (handled < count) break;
        sustained = rate;
    }
    return sustained;
}

std::unique_ptr<Receiver> bare_receiver() {
    auto receiver = std::make_unique<Receiver>();
    auto socket = std::make_shared<rts::UdpSocket>(std::move(*rts::create_udp_socket("127.0.0.1", 0)));
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto thread = std::make_shared<std::thread>();
    Receiver* self = receiver.get();
    receiver->start = [=] {
        *thread = std::thread([=] {
            std::vector<std::uint8_t> buffer(65536);
            while (running->load()) {
                if (rts::udp_receive_from(*socket, buffer).status == rts::UdpReceiveStatus::DATAGRAM) ++self->handled;
            }
        });
        return socket->local_endpoint()->port;
    };
    receiver->stop = [=] {
        running->store(false);
        socket->close();
        thread->join();
    };
    return receiver;
}

// The application's path: the SFP link hands its datagrams to the router it was given, whose feed
// writes the hub and the run's archive.
std::unique_ptr<Receiver> router_receiver() {
    auto receiver = std::make_unique<Receiver>();
    auto hub = std::make_shared<rts::SimulationStateHub>();
    auto router = std::make_shared<rts::DebugPayloadRouter>(hub, (fs::current_path() / "persist").string());
    Receiver* self = receiver.get();
    router->add_post_processing_listener([self](std::span<const std::uint8_t>) { ++self->handled; });
    rts::Scenario scenario("Throughput");
    router->set_archive(std::make_shared<rts::SimulationArchive>(scenario));
    auto link = std::make_shared<rts::SFPCommunicator>();
    link->set_datagram_sink(router);
    receiver->start = [=] { return connect_on_free_port(*link); };
    receiver->stop = [=] {
        link->disconnect();
        router->set_archive(nullptr);
    };
    return receiver;
}

// Takes the link's datagrams into a queue of the feed's capacity, as the feed's receive side does,
// and counts them on a thread of its own: the hand-off without the work behind it.
class CountingHandOff final : public rts::SfpDatagramSink {
public:
    explicit CountingHandOff(std::atomic<std::uint64_t>& handled)
        : _handled(handled), _consumer([this] { _consume(); }) {}
    ~CountingHandOff() override {
        _stop.store(true);
        _queue.wake_waiters();
        _consumer.join();
    }
    CountingHandOff(const CountingHandOff&) = delete;
    CountingHandOff& operator=(const CountingHandOff&) = delete;

    void update_raw_packet(std::span<const std::uint8_t> datagram, const rts::UdpEndpoint&) override {
        (void)_queue.try_put(std::vector<std::uint8_t>(datagram.begin(), datagram.end()));
    }
    rts::SfpPayloadHandlerMap get_handlers() const override { return {}; }

private:
    void _consume() {
        while (!_stop.load()) {
            if (_queue.get(std::chrono::milliseconds(100), [this] { return _stop.load(); })) ++_handled;
        }
    }

    std::atomic<std::uint64_t>& _handled;
    std::atomic<bool> _stop{false};
    rts::BoundedQueue<std::vector<std::uint8_t>> _queue{rts::ROUTER_PROCESSING_QUEUE_CAPACITY};
    std::thread _consumer;
};

std::unique_ptr<Receiver> handoff_receiver() {
    auto receiver = std::make_unique<Receiver>();
    auto hand_off = std::make_shared<CountingHandOff>(receiver->handled);
    auto link = std::make_shared<rts::SFPCommunicator>();
    link->set_datagram_sink(hand_off);
    receiver->start = [=] { return connect_on_free_port(*link); };
    receiver->stop = [=] { link->disconnect(); };
    return receiver;
}

void BM_SustainedLoopbackThroughput(benchmark::State& state) {
    // First, while the process is small and has no thread of the bench's yet.
    SenderProcess sender;
    // Drops are logged per datagram; the search provokes them on purpose.
    rts::logging::get_logger("target_simulator").set_level(rts::logging::Level::CRITICAL);
    const fs::path folder = fs::temp_directory_path() / ("rts_throughput_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(folder);

    double router_hz = 0.0;
    double bare_hz = 0.0;
    double handoff_hz = 0.0;
    for (auto _ : state) {
        bare_hz = sustained_rate(sender, bare_receiver);
        handoff_hz = sustained_rate(sender, handoff_receiver);
        router_hz = sustained_rate(sender, router_receiver);
    }
    state.counters["router_pkts_per_s"] = router_hz;
    state.counters["bare_pkts_per_s"] = bare_hz;
    state.counters["ratio"] = bare_hz > 0.0 ? router_hz / bare_hz : 0.0;
    state.counters["handoff_pkts_per_s"] = handoff_hz;
    state.counters["handoff_ratio"] = bare_hz > 0.0 ? handoff_hz / bare_hz : 0.0;
    state.counters["feed_share_of_handoff"] = handoff_hz > 0.0 ? router_hz / handoff_hz : 0.0;

    rts::flush_all_csv_buffers();
    fs::current_path(saved_cwd);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_SustainedLoopbackThroughput)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
