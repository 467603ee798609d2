/*
 * Follows a performance CSV along its whole path: text is written to a temporary file, read into
 * parallel columns, reduced to statistics and laid out as table rows. Reading yields either data
 * or an error text; statistics are absent when there are no samples, and the table then shows a
 * placeholder. Some tests skip the file and fill the columns directly, in which case they must
 * keep the sample count and the column lengths in step themselves.
 */
#include "analysis/performance_analysis_file.hpp"
#include "analysis/performance_analysis_statistics.hpp"
#include "analysis/performance_analysis_table.hpp"

#include "analysis/archive_performance_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::TempDir;

// Seven columns, the number that the "8 fields, the header 7" error below relies on.
constexpr const char* HEADER = "timestamp,total_ms,parse_ms,hub_ms,archive_ms,listener_ms,clock_ms\r\n";

// GoogleTest builds a new fixture object for each test, so the directory and the file in it are
// not shared between tests.
class PerformanceAnalysisTest : public ::testing::Test {
protected:
    // The file name is fixed, so a second call within one test replaces the first text; the loop
    // over failing texts depends on that.
    AnalysisOutcome<PerformanceData> read(const std::string& text) {
        testing::write_file(dir / "run.perf.csv", text);
        return read_performance_file(dir / "run.perf.csv");
    }
    // Samples with the given totals; each total is split evenly over parse and hub.
    static PerformanceData with_totals(const std::vector<double>& totals) {
        PerformanceData data;
        // Index i means the same packet in all the columns, so each one gets an entry per total,
        // zeros included, and the count equals their length.
        data.sample_count = totals.size();
        for (std::size_t i = 0; i < totals.size(); ++i) {
            data.timestamps.push_back(static_cast<double>(i));
            data.total_ms.push_back(totals[i]);
            data.parse_ms.push_back(totals[i] / 2);
            data.hub_ms.push_back(totals[i] / 2);
            data.archive_ms.push_back(0.0);
            data.listener_ms.push_back(0.0);
            data.clock_ms.push_back(0.0);
        }
        return data;
    }

    TempDir dir;
};

// The file exactly as the archive writes it, with a scenario name that the CSV rule quotes.
TEST_F(PerformanceAnalysisTest, ReadsTheFileTheArchiveWrites) {
    const Json samples = Json::parse(R"([
        {"timestamp": 10.0, "total_ms": 1.5, "parse_ms": 0.5, "hub_ms": 0.25, "archive_ms": 0.5, "listener_ms": 0.125, "clock_ms": 0.125},
        {"timestamp": 10.05, "total_ms": 120.0, "parse_ms": 1.0, "hub_ms": 110.0, "listener_ms": 4.0, "clock_ms": 5.0}])");
    const auto read_back = read(
        performance_csv_text("Run \"A\", north", "2024-06-11T10:15:00.5", "20240611_101500_Run A north.json", samples));
    ASSERT_TRUE(read_back.ok()) << read_back.error();
    const auto& data = read_back.value();
    EXPECT_EQ(data.scenario_name, "Run \"A\", north");
    EXPECT_EQ(data.metadata.at("Start Timestamp (UTC)"), "2024-06-11T10:15:00.5");
    EXPECT_EQ(data.metadata.at("Source File"), "20240611_101500_Run A north.json");
    ASSERT_EQ(data.sample_count, 2u);
    // Compared exactly, so the writer must print enough digits for 10.05 to read back as the same
    // double.
    EXPECT_EQ(data.timestamps, (std::vector<double>{10.0, 10.05}));
    EXPECT_EQ(data.total_ms, (std::vector<double>{1.5, 120.0}));
    EXPECT_EQ(data.archive_ms, (std::vector<double>{0.5, 0.0}));  // the second sample lacks it
    EXPECT_EQ(data.hub_ms, (std::vector<double>{0.25, 110.0}));
}

TEST_F(PerformanceAnalysisTest, CommentLinesAndMissingColumns) {
    // The first line is split at its first colon only, and the blanks and the closing # are
    // trimmed, leaving "Alpha: second half". The unknown column "extra" is ignored, the blank line
    // is no sample, and the last row may stop before that column.
    const auto read_back = read(
        "#  Scenario Name :  Alpha: second half  #\r\n"
        "# no colon here\r\n"
        "#Operator:Ann\r\n"
        "timestamp,total_ms,hub_ms,extra\r\n"
        "# a comment further down is skipped too\r\n"
        "1.0,5.0,,7\r\n"
        "\r\n"
        "2.0,6.0,1.5\r\n");
    ASSERT_TRUE(read_back.ok()) << read_back.error();
    const auto& data = read_back.value();
    EXPECT_EQ(data.scenario_name, "Alpha: second half");
    EXPECT_EQ(data.metadata.at("Operator"), "Ann");
    // Scenario Name and Operator; the line without a colon adds no entry and is no error.
    EXPECT_EQ(data.metadata.size(), 2u);
    EXPECT_EQ(data.sample_count, 2u);
    // An empty field counts as 0.0. A field holding just a space does not: it is an error in the
    // failure table below.
    EXPECT_EQ(data.hub_ms, (std::vector<double>{0.0, 1.5}));
    // A column the file lacks is filled with zeros to the sample count, which keeps it aligned
    // with the others.
    EXPECT_EQ(data.clock_ms, (std::vector<double>{0.0, 0.0}));  // no such column

    std::string key;
    std::string value;
    // The return value tells whether the line could be split; key and value are handed back
    // through the last two arguments.
    EXPECT_TRUE(parse_performance_comment("# Source File: 20240611_101500_A.json", key, value));
    EXPECT_EQ(key, "Source File");
    EXPECT_EQ(value, "20240611_101500_A.json");
    EXPECT_FALSE(parse_performance_comment("# nothing to split", key, value));
}

TEST_F(PerformanceAnalysisTest, AFileWithoutSamplesHasNoStatistics) {
    // A header row with nothing under it is a valid file of zero samples. Only a file without even
    // a header is refused with "contains no data rows".
    const auto read_back = read(std::string("# Scenario Name: Quiet\r\n") + HEADER);
    ASSERT_TRUE(read_back.ok());
    EXPECT_EQ(read_back.value().scenario_name, "Quiet");
    EXPECT_EQ(read_back.value().sample_count, 0u);
    EXPECT_FALSE(performance_statistics(read_back.value()).has_value());
    // Missing statistics still give one row, so the table is not left blank.
    const auto rows = performance_table_rows(std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].metric, "No Data");
    EXPECT_EQ(rows[0].value, "N/A");
    EXPECT_EQ(rows[0].details, "");

    // With no Scenario Name comment the reader falls back to "Unknown".
    const auto unnamed = read(std::string(HEADER) + "1.0,2.0,1,1,0,0,0\r\n");
    ASSERT_TRUE(unnamed.ok());
    EXPECT_EQ(unnamed.value().scenario_name, "Unknown");
}

TEST_F(PerformanceAnalysisTest, FailuresAreWordedAsTheWindowShowsThem) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string prefix = "Failed to read or parse performance CSV file:\n";
    // "nan" is refused although common number parsers accept it, since one NaN would spoil every
    // mean it entered. A row longer than the header is an error, while a shorter one is accepted,
    // as the three-field row in the comment test shows. Data rows are numbered from 1, not
    // counting the header.
    const Case cases[] = {
        {"# Scenario Name: A\r\n# Source File: B.json\r\n", prefix + "CSV file contains no data rows."},
        {"", prefix + "CSV file contains no data rows."},
        {std::string(HEADER) + "1.0,2.0,abc,0,0,0,0\r\n", prefix + "could not convert string to float: 'abc'"},
        {std::string(HEADER) + "1.0,2.0, ,0,0,0,0\r\n", prefix + "could not convert string to float: ' '"},
        {std::string(HEADER) + "1.0,nan,0,0,0,0,0\r\n", prefix + "could not convert string to float: 'nan'"},
        {std::string(HEADER) + "1.0,2.0,0,0,0,0,0,9\r\n", prefix + "data row 1 has 8 fields, the header 7"},
    };
    for (const auto& c : cases) {
        const auto read_back = read(c.text);
        ASSERT_FALSE(read_back.ok()) << c.text;
        EXPECT_EQ(read_back.error(), c.error);
    }
    const auto missing = read_performance_file(dir / "none.perf.csv");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              prefix + "[Errno 2] No such file or directory: '" + (dir / "none.perf.csv").string() + "'");
    EXPECT_EQ(performance_failure_text("x"), "An error occurred:\nx");
}

TEST_F(PerformanceAnalysisTest, PercentileInterpolatesBetweenNeighbouringRanks) {
    struct Case {
        std::vector<double> values;
        double p;
        double expected;
    };
    // The values are sorted first, then the rank is p/100 * (n - 1), counted from 0. For p = 95
    // and four values that is 2.85, so the result lies 0.85 of the way from 30 to 40: 38.5. A
    // single value answers any p with itself, and an empty list gives 0.0.
    const Case cases[] = {
        {{40, 10, 30, 20}, 95.0, 38.5},
        {{40, 10, 30, 20}, 99.0, 39.7},
        {{40, 10, 30, 20}, 50.0, 25.0},
        {{40, 10, 30, 20}, 0.0, 10.0},
        {{40, 10, 30, 20}, 100.0, 40.0},
        {{7.5}, 95.0, 7.5},
        {{}, 95.0, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(_percentile(c.values, c.p), c.expected, 1e-12) << c.p;
}

TEST_F(PerformanceAnalysisTest, StatisticsOfTheTotalTime) {
    const auto statistics = performance_statistics(with_totals({10, 40, 20, 30}));
    ASSERT_TRUE(statistics.has_value());
    EXPECT_EQ(statistics->count, 4u);
    EXPECT_DOUBLE_EQ(statistics->mean_ms, 25.0);
    EXPECT_DOUBLE_EQ(statistics->median_ms, 25.0);
    // The sample deviation, divided by n - 1: the squares of -15, 15, -5 and 5 sum to 500, over 3,
    // and the root is about 12.91.
    EXPECT_DOUBLE_EQ(statistics->std_ms, std::sqrt(500.0 / 3.0));
    EXPECT_DOUBLE_EQ(statistics->min_ms, 10.0);
    EXPECT_DOUBLE_EQ(statistics->max_ms, 40.0);
    EXPECT_NEAR(statistics->p95_ms, 38.5, 1e-12);
    EXPECT_NEAR(statistics->p99_ms, 39.7, 1e-12);
    // Parse holds half of each total, so its mean is half of 25; the hub's maximum is half of 40.
    EXPECT_DOUBLE_EQ(statistics->component(PerformanceComponent::PARSE).mean_ms, 12.5);
    EXPECT_DOUBLE_EQ(statistics->component(PerformanceComponent::HUB).max_ms, 20.0);

    const auto single = performance_statistics(with_totals({42.0}));
    ASSERT_TRUE(single.has_value());
    // With one sample n - 1 is zero, so the deviation is defined as 0 instead of being divided
    // out.
    EXPECT_EQ(single->std_ms, 0.0);
    for (const double figure :
         {single->mean_ms, single->median_ms, single->min_ms, single->max_ms, single->p95_ms, single->p99_ms}) {
        EXPECT_EQ(figure, 42.0);
    }
}

TEST_F(PerformanceAnalysisTest, SpikesAreTotalsStrictlyOver100Ms) {
    // Only 100.001 and 250 count, 2 of 8 packets or 25 %; exactly 100.0 does not.
    const auto statistics = performance_statistics(with_totals({100.0, 100.001, 5.0, 250.0, 99.0, 1.0, 2.0, 3.0}));
    ASSERT_TRUE(statistics.has_value());
    EXPECT_EQ(statistics->spike_count, 2u);
    EXPECT_DOUBLE_EQ(statistics->spike_pct, 25.0);
}

TEST_F(PerformanceAnalysisTest, BottleneckIsTheLargestComponentOfTheFirstWorstPacket) {
    struct Case {
        std::vector<std::vector<double>> packets;  // total, parse, hub, archive, listener, clock
        const char* bottleneck;
    };
    // In the first case packets two and three both total 80. The earlier one decides, and its
    // largest part is archive with 60; taking the later one would name the listener. When the
    // worst total is 0 there is no bottleneck to name.
    const Case cases[] = {
        {{{50, 10, 30, 5, 5, 0}, {80, 5, 5, 60, 5, 5}, {80, 5, 5, 5, 65, 0}}, "archive"},  // the first of two worst
        {{{30, 12, 12, 3, 3, 0}}, "parse"},                                                // a tie: parse first
        {{{30, 1, 2, 3, 4, 20}}, "clock"},
        {{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, "N/A"},
        {{{5, 0, 0, 0, 0, 0}}, "parse"},  // a total above 0 names a component even when all are 0
    };
    for (const auto& c : cases) {
        PerformanceData data;
        data.sample_count = c.packets.size();
        for (const auto& packet : c.packets) {
            data.timestamps.push_back(0.0);
            data.total_ms.push_back(packet[0]);
            data.parse_ms.push_back(packet[1]);
            data.hub_ms.push_back(packet[2]);
            data.archive_ms.push_back(packet[3]);
            data.listener_ms.push_back(packet[4]);
            data.clock_ms.push_back(packet[5]);
        }
        const auto statistics = performance_statistics(data);
        ASSERT_TRUE(statistics.has_value());
        EXPECT_EQ(bottleneck_key(*statistics), c.bottleneck);
        const auto rows = performance_table_rows(statistics);
        std::size_t marked = 0;
        for (const auto& row : rows) {
            // The mark must stand on the row of the same component. Component names are indented
            // by two blanks, which substr(2) drops, and the lower-case key gets a capital first
            // letter to match: "archive" becomes "Archive".
            if (row.details.find("\u26a0 BOTTLENECK") != std::string::npos) {
                ++marked;
                EXPECT_EQ(row.metric.substr(2), std::string(1, static_cast<char>(c.bottleneck[0] - 'a' + 'A')) +
                                                    std::string(c.bottleneck + 1));
            }
        }
        // Exactly one row carries the mark, or none when no bottleneck was found.
        EXPECT_EQ(marked, std::string(c.bottleneck) == "N/A" ? 0u : 1u) << c.bottleneck;
    }
}

TEST_F(PerformanceAnalysisTest, TableRows) {
    // 1233 packets of 2 ms and one of 150.25 ms average 2616.25 / 1234 = 2.120 ms. Parse has 1 ms
    // in each of the former and all of the latter, so 1383.25 / 1234 = 1.121 ms. The single spike
    // is 0.08 % of the packets.
    auto data = with_totals(std::vector<double>(1233, 2.0));
    data.total_ms.push_back(150.25);
    data.parse_ms.push_back(150.25);
    data.hub_ms.push_back(0.0);
    data.archive_ms.push_back(0.0);
    data.listener_ms.push_back(0.0);
    data.clock_ms.push_back(0.0);
    data.timestamps.push_back(0.0);
    // Set by hand to match the packet appended above; 1234 also makes the first row need a
    // thousands separator.
    data.sample_count = 1234;
    const auto rows = performance_table_rows(performance_statistics(data));
    ASSERT_EQ(rows.size(), 17u);
    const auto expect_row = [&](std::size_t i, const char* metric, const std::string& value,
                                const std::string& details) {
        EXPECT_EQ(rows[i].metric, metric) << i;
        EXPECT_EQ(rows[i].value, value) << i;
        EXPECT_EQ(rows[i].details, details) << i;
    };
    expect_row(0, "Total Samples", "1,234", "");
    expect_row(1, "Spikes (>100ms)", "1", "0.08% of packets");
    expect_row(2, "", "", "");
    expect_row(3, "Total Processing Time", "", "");
    EXPECT_TRUE(rows[3].heading);
    expect_row(4, "  Mean", "2.120 ms", "");
    expect_row(5, "  Median", "2.000 ms", "");
    // The minimum is shown with three decimals and the maximum with one. 150.25 is an exact tie in
    // binary and rounds to the even digit, 150.2.
    expect_row(7, "  Min / Max", "2.000 / 150.2 ms", "");
    expect_row(8, "  95th Percentile", "2.000 ms", "");
    expect_row(11, "Component Breakdown", "", "");
    EXPECT_TRUE(rows[11].heading);
    expect_row(12, "  Parse", "1.121 ms", "Max: 150.2 ms \u26a0 BOTTLENECK");
    expect_row(16, "  Clock", "0.000 ms", "Max: 0.0 ms");
    // Zero still prints a digit, and 999 and 1,000,000 show that no separator is put in front of
    // the first group.
    EXPECT_EQ(with_thousands_separators(0), "0");
    EXPECT_EQ(with_thousands_separators(999), "999");
    EXPECT_EQ(with_thousands_separators(1000000), "1,000,000");
}

}  // namespace
}  // namespace rts
