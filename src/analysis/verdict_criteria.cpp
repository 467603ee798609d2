/*
 * Turns a criteria document into limits, applies them to a run's metrics and words the outcome.
 * parse_verdict_criteria checks names and numbers before it returns, and limits_for relies on that
 * when it looks the names up again. judge_run merges defaults and overrides for each target and
 * appends one check per limit that is set; the pass flag, the counts and the summary are worked
 * out from that list on every call. check_line repeats the comparison to choose its sign, so the
 * two must stay in step.
 */
#include "analysis/verdict_criteria.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Pairs a limit's JSON name with a pointer to the member it fills, so that parsing and overriding
// share one table.
struct TargetLimitName {
    const char* name;
    std::optional<double> TargetLimits::*member;
};
// A per-target limit has to be listed here for the parser to accept it. judge_run does not walk
// this table, so a new entry also needs its own branch there.
const TargetLimitName TARGET_LIMITS[] = {
    {"min_detection_probability", &TargetLimits::min_detection_probability},
    {"max_first_report_delay_s", &TargetLimits::max_first_report_delay_s},
    {"max_longest_gap_s", &TargetLimits::max_longest_gap_s},
    {"max_rmse_3d_ft", &TargetLimits::max_rmse_3d_ft},
    {"max_max_error_ft", &TargetLimits::max_max_error_ft},
};

// Null means that the name is not a per-target limit; the run-wide max_false_tracks and
// max_mean_gospa_ft give null too. A found pointer refers to the static table and stays valid.
const TargetLimitName* target_limit(const std::string& name) {
    for (const auto& limit : TARGET_LIMITS) {
        if (name == limit.name) return &limit;
    }
    return nullptr;
}

// `where` is the path that opens the message. The type is tested before get() so that a wrong one
// is reported as invalid_argument with that path; the JSON library's own exception would get past
// the handler in read_verdict_criteria_file.
double limit_value(const Json& value, const std::string& where) {
    if (!value.is_number()) throw std::invalid_argument(where + " must be a number");
    const double number = value.get<double>();
    // A NaN limit would compare false with every measured value, so its check could not fail.
    if (!std::isfinite(number)) throw std::invalid_argument(where + " must be a finite number");
    return number;
}

// The whole key must be consumed: "12" gives 12 and "-4" gives -4, while "12a" stops early, "+3"
// and " 3" do not start a number, and a value beyond 64 bits sets the error.
std::int64_t target_key(const std::string& key) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error != std::errc() || end != key.data() + key.size() || key.empty()) {
        throw std::invalid_argument("\"targets\" key \"" + key + "\" is not a target id");
    }
    return id;
}

// Returns a reference into `document`, so the loops over its items stay valid as long as the
// document does. Callers test contains() first, because at() throws the JSON library's exception
// for an absent name.
const Json& object_member(const Json& document, const char* name) {
    const Json& member = document.at(name);
    if (!member.is_object()) throw std::invalid_argument(std::string("\"") + name + "\" must be an object");
    return member;
}

// Six significant digits without trailing zeros: 123.456789 becomes "123.457" and 200.0 becomes
// "200".
std::string number_text(double value) { return fmt::format("{:.6g}", value); }

}  // namespace

const std::vector<std::string> REGRESSION_METRICS{"detection_probability", "first_report_delay_s", "longest_gap_s",
                                                  "rmse_3d_ft",            "max_error_ft",         "false_tracks",
                                                  "mean_gospa_ft"};

// Starts from a copy of the defaults and overwrites just the names the target sets. With a default
// max_rmse_3d_ft of 200 and 500 for target 3, target 3 gets 500 and keeps the other defaults.
TargetLimits VerdictCriteria::limits_for(std::int64_t target_id) const {
    TargetLimits limits = defaults;
    const auto found = overrides.find(target_id);
    if (found == overrides.end()) return limits;
    // The lookup is dereferenced unchecked: the parser lets no unknown name into `overrides`, and
    // code that fills the map by hand must keep to the same names.
    for (const auto& [name, value] : found->second) limits.*(target_limit(name)->member) = value;
    return limits;
}

VerdictCriteria parse_verdict_criteria(const Json& document) {
    if (!document.is_object()) throw std::invalid_argument("the criteria must be a JSON object");
    VerdictCriteria criteria;
    // Block names are checked first, so a misspelt block is reported ahead of a mistake inside a
    // known one. Each block is optional; an empty object sets no limits, and a run judged by it
    // passes with no checks.
    for (const auto& [block, value] : document.items()) {
        if (block != "defaults" && block != "targets" && block != "regression") {
            throw std::invalid_argument("unknown block \"" + block + "\" (known: defaults, targets, regression)");
        }
    }
    if (document.contains("defaults")) {
        for (const auto& [name, value] : object_member(document, "defaults").items()) {
            const std::string where = "\"defaults\"." + name;
            // The two run-wide limits are matched by name because TargetLimits has no member for
            // them. Null is refused in this block: a default is switched off by leaving it out.
            if (name == "max_false_tracks") {
                criteria.max_false_tracks = limit_value(value, where);
            } else if (name == "max_mean_gospa_ft") {
                criteria.max_mean_gospa_ft = limit_value(value, where);
            } else if (const auto* limit = target_limit(name)) {
                criteria.defaults.*(limit->member) = limit_value(value, where);
            } else {
                throw std::invalid_argument("unknown limit " + where);
            }
        }
    }
    if (document.contains("targets")) {
        for (const auto& [key, entry] : object_member(document, "targets").items()) {
            const std::int64_t id = target_key(key);
            if (!entry.is_object()) throw std::invalid_argument("\"targets\"." + key + " must be an object");
            // Two spellings of one id, such as "3" and "03", share this entry: their limits are
            // merged, and the later value wins for a repeated name.
            auto& names = criteria.overrides[id];
            for (const auto& [name, value] : entry.items()) {
                const std::string where = "\"targets\"." + key + "." + name;
                if (target_limit(name) == nullptr) throw std::invalid_argument("unknown per-target limit " + where);
                // Null is stored as an empty value, not dropped: limits_for would let the default
                // through for an absent name.
                names[name] = value.is_null() ? std::nullopt : std::optional<double>(limit_value(value, where));
            }
        }
    }
    if (document.contains("regression")) {
        for (const auto& [name, value] : object_member(document, "regression").items()) {
            const std::string where = "\"regression\"." + name;
            if (std::find(REGRESSION_METRICS.begin(), REGRESSION_METRICS.end(), name) == REGRESSION_METRICS.end()) {
                throw std::invalid_argument("unknown metric " + where);
            }
            const double tolerance = limit_value(value, where);
            if (tolerance < 0.0) throw std::invalid_argument(where + " must not be negative");
            criteria.regression.by_metric[name] = tolerance;
        }
    }
    return criteria;
}

// Skipped checks do not count against the run, and a verdict without checks passes.
bool Verdict::passed() const { return failures() == 0; }

std::size_t Verdict::failures() const {
    std::size_t count = 0;
    for (const auto& check : checks) count += check.outcome == CheckOutcome::Failed ? 1 : 0;
    return count;
}

namespace {

// Serves all the maximum limits. A value equal to the limit passes, and a missing one fails with
// the caller's note, so a target that was never reported cannot pass a limit on its delay.
VerdictCheck check_at_most(std::optional<std::int64_t> id, const char* criterion, const char* metric,
                           std::optional<double> measured, double limit, const char* missing_note) {
    VerdictCheck check{id, criterion, metric, measured, limit, CheckOutcome::Passed, {}};
    if (!measured) {
        check.outcome = CheckOutcome::Failed;
        check.note = missing_note;
    } else if (*measured > limit) {
        check.outcome = CheckOutcome::Failed;
    }
    return check;
}

}  // namespace

Verdict judge_run(const RunMetrics& metrics, const VerdictCriteria& criteria) {
    Verdict verdict;
    for (const TargetMetrics& target : metrics.targets) {
        const TargetLimits limits = criteria.limits_for(target.target_id);
        const auto id = std::optional<std::int64_t>(target.target_id);
        // Written out instead of using check_at_most because it compares the other way and skips a
        // missing value where the maximum limits fail it.
        if (limits.min_detection_probability) {
            VerdictCheck check{id, "min_detection_probability", "detection_probability",
                               target.detection_probability, *limits.min_detection_probability,
                               CheckOutcome::Passed, {}};
            if (!target.detection_probability) {
                check.outcome = CheckOutcome::Skipped;
                check.note = "the target's truth is shorter than one detection window";
            } else if (*target.detection_probability < *limits.min_detection_probability) {
                check.outcome = CheckOutcome::Failed;
            }
            verdict.checks.push_back(check);
        }
        if (limits.max_first_report_delay_s) {
            verdict.checks.push_back(check_at_most(id, "max_first_report_delay_s", "first_report_delay_s",
                                                   target.first_report_delay_s, *limits.max_first_report_delay_s,
                                                   "never reported"));
        }
        if (limits.max_longest_gap_s) {
            verdict.checks.push_back(check_at_most(id, "max_longest_gap_s", "longest_gap_s", target.longest_gap_s,
                                                   *limits.max_longest_gap_s, ""));
        }
        if (limits.max_rmse_3d_ft) {
            verdict.checks.push_back(check_at_most(id, "max_rmse_3d_ft", "rmse_3d_ft", target.rmse_3d_ft,
                                                   *limits.max_rmse_3d_ft, "no report could be paired with the truth"));
        }
        if (limits.max_max_error_ft) {
            verdict.checks.push_back(check_at_most(id, "max_max_error_ft", "max_error_ft", target.max_error_ft,
                                                   *limits.max_max_error_ft, "no report could be paired with the truth"));
        }
    }
    if (criteria.max_false_tracks) {
        // The count is always present, so the note for a missing value stays empty.
        verdict.checks.push_back(check_at_most(std::nullopt, "max_false_tracks", "false_tracks",
                                               static_cast<double>(metrics.false_tracks.size()),
                                               *criteria.max_false_tracks, ""));
    }
    if (criteria.max_mean_gospa_ft) {
        const auto gospa =
            metrics.gospa ? std::optional<double>(metrics.gospa->mean_gospa_ft) : std::optional<double>();
        verdict.checks.push_back(check_at_most(std::nullopt, "max_mean_gospa_ft", "mean_gospa_ft", gospa,
                                               *criteria.max_mean_gospa_ft, "the run has no simulated target"));
    }
    return verdict;
}

std::string check_line(const VerdictCheck& check) {
    const char* outcome = check.outcome == CheckOutcome::Passed   ? "PASS"
                          : check.outcome == CheckOutcome::Failed ? "FAIL"
                                                                  : "SKIP";
    const std::string subject = check.target_id ? fmt::format("target {}", *check.target_id) : std::string("run");
    // The direction is read from the criterion's prefix, so a new minimum limit must be named
    // "min_..." to be printed with the right sign.
    const bool minimum = check.criterion.starts_with("min_");
    std::string line = fmt::format("{} {} {}: {} ", outcome, subject, check.criterion, check.metric);
    if (check.measured) {
        // The sign comes from the full values, not from the rounded texts: 200.0001 against a
        // maximum of 200 prints "200 > 200".
        const bool within = minimum ? *check.measured >= check.limit : *check.measured <= check.limit;
        line += fmt::format("{} {} {}", number_text(*check.measured), within ? (minimum ? ">=" : "<=") : (minimum ? "<" : ">"),
                            number_text(check.limit));
    } else {
        // For example "FAIL target 3 max_first_report_delay_s: first_report_delay_s none (limit 5)
        // - never reported".
        line += fmt::format("none (limit {})", number_text(check.limit));
    }
    if (!check.note.empty()) line += " - " + check.note;
    return line;
}

std::string verdict_summary(const Verdict& verdict) {
    std::size_t skipped = 0;
    for (const VerdictCheck& check : verdict.checks) skipped += check.outcome == CheckOutcome::Skipped ? 1 : 0;
    // Passed is what remains after the other two outcomes: 12 checks with 1 failed and 1 skipped
    // leave 10.
    return fmt::format("{} checks: {} passed, {} failed, {} skipped - {}", verdict.checks.size(),
                       verdict.checks.size() - verdict.failures() - skipped, verdict.failures(), skipped,
                       verdict.passed() ? "PASSED" : "FAILED");
}

}  // namespace rts
