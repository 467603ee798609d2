// The main window during a run whose radar stops reporting: the status bar says so a few seconds
// later, and says so again when the reports come back.

#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "gui/main_window/status_bar.hpp"
#include "simulation/radar_silence_watch.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"
#include "utils/monotonic_clock.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace rts {
namespace {

TEST(MainViewRadarSilence, TheStatusBarTellsOfARadarThatFallsSilentDuringARunAndOfItsReturn) {
    testing::qt_app();
    testing::TempDir temp;
    MainViewOptions options;
    options.settings_directory = temp.path();
    options.dialogs = std::make_shared<testing::ScriptedDialogs>();
    options.resource_poll_s = 0.2;
    MainView window(options);
    window.show();
    QCoreApplication::processEvents();

    // A run whose engine goes on for an hour against a radar that reported once, at its start.
    auto scenario = std::make_shared<Scenario>("Silent radar");
    scenario->add_target(Target(1, {testing::fly_to(10.0, 0.0, 10000.0), testing::straight(3600.0, 300.0, 0.0)}));
    auto engine = std::make_shared<SimulationEngine>(nullptr);
    engine->load_scenario(scenario);
    engine->start();
    window.run_state().simulation_engine = engine;
    window.run_state().is_simulation_running = true;
    window.simulation_hub()->add_real_packet(monotonic_seconds());

    // "Radar silent: no status reports for 5 s." (more on a machine too busy to look in time).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.status_bar()->status_text().startsWith(QStringLiteral("Radar silent: no status reports for ")); },
        30000))
        << window.status_bar()->status_text().toStdString();

    window.simulation_hub()->add_real_packet(monotonic_seconds());
    const QString resumed = QString::fromStdString(radar_reports_resumed_text());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.status_bar()->status_text() == resumed; }, 30000))
        << window.status_bar()->status_text().toStdString();

    engine->stop();
    window.run_state().is_simulation_running = false;
    window.run_state().simulation_engine.reset();
    window.close();
}

}  // namespace
}  // namespace rts
