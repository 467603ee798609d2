#pragma once

// The numbers and texts the main window's periodic jobs show and feed back: input rates, link
// latency and the engine's prediction horizon, the ownship heading and antenna direction in the
// display's convention, the run's progress and the refresh period from the settings.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace rts {

class Scenario;

constexpr int GUI_REFRESH_RATE_MS = 100;

// "pkt in: … | ev in: … | ppi upd: …" while packets arrive, else "real in: … | ppi upd: …".
std::string rate_status_text(double packet_rate, double real_rate, double ppi_rate);
// "Latency: 12.5 ms", or "Latency: --" without a measurement.
std::string latency_status_text(double latency_s);
// Measured latency plus the configured offset; the engine limits it to its own range.
double prediction_horizon_s(double latency_s, double prediction_offset_ms);

// The configured prediction offset of the SFP target link ("target" → "sfp" →
// "prediction_offset_ms" of the connection settings); 0 when it is not there or not a number.
double prediction_offset_ms_setting(const nlohmann::ordered_json& connection_config);

// The radar's clockwise heading turned into the display's counter-clockwise one, in [0, 360);
// a value that is not a number is passed on unchanged.
double display_heading_deg(double raw_heading_deg);
// The heading the ownship record carries: the raw radar heading, else the plain one, else 0.
double raw_ownship_heading_deg(const nlohmann::ordered_json& ownship_state);
// An azimuth brought into (-180, 180].
double antenna_line_azimuth_deg(double azimuth_deg);

// How far the run has got: the largest simulated time among the scenario's targets, 0 without.
double scenario_elapsed_s(const Scenario& scenario);
// Slider fraction for a run of `total_s`; nothing when the run has no length.
std::optional<double> progress_fraction(double elapsed_s, double total_s);

// "GUI_REFRESH_RATE_MS", else "gui_refresh_rate_ms", as a whole number of milliseconds; the
// default when neither is there or the value is not a positive whole number.
int refresh_period_ms(const nlohmann::ordered_json& general_settings);

}  // namespace rts
