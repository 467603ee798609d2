// Feeds arbitrary datagrams to the payload router as the worker would process them (RIS status and
// SYNC replies), and the same bytes to its JSON status handler. Whatever arrives, the hub must only
// ever hold real targets 0..31 with headings in [0, 360) at finite positions within the reach of a
// radar, the antenna azimuth stays in [0, 360), and the inspector's views render to JSON that reads
// back.
//
// Input: one mode byte (bit 0: the run has a geographic origin), then datagrams, each a 16-bit
// little-endian length and that many bytes (the last may be short).

#include "analysis/simulation_state_hub.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/ris_report_screen.hpp"
#include "core/sfp/sfp_header.hpp"
#include "utils/logger.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>

namespace {

using Span = std::span<const std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

bool in_degree_circle(double value) {
    return value >= 0.0 && value < 360.0;
}

bool within_reach_ft(double value) {
    return std::isfinite(value) && std::abs(value) <= rts::RIS_MAX_POSITION_M * rts::M_TO_FT;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rts::logging::get_logger("target_simulator").set_level(rts::logging::Level::CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Span input(data, size);
    auto hub = std::make_shared<rts::SimulationStateHub>();
    if ((input[0] & 1U) != 0) {
        hub->set_simulation_origin({{"latitude", 44.5}, {"longitude", 8.9}, {"position_xy_ft", {100.0, -50.0}}});
    }
    static const std::string persist_folder = (std::filesystem::temp_directory_path() / "payload_router_fuzz").string();
    rts::DebugPayloadRouter router(hub, persist_folder);
    // Everything runs on this thread: the worker would only race the checks.
    router.shutdown();
    const auto json_handler = router.get_handlers().at(rts::SFP_FLOW_JSON);

    std::size_t position = 1;
    double reception_time_s = 1000.0;
    while (position + 2 <= input.size()) {
        const std::size_t length = std::min<std::size_t>(
            static_cast<std::size_t>(input[position] | (input[position + 1] << 8)), input.size() - position - 2);
        position += 2;
        const Span datagram = input.subspan(position, length);
        position += length;

        router.update_raw_packet(datagram, {"127.0.0.1", 60003});
        router.process_for_testing(datagram, reception_time_s += 0.05);
        if (datagram.size() > rts::SFPHeader::size()) (*json_handler)(datagram.subspan(rts::SFPHeader::size()));

        for (const int id : hub->get_all_target_ids()) {
            require(id >= 0 && id < 32);
            if (const auto history = hub->get_target_history(id)) {
                for (const auto& state : history->real) {
                    require(within_reach_ft(state.x_ft) && within_reach_ft(state.y_ft) && within_reach_ft(state.z_ft));
                }
            }
            if (const auto heading = hub->get_real_heading(id); heading && std::isfinite(*heading)) {
                require(in_degree_circle(*heading));
            }
        }
        if (const auto azimuth = hub->get_antenna_azimuth().azimuth_deg; azimuth && std::isfinite(*azimuth)) {
            require(in_degree_circle(*azimuth));
        }
        const auto views = router.get_and_clear_latest_payloads();
        if (const auto found = views.find("RIS_STATUS_JSON"); found != views.end()) {
            const auto parsed = nlohmann::json::parse(found->second.begin(), found->second.end(), nullptr, false);
            require(!parsed.is_discarded() && parsed["targets"].size() == 32);
        }
        while (router.get_sync_result()) {
        }
    }
    return 0;
}
