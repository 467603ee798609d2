// The run analysis window on a run of an hour: 4 targets simulated 50 times a second and reported 25
// times a second, and the latency of every report (1.08 million trail rows, 90,000 latency rows).
// - BM_AnalysisWindowLoad: from opening the window until the first target is shown (the trail read
//   once on the worker thread for every target, the widgets built, the first analysis drawn);
// - BM_AnalysisWindowChooseTarget: choosing another target until the window has painted it (the
//   latency file read again, the table filled, the curves thinned and drawn).
#include "gui/analysis/analysis_window.hpp"
#include "offscreen_application.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int TARGETS = 4;
constexpr int DURATION_S = 3600;
constexpr int SIMULATED_HZ = 50;
constexpr int REPORTED_HZ = 25;

// Written once per process.
fs::path hour_run() {
    static const fs::path archive = [] {
        std::string pattern = (fs::temp_directory_path() / "rts_analysis_window_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        const fs::path folder(pattern);
        std::ofstream(folder / "hour.json") << R"({"metadata": {"scenario_name": "Hour", "duration_seconds": 3600.0}})";
        std::string trail = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";
        std::string latency = "timestamp,latency_ms\r\n";
        for (int tick = 0; tick < DURATION_S * SIMULATED_HZ; ++tick) {
            const double t = 1000.0 + static_cast<double>(tick) / SIMULATED_HZ;
            for (int id = 1; id <= TARGETS; ++id) {
                trail +=
                    fmt::format("{:.6f},simulated,{},{:.3f},{:.3f},{:.3f}\r\n", t, id, 400.0 * t, 50.0 * id, 10000.0);
                if (tick % (SIMULATED_HZ / REPORTED_HZ) == 1) {
                    trail += fmt::format("{:.6f},real,{},{:.3f},{:.3f},{:.3f}\r\n", t + 0.001, id,
                                         400.0 * (t + 0.001) + (tick % 7), 50.0 * id - 3.0, 10002.5);
                }
            }
            if (tick % (SIMULATED_HZ / REPORTED_HZ) == 1)
                latency += fmt::format("{:.6f},{:.3f}\r\n", t, 30.0 + tick % 11);
        }
        std::ofstream(folder / "hour.trail.csv") << trail;
        std::ofstream(folder / "hour.latency.csv") << latency;
        return folder / "hour.json";
    }();
    return archive;
}

bool process_events_until(const std::function<bool()>& done) {
    for (int pass = 0; pass < 1000000; ++pass) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

QPointer<rts::AnalysisWindow> open_window() {
    QPointer<rts::AnalysisWindow> window = new rts::AnalysisWindow(nullptr, hour_run());
    window->resize(rts::AnalysisWindow::WIDTH_PX, rts::AnalysisWindow::HEIGHT_PX);
    window->show();
    process_events_until([&] { return !window || (window->loaded() && !window->analysis_pending()); });
    return window;
}

void BM_AnalysisWindowLoad(benchmark::State& state) {
    rts::bench::offscreen_application();
    hour_run();
    for (auto _ : state) {
        QPointer<rts::AnalysisWindow> window = open_window();
        if (!window) {
            state.SkipWithError("the window closed while loading");
            return;
        }
        state.PauseTiming();
        window->close();
        process_events_until([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisWindowLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnalysisWindowChooseTarget(benchmark::State& state) {
    rts::bench::offscreen_application();
    QPointer<rts::AnalysisWindow> window = open_window();
    if (!window) {
        state.SkipWithError("the window closed while loading");
        return;
    }
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % TARGETS;
        window->target_combo()->setCurrentIndex(index);
        process_events_until([&] { return !window->analysis_pending(); });
        benchmark::DoNotOptimize(window->grab());
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_AnalysisWindowChooseTarget)->Unit(benchmark::kMillisecond);

}  // namespace
