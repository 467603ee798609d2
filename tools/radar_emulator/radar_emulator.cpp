#include "radar_emulator/radar_emulator.hpp"

#include "radar_emulator/emulator_logger.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace rts::emulator {

namespace {

// The longest poll: a stop request is noticed at least this often even when a signal lands just
// before the poll starts.
constexpr double MAX_WAIT_S = 0.05;
// Datagrams taken per wake-up before the schedules get their turn again.
constexpr int MAX_DATAGRAMS_PER_WAKEUP = 64;
constexpr auto SOCKET_ERROR_PAUSE = std::chrono::milliseconds(10);

}  // namespace

RadarEmulator::RadarEmulator(EmulatorOptions options) : options_(std::move(options)) {}

bool RadarEmulator::open() {
    start_ = std::chrono::steady_clock::now();
    if (!options_.command_log_path.empty()) {
        command_log_ = CommandLog::open(options_.command_log_path);
        if (!command_log_) return false;
    }
    if (!options_.applied_log_path.empty()) {
        // The steady clock's count since its epoch is the monotonic time the tool stamps its trail
        // rows with, so emulator time converts to it by this one offset.
        const double clock_origin_s = std::chrono::duration<double>(start_.time_since_epoch()).count();
        applied_log_ = AppliedStateLog::open(options_.applied_log_path, clock_origin_s);
        if (!applied_log_) return false;
    }
    UdpSocketOptions socket_options;
    // The tool sends a few commands per update; the system's default buffer holds plenty.
    socket_options.receive_buffer_bytes.reset();
    socket_options.receive_timeout_s = MAX_WAIT_S;
    auto created = create_udp_socket(options_.bind_host, options_.port, socket_options);
    if (!created) {
        emulator_logger().critical("Cannot bind UDP {}:{}.", options_.bind_host, options_.port);
        return false;
    }
    socket_.emplace(std::move(*created));
    core_ = std::make_unique<EmulatorCore>(
        options_,
        [this](std::span<const std::uint8_t> datagram, const UdpEndpoint& destination) {
            return socket_ && udp_send_to(*socket_, datagram, destination);
        },
        command_log_ ? &*command_log_ : nullptr, applied_log_ ? &*applied_log_ : nullptr);
    return true;
}

std::optional<UdpEndpoint> RadarEmulator::local_endpoint() const {
    if (!socket_) return std::nullopt;
    return socket_->local_endpoint();
}

double RadarEmulator::elapsed_s() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RadarEmulator::run(const std::atomic<bool>& stop) {
    if (!core_ || !socket_) return;
    while (!stop.load()) {
        const double now_s = elapsed_s();
        if (options_.duration_s > 0.0 && now_s >= options_.duration_s) break;
        core_->tick(now_s);

        double wake_s = std::min(core_->next_wakeup_s(now_s), now_s + MAX_WAIT_S);
        if (options_.duration_s > 0.0) wake_s = std::min(wake_s, options_.duration_s);
        const int timeout_ms = static_cast<int>(std::ceil(std::max(0.0, wake_s - elapsed_s()) * 1000.0));
        pollfd descriptor{socket_->fd(), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, timeout_ms);
        if (ready < 0 && errno != EINTR) {
            emulator_logger().error("poll failed: {}", std::strerror(errno));
            std::this_thread::sleep_for(SOCKET_ERROR_PAUSE);
            continue;
        }
        if (ready > 0 && (descriptor.revents & POLLIN) != 0) receive_ready_datagrams();
    }
    // What already arrived still counts (late acknowledgements above all), and what waits in the
    // impairments still goes out.
    receive_ready_datagrams();
    core_->tick(elapsed_s());
    core_->flush();
}

void RadarEmulator::receive_ready_datagrams() {
    std::vector<std::uint8_t> buffer(MAX_DATAGRAM_SIZE);
    for (int taken = 0; taken < MAX_DATAGRAMS_PER_WAKEUP; ++taken) {
        pollfd descriptor{socket_->fd(), POLLIN, 0};
        if (::poll(&descriptor, 1, 0) <= 0 || (descriptor.revents & POLLIN) == 0) return;
        const auto result = udp_receive_from(*socket_, buffer);
        if (result.status == UdpReceiveStatus::ERROR) {
            emulator_logger().error("Receive failed: {}", result.error);
            std::this_thread::sleep_for(SOCKET_ERROR_PAUSE);
            return;
        }
        if (result.status != UdpReceiveStatus::DATAGRAM) return;
        core_->receive(std::span<const std::uint8_t>(buffer.data(), result.size), result.sender, elapsed_s());
    }
}

EmulatorStats RadarEmulator::stats() const {
    return core_ ? core_->stats() : EmulatorStats{};
}

}  // namespace rts::emulator
