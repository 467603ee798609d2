/*
 * Turns rates, latency, headings, run time and settings into the texts and numbers a display
 * needs. The functions keep no state and work on their arguments alone; refresh_period_ms hands
 * the value it finds to whole_milliseconds. Missing or unusable settings fall back to a default,
 * and angles are folded into one turn.
 */
#include "simulation/live_readouts.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/model/scenario.hpp"
#include "core/model/target.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace rts {

namespace {

// 99.9 gives 99 and " 250 " gives 250, while 0.5 is cut to 0 and so refused.
std::optional<int> whole_milliseconds(const nlohmann::ordered_json& value) {
    long long parsed = 0;
    if (value.is_number_integer()) {
        parsed = value.get<long long>();
    } else if (value.is_number_float()) {
        // A real setting is cut to its whole milliseconds, as a conversion to integer does.
        const double real = value.get<double>();
        // Checked before the cast, because converting a real that does not fit the integer type is
        // undefined.
        if (!std::isfinite(real) || std::fabs(real) > std::numeric_limits<int>::max()) return std::nullopt;
        parsed = static_cast<long long>(std::trunc(real));
    } else if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        // from_chars does not accept a plus sign, so "+250" needs it taken off first.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // The whole text has to be used up: "250ms" stops at the m and is refused.
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // A period of zero or less would spin the GUI thread; one beyond an int is no period at all.
    if (parsed <= 0 || parsed > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(parsed);
}

}  // namespace

std::string rate_status_text(double packet_rate, double real_rate, double ppi_rate) {
    if (packet_rate > 0.0) {
        return fmt::format("pkt in: {:.1f} pkt/s | ev in: {:.1f} ev/s | ppi upd: {:.1f} upd/s", packet_rate,
                           real_rate, ppi_rate);
    }
    return fmt::format("real in: {:.1f} ev/s | ppi upd: {:.1f} upd/s", real_rate, ppi_rate);
}

std::string latency_status_text(double latency_s) {
    if (latency_s > 0.0) return fmt::format("Latency: {:.1f} ms", latency_s * 1000.0);
    return "Latency: --";
}

// A latency of 0.02 s and an offset of 30 ms give 0.05 s. A negative offset can bring the sum
// below zero, which is not cut here.
double prediction_horizon_s(double latency_s, double prediction_offset_ms) {
    return latency_s + prediction_offset_ms / 1000.0;
}

double prediction_offset_ms_setting(const nlohmann::ordered_json& connection_config) {
    const nlohmann::ordered_json* node = &connection_config;
    for (const char* key : {"target", "sfp", "prediction_offset_ms"}) {
        if (!node->is_object()) return 0.0;
        const auto found = node->find(key);
        if (found == node->end()) return 0.0;
        node = &*found;
    }
    // A number kept as text, such as "25", counts as no offset.
    if (!node->is_number()) return 0.0;
    const double offset = node->get<double>();
    return std::isfinite(offset) ? offset : 0.0;
}

double display_heading_deg(double raw_heading_deg) {
    if (std::isnan(raw_heading_deg)) return raw_heading_deg;
    // fmod keeps the sign, so 90 gives -90 here and the turn added next makes it 270.
    double heading = std::fmod(-raw_heading_deg, 360.0);
    if (heading < 0.0) heading += 360.0;
    // -0.0 and a tiny negative that rounds up to 360 both mean North.
    if (heading >= 360.0 || heading == 0.0) heading = 0.0;
    return heading;
}

double raw_ownship_heading_deg(const nlohmann::ordered_json& ownship_state) {
    for (const char* key : {ownship_keys::HEADING_DEG_RAW, ownship_keys::HEADING_DEG}) {
        const auto found = ownship_state.find(key);
        // A raw heading that is there but not a number, such as null, is passed over for the plain
        // one.
        if (found != ownship_state.end() && found->is_number()) return found->get<double>();
    }
    return 0.0;
}

double antenna_line_azimuth_deg(double azimuth_deg) {
    if (!std::isfinite(azimuth_deg)) return azimuth_deg;
    // fmod leaves a value between -360 and 360, so one turn either way is enough: 270 becomes -90,
    // and -180 becomes 180.
    double azimuth = std::fmod(azimuth_deg, 360.0);
    if (azimuth > 180.0) azimuth -= 360.0;
    if (azimuth <= -180.0) azimuth += 360.0;
    return azimuth;
}

double scenario_elapsed_s(const Scenario& scenario) {
    double elapsed = 0.0;
    for (const auto& target : scenario.get_all_targets()) elapsed = std::max(elapsed, target->_sim_time_s.load());
    return elapsed;
}

std::optional<double> progress_fraction(double elapsed_s, double total_s) {
    // Written as a negation so that NaN is refused too. Further down, 45 s of 60 s gives 0.75, and
    // 75 s of 60 s is capped at 1.
    if (!(total_s > 0.0)) return std::nullopt;
    return std::min(1.0, elapsed_s / total_s);
}

int refresh_period_ms(const nlohmann::ordered_json& general_settings) {
    if (!general_settings.is_object()) return GUI_REFRESH_RATE_MS;
    // With GUI_REFRESH_RATE_MS at 0 and gui_refresh_rate_ms at 50 the result is the default of
    // 100, not 50.
    for (const char* key : {"GUI_REFRESH_RATE_MS", "gui_refresh_rate_ms"}) {
        const auto found = general_settings.find(key);
        if (found == general_settings.end()) continue;
        // The first key present decides, even when its value is unusable.
        return whole_milliseconds(*found).value_or(GUI_REFRESH_RATE_MS);
    }
    return GUI_REFRESH_RATE_MS;
}

}  // namespace rts
