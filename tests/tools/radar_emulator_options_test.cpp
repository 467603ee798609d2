/*
 * Checks how a list of command-line arguments becomes an EmulatorOptions value, an error or a
 * request for help. parse_emulator_options returns one variant with those three outcomes, and each
 * test looks at the alternative it expects. Accepted input goes through the parsed helper, which
 * turns an error into a test failure. Rejected input and help are read from the variant directly.
 * The cases sit in tables, so a new option usually needs a row among the accepted values, one
 * among the bad values and its name in the help list.
 */
#include "radar_emulator/emulator_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace rts::emulator {
namespace {

// Uses ADD_FAILURE because a fatal assertion cannot be used in a function that returns a value.
// After an error the caller still gets default options, so its own checks run on and the parser's
// message is in the log.
EmulatorOptions parsed(const std::vector<std::string>& arguments) {
    const auto result = parse_emulator_options(arguments);
    if (const auto* error = std::get_if<OptionsError>(&result)) ADD_FAILURE() << error->message;
    const auto* options = std::get_if<EmulatorOptions>(&result);
    // The pointer looks into the local result, so the options are copied out before that variant
    // goes away.
    return options != nullptr ? *options : EmulatorOptions{};
}

TEST(EmulatorOptions, DefaultsServeTheToolsUsualSetUp) {
    const EmulatorOptions options = parsed({});
    EXPECT_EQ(options.port, 60003);
    EXPECT_EQ(options.bind_host, "0.0.0.0");
    EXPECT_FALSE(options.peer.has_value());
    EXPECT_DOUBLE_EQ(options.rate_hz, 20.0);
    EXPECT_DOUBLE_EQ(options.scan_sector_deg, 120.0);
    // Only the sign is fixed here, so the default tick rate can change without touching this test.
    EXPECT_GT(options.timetag_hz, 0.0);
    EXPECT_EQ(options.ack_every, 0U);
    EXPECT_DOUBLE_EQ(options.duration_s, 0.0);
    EXPECT_DOUBLE_EQ(options.command_delay_ms, 0.0);
    EXPECT_DOUBLE_EQ(options.command_jitter_ms, 0.0);
    // An empty path is the unset state. It cannot be typed, since "--applied-log=" is among the
    // refused inputs further down.
    EXPECT_TRUE(options.applied_log_path.empty());
}

// Each row pairs an argument list with a predicate over the resulting options, so one row can
// check several fields at once.
TEST(EmulatorOptions, ValuesAreTakenAfterABlankOrAnEqualsSign) {
    struct Case {
        std::vector<std::string> arguments;
        std::function<bool(const EmulatorOptions&)> holds;
    };
    const std::vector<Case> cases = {
        {{"--port", "0"}, [](const auto& o) { return o.port == 0; }},
        {{"--port=1234"}, [](const auto& o) { return o.port == 1234; }},
        {{"--peer", "localhost:5000"},
         [](const auto& o) { return o.peer && o.peer->host == "127.0.0.1" && o.peer->port == 5000; }},
        {{"--bind=127.0.0.1"}, [](const auto& o) { return o.bind_host == "127.0.0.1"; }},
        {{"--loss", "0.5", "--duplicate=1", "--reorder", "0"},
         [](const auto& o) { return o.loss == 0.5 && o.duplicate == 1.0 && o.reorder == 0.0; }},
        {{"--never-clear", "--ignore-json-reset", "--accept-any-sender"},
         [](const auto& o) { return o.never_clear && o.ignore_json_reset && o.accept_any_sender; }},
        {{"--timetag-start", "4294967295"}, [](const auto& o) { return o.timetag_start == 4294967295U; }},
        {{"--log-level", "DEBUG"}, [](const auto& o) { return o.log_level == logging::Level::DEBUG; }},
        {{"--rate-hz", "50", "--rate-hz", "+10"}, [](const auto& o) { return o.rate_hz == 10.0; }},
        {{"--command-log", "out.jsonl", "--duration", "2.5"},
         [](const auto& o) { return o.command_log_path == "out.jsonl" && o.duration_s == 2.5; }},
        {{"--command-delay-ms", "50", "--command-jitter-ms=2.5", "--applied-log", "applied.csv"},
         [](const auto& o) {
             // 50.0 and 2.5 have exact binary forms, so plain equality is enough.
             return o.command_delay_ms == 50.0 && o.command_jitter_ms == 2.5 && o.applied_log_path == "applied.csv";
         }},
        {{"--seed", "18446744073709551615"}, [](const auto& o) { return o.seed == 18446744073709551615ULL; }},
        {{"--hide-targets", "3"}, [](const auto& o) { return o.hidden_target_ids == std::set<int>{3}; }},
        {{"--hide-targets=0,31,5"}, [](const auto& o) { return o.hidden_target_ids == std::set<int>{0, 5, 31}; }},
        {{"--lat", "-33.9", "--lon", "151.2", "--ownship-speed-mps", "250", "--ownship-heading-deg", "-45"},
         [](const auto& o) {
             // -33.9 and 151.2 have no exact binary form. Equality still holds as long as the
             // parser rounds the text to the same double the compiler picks for the literal.
             return o.latitude_deg == -33.9 && o.longitude_deg == 151.2 && o.ownship_speed_mps == 250.0 &&
                    o.ownship_heading_deg == -45.0;
         }},
    };
    for (const auto& c : cases) {
        // The trace shows the first argument only, so rows that start with the same option look
        // alike in a failure report.
        SCOPED_TRACE(c.arguments.front());
        EXPECT_TRUE(c.holds(parsed(c.arguments)));
    }
}

// Every row must end in an OptionsError whose message fits on one line and names the offending
// argument.
TEST(EmulatorOptions, BadOptionsGiveOneLineNamingTheOption) {
    // Many rows lie just outside an accepted range or format: 4294967296 is one more than the
    // largest time tag start, 91 is past the pole, and 70000 does not fit a 16-bit port. A peer
    // needs a real port, so 0 is refused there although "--port 0" is fine. Level names are
    // case-sensitive, "nan" and "inf" are refused as delays, a trailing comma spoils an id list,
    // and a switch such as "--never-clear" takes no value.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--port"},
        {"--port", "70000"},
        {"--port", "-1"},
        {"--peer", "nohostport"},
        {"--peer", "127.0.0.1:0"},
        {"--rate-hz", "0"},
        {"--rate-hz", "fast"},
        {"--timetag-start", "4294967296"},
        {"--log-level", "debug"},
        {"--loss", "-0.1"},
        {"--duplicate", "1.5"},
        {"--delay-ms", "nan"},
        {"--command-delay-ms", "-5"},
        {"--command-delay-ms", "inf"},
        {"--command-jitter-ms", "soon"},
        {"--applied-log="},
        {"--hide-targets", "3,"},
        {"--hide-targets", "-1"},
        {"--hide-targets", "one"},
        {"--never-clear=1"},
        {"--bind", "999.1.1.1"},
        {"--lat", "91"},
        {"extra"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const auto result = parse_emulator_options(arguments);
        const auto* error = std::get_if<OptionsError>(&result);
        // Fatal because the lines below dereference error. The first row that is wrongly accepted
        // therefore ends the whole test.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message.find('\n'), std::string::npos);
        // Cuts the argument at its equals sign, so "--applied-log=" is looked for as
        // "--applied-log". Without a sign, find gives npos and substr keeps the whole word, as for
        // "extra".
        EXPECT_NE(error->message.find(arguments.front().substr(0, arguments.front().find('='))), std::string::npos)
            << error->message;
    }
}

TEST(EmulatorOptions, HelpWinsAndDescribesEveryOption) {
    // The second list puts "-h" after a valid option, so help must win even when other settings
    // came first.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--help"}, {"--port", "1", "-h"}}) {
        EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse_emulator_options(arguments)));
    }
    const std::string help = emulator_help_text();
    // This list is kept by hand. A new option is checked against the help text only once its name
    // is added here.
    for (const char* name : {"--bind",
                             "--port",
                             "--peer",
                             "--accept-any-sender",
                             "--ack-every",
                             "--rate-hz",
                             "--timetag-hz",
                             "--timetag-start",
                             "--lat",
                             "--lon",
                             "--ownship-altitude-m",
                             "--ownship-heading-deg",
                             "--ownship-speed-mps",
                             "--scan-sector-deg",
                             "--sweep-dps",
                             "--acquisition-delay-s",
                             "--hide-targets",
                             "--noise-m",
                             "--ignore-json-reset",
                             "--never-clear",
                             "--command-log",
                             "--applied-log",
                             "--command-delay-ms",
                             "--command-jitter-ms",
                             "--seed",
                             "--delay-ms",
                             "--jitter-ms",
                             "--loss",
                             "--duplicate",
                             "--reorder",
                             "--image-every-s",
                             "--json-status-hz",
                             "--binary-every-s",
                             "--duration",
                             "--log-level",
                             "--help"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
        // Every option the help names is one the parser takes.
        if (std::string(name) != "--help" && std::string(name) != "--accept-any-sender" &&
            std::string(name) != "--ignore-json-reset" && std::string(name) != "--never-clear") {
            // The name is passed alone, so a known option must complain about its missing value.
            // The four names skipped above take none and would not give that error.
            const auto result = parse_emulator_options({name});
            const auto* error = std::get_if<OptionsError>(&result);
            ASSERT_NE(error, nullptr) << name;
            EXPECT_NE(error->message.find("needs a value"), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace rts::emulator
