// `rtsim run` against radar-emulator over loopback, then `rtsim analyze` on the archive it left:
// the whole headless chain as a radar engineer would script it.
#include "integration/rtsim_run_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::ChildProcess;

struct Dialect {
    bool json;
    int targets;
    const char* noise_m;
    const char* delay_ms;
};

class RtsimRunDialects : public RtsimRunTest, public ::testing::WithParamInterface<Dialect> {};

TEST_P(RtsimRunDialects, PlaysTheScenarioAndEveryTargetIsPairedInTheAnalysis) {
    const Dialect dialect = GetParam();
    // 50 reports a second: the clock model has its first fit after two seconds of the run.
    start_emulator({"--noise-m", dialect.noise_m, "--delay-ms", dialect.delay_ms, "--rate-hz", "50"});
    write_inputs(dialect.targets, 4.0, dialect.json);
    const RunResult run = run_scenario();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string archive = archive_of(run);
    EXPECT_TRUE(std::regex_match(archive, std::regex(R"(archive_simulations/\d{8}_\d{6}_Headless\.json)"))) << archive;
    ASSERT_TRUE(fs::exists(temp_.path() / archive));
    EXPECT_NE(run.err.find("[INFO    ]"), std::string::npos) << "log lines go to standard error";

    const Json analysis = analyze(archive);
    EXPECT_EQ(analysis["scenario_name"], "Headless");
    ASSERT_EQ(analysis["target_ids"].size(), static_cast<std::size_t>(dialect.targets)) << analysis.dump();
    const bool noisy = std::string(dialect.noise_m) != "0";
    for (const auto& [id, target] : analysis["targets"].items()) {
        EXPECT_GT(target["paired"].get<int>(), 5) << id;
        ASSERT_TRUE(target.contains("x")) << id;
        for (const char* axis : {"x", "y"}) {
            const double rmse = target[axis]["rmse"].get<double>();
            // The emulator dead-reckons between updates: without noise the radar's picture matches
            // the simulation to tens of feet; 30 m of noise makes it a hundred feet or so.
            if (noisy) {
                EXPECT_GT(rmse, 30.0) << id << axis;
            } else {
                EXPECT_LT(rmse, 150.0) << id << axis;
            }
        }
    }
    EXPECT_GT(analysis["latency_ms"]["count"].get<int>(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, RtsimRunDialects,
                         ::testing::Values(Dialect{false, 3, "0", "0"}, Dialect{true, 8, "0", "0"},
                                           Dialect{false, 3, "30", "20"}, Dialect{true, 8, "30", "20"}),
                         [](const auto& param_info) {
                             return std::string(param_info.param.json ? "Json" : "Legacy") +
                                    (std::string(param_info.param.noise_m) == "0" ? "Clean" : "NoisyDelayed");
                         });

TEST_F(RtsimRunTest, ARadarThatNeverClearsStopsTheRunWithoutAnArchive) {
    start_emulator({"--never-clear"});
    write_inputs(2, 2.0, false);
    // A first run leaves its targets on the radar.
    const RunResult first = run_scenario();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    fs::remove_all(temp_.path() / "archive_simulations");

    const RunResult run = run_scenario();
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("rtsim run: Could not reset radar state. Simulation aborted."), std::string::npos)
        << run.err;
    EXPECT_TRUE(!fs::exists(temp_.path() / "archive_simulations") ||
                fs::is_empty(temp_.path() / "archive_simulations"));
}

TEST_F(RtsimRunTest, ARadarIgnoringTheJsonResetIsClearedPerIdAndStarts) {
    start_emulator({"--ignore-json-reset"});
    write_inputs(2, 2.0, true);
    // A first run leaves its targets on the radar.
    ASSERT_EQ(run_scenario().exit_code, 0);
    const RunResult run = run_scenario();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("Primary JSON reset timed out. Trying fallback..."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Fallback per-ID JSON reset successful."), std::string::npos) << run.err;
}

TEST_F(RtsimRunTest, TimeoutStopsTheRunAsAnOperatorWouldAndKeepsTheArchive) {
    start_emulator({});
    write_inputs(2, 60.0, false);
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = run_scenario({"--timeout", "1.5"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_NE(run.err.find("Stopping live simulation (user request)..."), std::string::npos);
    EXPECT_TRUE(fs::exists(temp_.path() / archive_of(run)));
    // The settings name no LRU link: a run has none and says nothing about one.
    EXPECT_EQ(run.err.find("LRU"), std::string::npos) << run.err;
}

TEST_F(RtsimRunTest, WithoutARadarTheStartFailsWithStatusTwo) {
    write_inputs(1, 2.0, false);
    // A local port held by another program: the link cannot open.
    testing::UdpPeer holder("0.0.0.0");
    const Json settings{
        {"general",
         {{"connection",
           {{"target",
             {{"type", "sfp"},
              {"sfp", {{"ip", "127.0.0.1"}, {"port", 9}, {"local_port", holder.endpoint().port}}}}}}}}}};
    std::ofstream(temp_.path() / "settings.json") << settings.dump();
    const RunResult run = run_scenario();
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("rtsim run: Please connect before starting."), std::string::npos) << run.err;
}

TEST_F(RtsimRunTest, ARadarThatFallsSilentDuringTheRunIsReportedInTheLog) {
    start_emulator({"--rate-hz", "20"});
    write_inputs(2, 60.0, false);
    std::vector<std::string> arguments = {"-c", "cd \"$0\" && exec \"$@\"", temp_.path().string(), RTSIM_BINARY,
                                          "run", "--scenario-file", "scenario.json", "--settings", "settings.json",
                                          "--timeout", "60"};
    auto run = ChildProcess::start("/bin/sh", arguments);
    ASSERT_TRUE(run);
    const auto logged = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (run->stderr_text().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    ASSERT_TRUE(logged("Starting SimulationEngine thread.")) << run->stderr_text();

    // The radar hangs in the middle of the run, then comes back.
    ASSERT_TRUE(emulator_->send_signal(SIGSTOP));
    EXPECT_TRUE(logged("Radar silent: no status reports for ")) << run->stderr_text();
    ASSERT_TRUE(emulator_->send_signal(SIGCONT));
    EXPECT_TRUE(logged("Radar reports resumed.")) << run->stderr_text();

    ASSERT_TRUE(run->send_signal(SIGINT));
    const auto exit = run->wait(std::chrono::seconds(60));
    EXPECT_TRUE(exit.exited && exit.code == 0) << run->stderr_text();
    // A warning, on its own line of the log.
    EXPECT_TRUE(std::regex_search(run->stderr_text(), std::regex(R"(\[WARNING *\][^\n]*Radar silent: no status reports)")))
        << run->stderr_text();
}

}  // namespace
}  // namespace rts
