/*
 * Runs hand-built metrics and criteria through parse_verdict_criteria and judge_run, then compares
 * the checks, counts and printed lines with values worked out in advance. The first two tests
 * share one run and one set of criteria: the first judges the run as it stands, with four
 * failures, and the second trims it until it fits the same limits. The last test stops at the
 * parser, where a malformed document has to end in std::invalid_argument with a message naming the
 * mistake.
 */
#include "analysis/verdict_criteria.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// The maximum error is set to twice the RMSE, so it has a value although CRITERIA gives it no
// limit. The first test uses that to show that a figure without a limit yields no check.
TargetMetrics tracked(std::int64_t id, double detection, double delay, double gap, double rmse) {
    TargetMetrics metrics;
    metrics.target_id = id;
    metrics.detection_probability = detection;
    metrics.first_report_delay_s = delay;
    metrics.longest_gap_s = gap;
    metrics.rmse_3d_ft = rmse;
    metrics.max_error_ft = rmse * 2;
    return metrics;
}

RunMetrics a_run() {
    RunMetrics run;
    run.targets.push_back(tracked(1, 0.95, 2.0, 1.0, 150.0));
    run.targets.push_back(tracked(3, 0.92, 4.0, 2.5, 450.0));
    // The delay and the RMSE stay without a value here, and a limit on either must then fail
    // rather than be skipped.
    TargetMetrics never;
    never.target_id = 5;
    never.detection_probability = 0.0;
    never.longest_gap_s = 60.0;
    run.targets.push_back(never);
    TargetMetrics short_lived = tracked(6, 0.0, 0.1, 0.1, 10.0);
    // Without a value the detection check is skipped; the 0.0 handed to tracked would fail the 0.9
    // limit instead.
    short_lived.detection_probability.reset();
    run.targets.push_back(short_lived);
    run.false_tracks.push_back({40, 12, 3.0, 9.0});
    run.gospa = GospaSummary{60, 280.0, 100.0, 150.0, 30.0};
    return run;
}

// Target 3 replaces one default and keeps the others. The null for target 5 removes its gap limit,
// which its 60 s gap would otherwise break. The regression block has to parse, but judge_run makes
// no check from it.
const Json CRITERIA = Json::parse(R"({
    "defaults": {"min_detection_probability": 0.9, "max_first_report_delay_s": 5, "max_longest_gap_s": 3,
                 "max_rmse_3d_ft": 200, "max_false_tracks": 0, "max_mean_gospa_ft": 300},
    "targets": {"3": {"max_rmse_3d_ft": 500}, "5": {"max_longest_gap_s": null}},
    "regression": {"rmse_3d_ft": 20}
})");

// Passing std::nullopt finds a run-wide check, since two empty optionals compare equal. The result
// points into verdict.checks, so the verdict must outlive it; it is null when nothing matches.
const VerdictCheck* find(const Verdict& verdict, std::optional<std::int64_t> id, const std::string& criterion) {
    for (const auto& check : verdict.checks) {
        if (check.target_id == id && check.criterion == criterion) return &check;
    }
    return nullptr;
}

TEST(VerdictCriteria, EachCheckOfARunAgainstDefaultsAndOverrides) {
    const Verdict verdict = judge_run(a_run(), parse_verdict_criteria(CRITERIA));
    struct Expected {
        std::optional<std::int64_t> id;
        const char* criterion;
        std::optional<CheckOutcome> outcome;  // none: the check must not be there
    };
    const Expected expected[] = {
        {1, "min_detection_probability", CheckOutcome::Passed},
        {1, "max_rmse_3d_ft", CheckOutcome::Passed},
        {3, "max_rmse_3d_ft", CheckOutcome::Passed},  // 450 under its own 500, above the default 200
        {5, "min_detection_probability", CheckOutcome::Failed},
        {5, "max_first_report_delay_s", CheckOutcome::Failed},  // never reported
        {5, "max_rmse_3d_ft", CheckOutcome::Failed},            // nothing paired
        {5, "max_longest_gap_s", std::nullopt},                 // switched off for this target
        {6, "min_detection_probability", CheckOutcome::Skipped},  // shorter than a window
        {std::nullopt, "max_false_tracks", CheckOutcome::Failed},
        {std::nullopt, "max_mean_gospa_ft", CheckOutcome::Passed},
        {1, "max_max_error_ft", std::nullopt},                  // no limit given
    };
    for (const Expected& e : expected) {
        const VerdictCheck* check = find(verdict, e.id, e.criterion);
        const std::string what = (e.id ? std::to_string(*e.id) : std::string("run")) + " " + e.criterion;
        if (!e.outcome) {
            EXPECT_EQ(check, nullptr) << what;
            continue;
        }
        ASSERT_NE(check, nullptr) << what;
        EXPECT_EQ(check->outcome, *e.outcome) << what;
    }
    // Three failures belong to target 5 and one to the false track. The skipped check of target 6
    // is not counted.
    EXPECT_EQ(verdict.failures(), 4u);
    EXPECT_FALSE(verdict.passed());
    // The four checks printed from here on are also in the table above, where ASSERT_NE ends the
    // test if one is absent, so find cannot return null here.
    EXPECT_EQ(check_line(*find(verdict, 3, "max_rmse_3d_ft")), "PASS target 3 max_rmse_3d_ft: rmse_3d_ft 450 <= 500");
    EXPECT_EQ(check_line(*find(verdict, std::nullopt, "max_false_tracks")),
              "FAIL run max_false_tracks: false_tracks 1 > 0");
    EXPECT_EQ(check_line(*find(verdict, 5, "max_first_report_delay_s")),
              "FAIL target 5 max_first_report_delay_s: first_report_delay_s none (limit 5) - never reported");
    EXPECT_EQ(check_line(*find(verdict, 5, "min_detection_probability")),
              "FAIL target 5 min_detection_probability: detection_probability 0 < 0.9");
}

TEST(VerdictCriteria, ARunWithinEveryLimitPasses) {
    RunMetrics run = a_run();
    // Targets 1 and 3 remain. The false track has to go as well, because its limit is 0.
    run.targets.resize(2);
    run.false_tracks.clear();
    const Verdict verdict = judge_run(run, parse_verdict_criteria(CRITERIA));
    EXPECT_TRUE(verdict.passed());
    EXPECT_EQ(verdict.checks.size(), 10u);  // 4 limits for each of 2 targets, 2 run-wide
    EXPECT_TRUE(judge_run(run, parse_verdict_criteria(Json::object())).checks.empty());
}

// The texts are valid JSON, so the refusals come from the criteria rules. A null limit is refused
// under "defaults" though a target may use it, and a target cannot set the run-wide
// max_false_tracks.
TEST(VerdictCriteria, MistakesInTheFileAreRefusedByName) {
    struct Case {
        const char* text;
        const char* named;
    };
    const Case cases[] = {
        {R"([1, 2])", "JSON object"},
        {R"({"default": {}})", "\"default\""},
        {R"({"defaults": {"max_rmse_ft": 3}})", "max_rmse_ft"},
        {R"({"defaults": {"max_rmse_3d_ft": "200"}})", "max_rmse_3d_ft"},
        {R"({"defaults": {"max_rmse_3d_ft": null}})", "max_rmse_3d_ft"},
        {R"({"defaults": []})", "\"defaults\""},
        {R"({"targets": {"three": {}}})", "three"},
        {R"({"targets": {"3x": {}}})", "3x"},
        {R"({"targets": {"3": {"max_false_tracks": 1}}})", "max_false_tracks"},
        {R"({"targets": {"3": 5}})", "3"},
        {R"({"regression": {"rmse": 1}})", "rmse"},
        {R"({"regression": {"rmse_3d_ft": -1}})", "negative"},
    };
    for (const Case& c : cases) {
        // An exception of another type, such as a type_error from the JSON library, is not caught
        // below and fails the test.
        try {
            (void)parse_verdict_criteria(Json::parse(c.text));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << c.text << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace rts
