#pragma once

// Small run archives written by hand for the analysis windows' tests: the archive JSON and its
// trail, latency and performance companions beside it, named as the archive names them.

#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rts::testing {

struct TrailRow {
    double timestamp;
    const char* source;  // "simulated" or "real"
    int target_id;
    double x_ft;
    double y_ft;
    double z_ft;
};

inline std::string trail_csv(const std::vector<TrailRow>& rows) {
    std::string text = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";
    for (const TrailRow& row : rows) {
        text += fmt::format("{},{},{},{},{},{}\r\n", row.timestamp, row.source, row.target_id, row.x_ft, row.y_ft,
                            row.z_ft);
    }
    return text;
}

// `count` simulated positions of a target moving along x at 100 ft/s from `start_s`, every `step_s`,
// and a real position reported between each two of them, off by the given error.
inline std::vector<TrailRow> steady_target(int target_id, int count, double error_x_ft, double error_y_ft,
                                           double error_z_ft, double start_s = 100.0, double step_s = 0.1) {
    std::vector<TrailRow> rows;
    for (int i = 0; i < count; ++i) {
        const double t = start_s + i * step_s;
        rows.push_back({t, "simulated", target_id, 100.0 * (t - start_s), 500.0, 9000.0});
        if (i + 1 < count) {
            const double real_t = t + step_s / 2.0;
            rows.push_back({real_t, "real", target_id, 100.0 * (real_t - start_s) + error_x_ft, 500.0 + error_y_ft,
                            9000.0 + error_z_ft});
        }
    }
    return rows;
}

inline std::string latency_csv(const std::vector<std::pair<double, double>>& samples) {
    std::string text = "timestamp,latency_ms\r\n";
    for (const auto& [timestamp, latency_ms] : samples) text += fmt::format("{},{}\r\n", timestamp, latency_ms);
    return text;
}

inline std::string archive_json(const std::string& scenario_name, double duration_s = 10.0) {
    return fmt::format(
        R"({{"metadata": {{"scenario_name": "{}", "duration_seconds": {}}}, "scenario_definition": {{}}}})",
        scenario_name, duration_s);
}

// Writes "<base>.json" and the companions given (an empty text writes none); returns the archive.
inline std::filesystem::path write_run(const std::filesystem::path& folder, const std::string& base,
                                       const std::string& archive, const std::string& trail,
                                       const std::string& latency = "", const std::string& perf = "") {
    const std::filesystem::path path = folder / (base + ".json");
    write_file(path, archive);
    if (!trail.empty()) write_file(folder / (base + ".trail.csv"), trail);
    if (!latency.empty()) write_file(folder / (base + ".latency.csv"), latency);
    if (!perf.empty()) write_file(folder / (base + ".perf.csv"), perf);
    return path;
}

}  // namespace rts::testing
