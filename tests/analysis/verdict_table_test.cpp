// The texts of the run analysis window's "Verdict" panel: which checks a target shows, how missing
// values and skipped checks read, and the overall line naming what failed.

#include "analysis/verdict_table.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace rts {
namespace {

// Target 1 is followed well but its truth lasts half a detection window; target 2 is never
// reported; ids 4 and 7 are false tracks; the run has no GOSPA figure.
RunMetrics metrics() {
    // Target 1 has no detection probability, and target 2 has no delay, RMSE or maximum error, so
    // the tests can show how a missing value reads. Target 1 has one report more than it has
    // pairs, which keeps the two counts apart in the "Reports" row.
    RunMetrics run;
    TargetMetrics short_truth;
    short_truth.target_id = 1;
    short_truth.sim_start_s = 10.0;
    short_truth.sim_end_s = 10.5;
    short_truth.reports = 5;
    short_truth.paired = 4;
    short_truth.first_report_delay_s = 0.25;
    short_truth.longest_gap_s = 0.1;
    short_truth.rmse_3d_ft = 12.345;
    short_truth.max_error_ft = 20.0;
    TargetMetrics lost;
    lost.target_id = 2;
    lost.sim_start_s = 10.0;
    lost.sim_end_s = 13.0;
    lost.detection_windows = 3;
    lost.detection_probability = 0.0;
    lost.longest_gap_s = 3.0;
    run.targets = {short_truth, lost};
    run.false_tracks = {{4, 2, 11.0, 11.5}, {7, 1, 12.0, 12.0}};
    return run;
}

// The run is the same on each call and the criteria alone vary, so the counts expected below
// follow from the limits in the text.
Verdict judged(const char* criteria) {
    return judge_run(metrics(), parse_verdict_criteria(nlohmann::ordered_json::parse(criteria)));
}

using Texts = std::vector<std::vector<std::string>>;

// Flattening the rows to strings lets one comparison cover a whole table, with the cells printed
// on a mismatch. The outcome field is left out, so a test that cares about it has to check it
// separately.
Texts texts(const std::vector<CheckTextRow>& rows) {
    Texts out;
    for (const CheckTextRow& row : rows)
        out.push_back({row.subject, row.criterion, row.measured, row.limit, row.result, row.note});
    return out;
}

Texts texts(const std::vector<MetricTextRow>& rows) {
    Texts out;
    for (const MetricTextRow& row : rows) out.push_back({row.label, row.value});
    return out;
}

// Two limits for each of two targets and one for the run make 5 checks. Target 1 skips detection
// and passes its delay (0.25 against 1), target 2 fails both, and the run passes with 2 false
// tracks against a limit of 2, as a value equal to the limit still passes.
TEST(VerdictTableTest, ATargetShowsItsOwnChecksAndTheRunsWithSkippedAndMissingValuesExplained) {
    const Verdict verdict = judged(R"({"defaults": {"min_detection_probability": 0.9, "max_first_report_delay_s": 1,
                                                    "max_false_tracks": 2}})");
    EXPECT_EQ(texts(check_rows(verdict, 1)), (Texts{{"Target 1", "min_detection_probability", "-", "0.9", "SKIP",
                                                     "the target's truth is shorter than one detection window"},
                                                    {"Target 1", "max_first_report_delay_s", "0.25", "1", "PASS", ""},
                                                    {"Run", "max_false_tracks", "2", "2", "PASS", ""}}));
    const auto lost = check_rows(verdict, 2);
    // The size is asserted first because the rows are read by index below.
    ASSERT_EQ(lost.size(), 3u);
    EXPECT_EQ(lost[0].outcome, CheckOutcome::Failed);
    EXPECT_EQ(texts(lost)[1],
              (std::vector<std::string>{"Target 2", "max_first_report_delay_s", "-", "1", "FAIL", "never reported"}));
    // An id without checks of its own still sees the run's.
    EXPECT_EQ(texts(check_rows(verdict, 4)), (Texts{{"Run", "max_false_tracks", "2", "2", "PASS", ""}}));
    EXPECT_EQ(verdict_line(verdict),
              "Run verdict: 5 checks: 2 passed, 2 failed, 1 skipped - FAILED (failing: target 2)");
}

// A missing figure fails its limit: target 2 has neither RMSE nor maximum error and the run has no
// GOSPA value. Targets 1 and 2 and the run fail two checks each, 6 in total, yet each is named
// once.
TEST(VerdictTableTest, TheOverallLineNamesEachFailingSubjectOnceInTheVerdictsOrder) {
    EXPECT_EQ(verdict_line(judged(R"({"defaults": {"max_rmse_3d_ft": 10, "max_max_error_ft": 10,
                                                    "max_false_tracks": 0, "max_mean_gospa_ft": 100}})")),
              "Run verdict: 6 checks: 0 passed, 6 failed, 0 skipped - FAILED (failing: target 1, target 2, run)");
    // The null switches the limit off for target 2, which leaves 12.345 against 20 for target 1. A
    // passing verdict has no list of failing subjects after it.
    EXPECT_EQ(
        verdict_line(judged(R"({"defaults": {"max_rmse_3d_ft": 20}, "targets": {"2": {"max_rmse_3d_ft": null}}})")),
        "Run verdict: 1 checks: 1 passed, 0 failed, 0 skipped - PASSED");
}

// Seconds are shown with two decimals, feet with one and the probability with three, so 12.345 ft
// reads 12.3.
TEST(VerdictTableTest, MetricRowsShowADashForWhatHasNoValueAndFalseTracksByTheirReports) {
    const RunMetrics run = metrics();
    EXPECT_EQ(texts(target_metric_rows(run, 1)), (Texts{{"Simulated from (s)", "10.00"},
                                                        {"Simulated to (s)", "10.50"},
                                                        {"Reports", "5 (4 paired)"},
                                                        {"First report delay (s)", "0.25"},
                                                        {"Detection probability", "-"},
                                                        {"Longest gap (s)", "0.10"},
                                                        {"RMSE 3D (ft)", "12.3"},
                                                        {"Max error (ft)", "20.0"}}));
    // Row 4 is the detection probability. A measured zero reads 0.000 with its window count,
    // unlike the dash target 1 gets for having no value.
    EXPECT_EQ(texts(target_metric_rows(run, 2))[4],
              (std::vector<std::string>{"Detection probability", "0.000 (0 of 3 windows)"}));
    EXPECT_EQ(texts(target_metric_rows(run, 7)), (Texts{{"False track", "reported, never simulated"},
                                                        {"Reports", "1"},
                                                        {"First report (s)", "12.00"},
                                                        {"Last report (s)", "12.00"}}));
    // An id that was neither simulated nor reported gets no rows at all.
    EXPECT_TRUE(target_metric_rows(run, 5).empty());
    EXPECT_EQ(texts(run_metric_rows(run)), (Texts{{"False tracks", "2 (ids 4, 7)"}, {"Mean GOSPA (ft)", "-"}}));

    RunMetrics clean;
    // 12.26 becomes 12.3, which shows rounding; cutting the digits off would give 12.2. With no
    // false tracks the count stands alone, without a list of ids.
    clean.gospa = GospaSummary{10, 12.26, 0.0, 0.0, 0.0};
    EXPECT_EQ(texts(run_metric_rows(clean)), (Texts{{"False tracks", "0"}, {"Mean GOSPA (ft)", "12.3"}}));
}

}  // namespace
}  // namespace rts
