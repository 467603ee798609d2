/*
 * Carries a headless run from input files to analysed result. SetUp picks the local port,
 * start_emulator passes it on and learns the emulator's own port, and write_inputs puts both into
 * the settings, so it has to come after start_emulator. run_scenario then starts the program
 * through rtsim, archive_of takes the path from its output and analyze feeds that path to a second
 * process.
 */
#pragma once

// An `rtsim run` against a radar-emulator process over loopback, in a folder of the test's own: the
// emulator started with the options a test gives, the scenario and settings files written, rtsim
// started as a process and its archive path taken from its last line of output.

#include "support/child_process.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace rts {

// `count` targets, each flying straight for `seconds` after its start point.
inline nlohmann::ordered_json scenario_file(int count, double seconds) {
    // Made an array explicitly, so a count of 0 is written as [] and not as null.
    nlohmann::ordered_json targets = nlohmann::ordered_json::array();
    for (int id = 0; id < count; ++id) {
        // The start values grow with the id to keep the targets apart: id 0 starts at 8 nm, -70
        // degrees and 8000 ft with heading 0, id 7 at 22 nm, 70 degrees and 15000 ft with heading
        // 280.
        targets.push_back(testing::stored_straight_flight({.target_id = id,
                                                           .range_nm = 8.0 + 2.0 * id,
                                                           .azimuth_deg = -70.0 + 20.0 * id,
                                                           .altitude_ft = 8000.0 + 1000.0 * id,
                                                           .duration_s = seconds,
                                                           .speed_fps = 400.0,
                                                           .heading_deg = 40.0 * id}));
    }
    return nlohmann::ordered_json{{"name", "Headless"}, {"targets", targets}};
}

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class RtsimRunTest : public ::testing::Test {
protected:
    void SetUp() override { local_port_ = testing::free_udp_port(); }
    void TearDown() override {
        if (emulator_) {
            emulator_->send_signal(SIGTERM);
            emulator_->wait(std::chrono::seconds(10));
        }
    }

    void start_emulator(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--bind",      "127.0.0.1", "--port",
                                              "0",           "--peer",    "127.0.0.1:" + std::to_string(local_port_),
                                              "--log-level", "WARNING"};
        // The test's options follow the fixed ones on the command line.
        arguments.insert(arguments.end(), options.begin(), options.end());
        emulator_ = testing::ChildProcess::start(RADAR_EMULATOR_BINARY, arguments);
        ASSERT_TRUE(emulator_);
        const auto line = emulator_->first_stdout_line(std::chrono::seconds(10));
        ASSERT_TRUE(line);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))")));
        emulator_port_ = std::stoi(match[1]);
    }

    void write_inputs(int targets, double seconds, bool json) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a process reads it.
        std::ofstream(temp_.path() / "scenario.json") << scenario_file(targets, seconds).dump();
        const nlohmann::ordered_json settings{{"general",
                             {{"connection",
                               {{"target",
                                 {{"type", "sfp"},
                                  {"sfp",
                                   {{"ip", "127.0.0.1"},
                                    {"port", emulator_port_},
                                    {"local_port", local_port_},
                                    {"use_json_protocol", json}}}}}}}}}};
        std::ofstream(temp_.path() / "settings.json") << settings.dump();
    }

    // Runs rtsim in the test's folder with the given arguments.
    RunResult rtsim(const std::vector<std::string>& arguments, std::chrono::seconds limit = std::chrono::seconds(60)) {
        // The shell takes the first argument after the script as $0, here the folder, and the rest
        // as $@, the program with its arguments. Quoting keeps paths with spaces whole, and exec
        // replaces the shell, so the exit status and signals are those of rtsim.
        std::vector<std::string> with_folder = {"-c", "cd \"$0\" && exec \"$@\"", temp_.path().string(), RTSIM_BINARY};
        with_folder.insert(with_folder.end(), arguments.begin(), arguments.end());
        auto child = testing::ChildProcess::start("/bin/sh", with_folder);
        const auto exit = child->wait(limit);
        // Without a normal exit the code is -1, which no exit status of a process can equal.
        return {exit.exited ? exit.code : -1, child->stdout_text(), child->stderr_text()};
    }

    RunResult run_scenario(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {
            "run", "--scenario-file", "scenario.json", "--settings", "settings.json", "--update-interval", "0.2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return rtsim(arguments);
    }

    // The archive path: the last line of standard output.
    static std::string archive_of(const RunResult& run) {
        std::string out = run.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        // Given "a\nb.json\n", the loop drops the final newline and this returns b.json. For a
        // single line find_last_of returns npos, and npos + 1 wraps to 0, so the whole text is
        // returned.
        return out.substr(out.find_last_of('\n') + 1);
    }

    nlohmann::ordered_json analyze(const std::string& archive) {
        const RunResult result = rtsim({"analyze", archive, "--format", "json"});
        // Does not stop the function; if the output is not JSON either, the parse below throws and
        // ends the test.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return nlohmann::ordered_json::parse(result.out);
    }

    // Declared first, so the folder is removed after the emulator object is gone.
    testing::TempDir temp_;
    std::unique_ptr<testing::ChildProcess> emulator_;
    int emulator_port_ = 0;
    std::uint16_t local_port_ = 0;
};


}  // namespace rts
