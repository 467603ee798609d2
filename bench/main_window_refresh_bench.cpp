// Cost of one refresh of the main window as an operator sees it during a busy live run: the hub
// holds 33 simulated and 32 real targets, every trail is full, and one refresh builds the display
// targets (adapter), feeds the PPI and the active targets table; the window is then painted with
// the PPI's canvas at 1000 x 1000 px, on the offscreen platform. Two ways of painting:
// - BM_MainWindowRefresh: as the window does it every refresh period, Qt paints what the refresh
//   changed, with the "Simulation" tab (the active targets table) in front and an ownship position,
//   so that the table's latitudes and longitudes change on every refresh;
// - BM_MainWindowRefreshFullRepaint: the whole 1700 x 1300 window is painted after each refresh,
//   with the "Editing scenario" tab in front, as this benchmark measured it first; most of it is Qt
//   painting the widgets a refresh does not change (frames, tabs, scroll bars, the scenario's list).
#include "analysis/simulation_state_hub.hpp"
#include "gui/main_window/main_view.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "offscreen_application.hpp"

#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

constexpr int CANVAS_PX = 1000;
constexpr int SIMULATED_TARGETS = 33;
constexpr int REAL_TARGETS = 32;
constexpr double FEET_PER_NM = 6076.12;

// A settings folder with one stored scenario of 33 targets, so the window shows a full table.
std::filesystem::path settings_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rts_refresh_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const std::filesystem::path folder(pattern);
    Json targets = Json::array();
    for (int id = 0; id < SIMULATED_TARGETS; ++id) {
        targets.push_back(Json{{"target_id", id},
                               {"trajectory",
                                {{{"maneuver_type", "Fly to Point"},
                                  {"target_range_nm", 10.0 + 2.0 * id},
                                  {"target_azimuth_deg", -160.0 + 10.0 * id},
                                  {"target_altitude_ft", 10000.0},
                                  {"duration_s", 0.0}},
                                 {{"maneuver_type", "Fly for Duration"},
                                  {"duration_s", 600.0},
                                  {"target_velocity_fps", 500.0},
                                  {"target_heading_deg", 90.0}}}}});
    }
    std::ofstream(folder / "scenarios.json") << Json{{"Busy", {{"name", "Busy"}, {"targets", targets}}}}.dump();
    std::ofstream(folder / "settings.json") << Json{{"general", {{"last_selected_scenario", "Busy"}}}}.dump();
    return folder;
}

// One radar report's worth of states: every target moved a little along its circle.
void feed(rts::SimulationStateHub& hub, int step) {
    const double t = 0.05 * step;
    for (int id = 0; id < SIMULATED_TARGETS; ++id) {
        const double azimuth = (-160.0 + 10.0 * id + 0.2 * step) * M_PI / 180.0;
        const double range_ft = (10.0 + 2.0 * id) * FEET_PER_NM;
        hub.add_simulated_state(id, t,
                                {range_ft * std::cos(azimuth), range_ft * std::sin(azimuth), 10000.0, 500.0, 0.0});
        if (id < REAL_TARGETS) {
            hub.add_real_state(id, t, {range_ft * std::cos(azimuth) + 300.0, range_ft * std::sin(azimuth), 9900.0});
        }
    }
}

enum class Paint { WHAT_CHANGED, WHOLE_WINDOW };

void select_tab(rts::MainView& window, const QString& title) {
    for (int index = 0; index < window.tabs()->count(); ++index) {
        if (window.tabs()->tabText(index) == title) window.tabs()->setCurrentIndex(index);
    }
}

void run_refreshes(benchmark::State& state, Paint paint) {
    rts::bench::offscreen_application();
    const std::filesystem::path folder = settings_folder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        rts::MainViewOptions options;
        options.settings_directory = folder;
        rts::MainView window(options);
        window.resize(1700, 1300);
        window.show();
        QWidget* canvas = window.ppi_widget()->canvas();
        canvas->setFixedSize(CANVAS_PX, CANVAS_PX);
        window.ppi_widget()->set_display_option(rts::PpiDisplayOption::SIM_TRAIL, true);
        window.ppi_widget()->set_display_option(rts::PpiDisplayOption::REAL_TRAIL, true);
        if (paint == Paint::WHAT_CHANGED) select_tab(window, QStringLiteral("Simulation"));
        QApplication::processEvents();

        rts::SimulationStateHub& hub = *window.simulation_hub();
        Json ownship{{"position_xy_ft", Json::array({0.0, 0.0})}, {"heading_deg", 0.0}};
        if (paint == Paint::WHAT_CHANGED) {
            ownship["latitude"] = 44.0;
            ownship["longitude"] = 10.0;
            ownship["altitude_ft"] = 3000.0;
        }
        hub.set_ownship_state(ownship);
        int step = 0;
        // Fill every trail before measuring.
        for (; step < rts::PPIDisplay::TRAIL_LENGTH; ++step) {
            feed(hub, step);
            window._gui_refresh_loop();
        }
        QApplication::processEvents();
        if (canvas->width() != CANVAS_PX || canvas->height() != CANVAS_PX) {
            state.SkipWithError("the canvas did not take the benchmark's size");
        } else {
            for (auto _ : state) {
                feed(hub, step++);
                window._gui_refresh_loop();
                if (paint == Paint::WHOLE_WINDOW) {
                    window.repaint();
                } else {
                    // The layout requests and the one update request the refresh left behind.
                    QApplication::sendPostedEvents();
                }
            }
            state.counters["simulated_drawn"] = static_cast<double>(
                window.ppi_widget()->scene().items(rts::PpiCategory::SIMULATED).targets.size());
            state.counters["real_drawn"] =
                static_cast<double>(window.ppi_widget()->scene().items(rts::PpiCategory::REAL).targets.size());
        }
        window.close();
    }
    std::filesystem::remove_all(folder);
}

void BM_MainWindowRefresh(benchmark::State& state) {
    run_refreshes(state, Paint::WHAT_CHANGED);
}

void BM_MainWindowRefreshFullRepaint(benchmark::State& state) {
    run_refreshes(state, Paint::WHOLE_WINDOW);
}

BENCHMARK(BM_MainWindowRefresh)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MainWindowRefreshFullRepaint)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
