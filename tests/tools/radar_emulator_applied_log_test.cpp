// The applied log as the emulator writes it while it carries out the tool's commands.

#include "radar_emulator/applied_state_log.hpp"

#include "core/sfp/sfp_transport.hpp"
#include "radar_emulator/emulator_core.hpp"
#include "radar_emulator/emulator_logger.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace rts::emulator {
namespace {

const UdpEndpoint TOOL{"127.0.0.1", 50001};
// The host's monotonic time at emulator time 0 in these tests.
constexpr double CLOCK_ORIGIN_S = 5000.0;
// Metres in a nautical mile over metres in a foot, about 6076.115 ft.
constexpr double NM_TO_FT = 1852.0 / 0.3048;
// Positions pass through sines, cosines and unit conversions, so they are compared with a margin.
// The cosine of 90 degrees, for example, is not exactly zero in floating point.
constexpr double TOLERANCE_FT = 1e-6;

struct Row {
    double timestamp;
    int target_id;
    double x_ft;
    double y_ft;
    double z_ft;
};

// The data rows, after checking the header; every row must end in CR LF.
std::vector<Row> read_rows(const std::filesystem::path& path) {
    std::istringstream lines(testing::read_file(path));
    std::vector<Row> rows;
    std::string line;
    std::getline(lines, line);
    // std::getline removes the line feed but keeps the carriage return, so the CR is part of the
    // expected text.
    EXPECT_EQ(line, "timestamp,target_id,x_ft,y_ft,z_ft\r");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.ends_with('\r')) << line;
        Row row{};
        char comma = 0;
        std::istringstream fields(line);
        // Reading z_ft stops at the trailing CR. The separators are read into `comma` without
        // being compared.
        fields >> row.timestamp >> comma >> row.target_id >> comma >> row.x_ft >> comma >> row.y_ft >> comma >>
            row.z_ft;
        EXPECT_FALSE(fields.fail()) << line;
        rows.push_back(row);
    }
    return rows;
}

// Each script reaches the emulator 0.25 s after the one before, from 0.5 s on.
std::vector<Row> applied_rows(const std::vector<std::string>& scripts, const testing::TempDir& dir) {
    const auto path = dir / "applied.csv";
    {
        // The inner scope closes the log before the file is read back. The log is declared before
        // the core, which holds a pointer to it, so the core is destroyed first.
        auto log = AppliedStateLog::open(path.string(), CLOCK_ORIGIN_S);
        EXPECT_TRUE(log.has_value());
        EmulatorOptions options;
        options.peer = TOOL;
        // The send callback discards the core's output and reports success, since these cases look
        // at the log alone.
        EmulatorCore core(
            options, [](auto, const auto&) { return true; }, nullptr, &*log);
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            // The index also serves as the datagram's transaction number. The scripts arrive at
            // 0.5, 0.75 and 1.0 s, which the log shows as 5000.5, 5000.75 and 5001.0 once the
            // clock origin is added. No tick is needed, as the commands take effect inside
            // receive().
            core.receive(*build_script_command_datagram(scripts[i], SFP_FLOW_RIS, static_cast<std::uint8_t>(i)), TOOL,
                         0.5 + 0.25 * static_cast<double>(i));
        }
    }
    return read_rows(path);
}

// Each case compares the whole file, so a row too many fails as surely as a missing one. A command
// that sets no position must leave no row.
TEST(AppliedStateLog, HoldsTheReceivedPositionInFeetOfEveryTargetStateACommandSets) {
    struct Case {
        const char* name;
        std::vector<std::string> scripts;
        std::vector<Row> expected;
    };
    const double cos30 = std::cos(30.0 * DEG_TO_RAD);
    const double sin30 = std::sin(30.0 * DEG_TO_RAD);
    // Positive azimuth lies on +y and negative on -y: 3 NM at -30 degrees gives y = -3 * 6076.115
    // * 0.5, about -9114 ft. In the JSON case 3704 m is 2 NM and 3048 m is 10000 ft. The latched
    // command arrives at 0.75 s but its row carries 5001.0, the time of the unlatch.
    const std::vector<Case> cases = {
        {"legacy tgtinit, azimuth 90 is due West",
         {"tgtinit 4 2.00 90.00 500.00 90.00 1000.00 /s /t"},
         {{5000.5, 4, 0.0, 2.0 * NM_TO_FT, 1000.0}}},
        {"legacy tgtset after tgtinit, East of North is negative y",
         {"tgtinit 1 1.00 0.00 0.00 0.00 500.00 /s /t", "tgtset 1 3.00 -30.00 250.00 0.00 2000.00"},
         {{5000.5, 1, NM_TO_FT, 0.0, 500.0}, {5000.75, 1, 3.0 * NM_TO_FT * cos30, -3.0 * NM_TO_FT * sin30, 2000.0}}},
        {"selective tgtset: a heading alone sets no position, an altitude keeps the rest",
         {"tgtinit 2 1.00 0.00 0.00 0.00 500.00", "tgtset 2 * * * 270 *", "tgtset 2 * * * * 800"},
         {{5000.5, 2, NM_TO_FT, 0.0, 500.0}, {5001.0, 2, NM_TO_FT, 0.0, 800.0}}},
        {"JSON update in metres; an entry without a position sets none",
         {R"({"TGTS":[{"UID":103,"ID":3,"a":1,"t":1,"R":3704.0,"NAZ":30.0,"GV":100.0,"VV":0.0,"H":90.0,"A":3048.0,)"
          R"("CMD":"CONTINUE"},{"ID":5,"CMD":"STOP"}]})"},
         {{5000.5, 3, 2.0 * NM_TO_FT * cos30, 2.0 * NM_TO_FT * sin30, 10000.0}}},
        {"JSON global reset", {R"({"CMD":"reset"})"}, {}},
        {"latched tgtinit takes effect at the unlatch",
         {"aclatch", "tgtinit 6 1.00 180.00 0.00 0.00 0.00", "acunlatch"},
         {{5001.0, 6, -NM_TO_FT, 0.0, 0.0}}},
        {"malformed and unknown commands", {"tgtinit 7 1.00 north 0 0 0", "fly 7 away"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto rows = applied_rows(c.scripts, dir);
        // The loop below indexes both lists with one counter, so a difference in length has to end
        // the test here.
        ASSERT_EQ(rows.size(), c.expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_DOUBLE_EQ(rows[i].timestamp, c.expected[i].timestamp);
            EXPECT_EQ(rows[i].target_id, c.expected[i].target_id);
            EXPECT_NEAR(rows[i].x_ft, c.expected[i].x_ft, TOLERANCE_FT);
            EXPECT_NEAR(rows[i].y_ft, c.expected[i].y_ft, TOLERANCE_FT);
            EXPECT_NEAR(rows[i].z_ft, c.expected[i].z_ft, TOLERANCE_FT);
        }
    }
}

TEST(AppliedStateLog, AFailedWriteIsReportedOnceAndTheLogStopsWriting) {
    // Capturing starts before the log is opened, so a report made while opening would be counted
    // too.
    testing::LogCapture capture(emulator_logger());
    // Every write to /dev/full fails with "no space left".
    auto log = AppliedStateLog::open("/dev/full", CLOCK_ORIGIN_S);
    ASSERT_TRUE(log.has_value());
    for (int i = 0; i < 3; ++i) log->write(AppliedTargetState{1, 0.1 * i, 1.0, 2.0, 3.0});
    // Checked while the log is still open: the failure must be noticed without waiting for the
    // file to be closed.
    EXPECT_TRUE(log->failed());

    // Messages are filtered by text, so other records of the same logger do not disturb the count.
    std::size_t reports = 0;
    for (const auto& record : capture.records()) {
        if (record.message.find("applied log") != std::string::npos) {
            ++reports;
            EXPECT_EQ(record.level, logging::Level::ERROR);
            EXPECT_NE(record.message.find("/dev/full"), std::string::npos) << record.message;
        }
    }
    EXPECT_EQ(reports, 1U);
}

TEST(AppliedStateLog, AFileThatCannotBeCreatedIsRefused) {
    testing::TempDir dir;
    testing::LogCapture capture(emulator_logger());
    // The parent folder does not exist, and opening must fail rather than create it.
    EXPECT_FALSE(AppliedStateLog::open((dir / "missing" / "applied.csv").string(), 0.0).has_value());
    EXPECT_TRUE(capture.contains(logging::Level::ERROR, "applied log"));
}

}  // namespace
}  // namespace rts::emulator
