// The desktop program as a process: its arguments, its start-up, and a stop signal that closes the
// window as the operator would (settings written, exit status 0).

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace rts {
namespace {

using testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// Polls the text captured so far on both streams every 20 ms, so a caller need not know which
// stream carries the line. The deadline uses the steady clock, which a change of the system time
// cannot move. A child that ends without printing the text still costs the whole limit before
// false is returned.
bool wait_for_output(ChildProcess& child, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if ((child.stdout_text() + child.stderr_text()).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(DesktopProgram, ArgumentsAreCheckedBeforeAWindowIsNeeded) {
    auto help = ChildProcess::start(RADAR_TARGET_SIMULATOR_BINARY, {"--help"});
    ASSERT_TRUE(help);
    const auto help_exit = help->wait(std::chrono::seconds(10));
    EXPECT_TRUE(help_exit.exited);
    EXPECT_EQ(help_exit.code, 0);
    EXPECT_NE(help->stdout_text().find("--settings-dir DIR"), std::string::npos);

    testing::TempDir dir;
    // A regular file that exists, for the case below whose path is present but is not a folder.
    std::ofstream(dir / "settings.json") << "{}";
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // In the last case the argument holds the real escape byte 0x1B, since the hex escape ends at
    // '[', which is no hex digit. The expected text holds a backslash, 'x', '1' and 'b' as four
    // plain characters.
    const Case cases[] = {
        {{"--bogus"}, "unexpected argument '--bogus'"},
        {{"--settings-dir"}, "unexpected argument '--settings-dir'"},
        // A mistyped folder must not start a window on default settings and write them there.
        {{"--settings-dir", (dir / "missing").string()},
         "--settings-dir '" + (dir / "missing").string() + "' is not an existing folder"},
        {{"--settings-dir", (dir / "settings.json").string()}, "is not an existing folder"},
        {{"--settings-dir", (dir / "missing\x1b[2J").string()}, "missing\\x1b[2J' is not an existing folder"},
    };
    for (const auto& c : cases) {
        auto child = ChildProcess::start(RADAR_TARGET_SIMULATOR_BINARY, c.arguments);
        ASSERT_TRUE(child);
        const auto exit = child->wait(std::chrono::seconds(10));
        EXPECT_TRUE(exit.exited);
        // Refused arguments exit with 2, which tells them apart from the 0 of --help.
        EXPECT_EQ(exit.code, 2) << c.says;
        EXPECT_NE(child->stderr_text().find(c.says), std::string::npos) << child->stderr_text();
        // A raw escape byte from an argument must not reach the operator's terminal, where it
        // could clear the screen.
        EXPECT_EQ(child->stderr_text().find('\x1b'), std::string::npos);
        // Refused before the window: nothing of the program's start-up was logged.
        EXPECT_EQ(child->stderr_text().find("Application starting up."), std::string::npos);
    }
    // Refusing a missing folder must not create it as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DesktopProgram, StartsAndOnAStopSignalClosesAsTheOperatorWould) {
    // The child inherits the platform: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::TempDir folder;
    // Holds only two of the keys checked at the end, so the others can be there only if the
    // program wrote the file anew.
    std::ofstream(folder / "settings.json") << R"({"general": {"max_range": 80, "operator_note": "kept"}})";
    auto child = ChildProcess::start(RADAR_TARGET_SIMULATOR_BINARY, {"--settings-dir", folder.path().string()});
    ASSERT_TRUE(child);
    // The signal has to wait for this line: as long as a process has no handler for SIGTERM, the
    // default action kills it, and exit.exited would be false.
    ASSERT_TRUE(wait_for_output(*child, "Application starting up.", std::chrono::seconds(20)))
        << child->stdout_text() << child->stderr_text();
    ASSERT_TRUE(child->send_signal(SIGTERM));
    const auto exit = child->wait(std::chrono::seconds(20));
    EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
    EXPECT_EQ(exit.code, 0);
    const std::string output = child->stdout_text() + child->stderr_text();
    EXPECT_NE(output.find("Application shutting down."), std::string::npos) << output;

    // Read only after wait() has returned, because the settings are written while the program
    // closes.
    std::ifstream in(folder / "settings.json");
    const auto general = nlohmann::ordered_json::parse(in).at("general");
    EXPECT_EQ(general.at("max_range"), 80);
    // scan_limit, geometry and last_selected_scenario were not in the file the test wrote, so they
    // show defaults being filled in, while max_range and operator_note show that given values
    // survive.
    EXPECT_EQ(general.at("scan_limit"), 60);
    EXPECT_EQ(general.at("operator_note"), "kept");
    EXPECT_TRUE(general.at("geometry").is_string());
    EXPECT_TRUE(general.at("last_selected_scenario").is_null());
}

TEST(DesktopProgram, WhatTheWindowLogsWhileItIsBuiltReachesTheConsoleFirst) {
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::TempDir folder;
    // Names a stored scenario as the last one selected, so that it is loaded while the window is
    // built. Its one target has nothing but an id, which produces the "Skipping invalid target
    // data" line looked for below.
    std::ofstream(folder / "settings.json") << R"({"general": {"last_selected_scenario": "Start"}})";
    std::ofstream(folder / "scenarios.json") << R"({"Start": {"name": "Start", "targets": [{"target_id": 99}]}})";
    auto child = ChildProcess::start(RADAR_TARGET_SIMULATOR_BINARY, {"--settings-dir", folder.path().string()});
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for_output(*child, "Application starting up.", std::chrono::seconds(20)))
        << child->stdout_text() << child->stderr_text();
    ASSERT_TRUE(child->send_signal(SIGTERM));
    const auto exit = child->wait(std::chrono::seconds(20));
    EXPECT_TRUE(exit.exited) << "signal " << exit.signal;

    // Log lines go to standard error, in the order they were logged.
    const std::string log = child->stderr_text();
    const auto skipped = log.find("Skipping invalid target data: ");
    const auto window_ready = log.find("MainView initialized successfully.");
    const auto system_ready = log.find("Logging system initialized (queue-based).");
    const auto starting = log.find("Application starting up.");
    const auto closing = log.find("Application shutting down.");
    // These two are asserted before any comparison because npos is the largest value of its type:
    // with window_ready missing, skipped < window_ready would still hold. A missing system_ready
    // needs no such check, as it fails the comparison with starting.
    ASSERT_NE(skipped, std::string::npos) << log;
    ASSERT_NE(window_ready, std::string::npos) << log;
    EXPECT_LT(skipped, window_ready);
    EXPECT_LT(window_ready, system_ready);
    EXPECT_LT(system_ready, starting);
    EXPECT_NE(closing, std::string::npos) << log;
}

}  // namespace
}  // namespace rts
