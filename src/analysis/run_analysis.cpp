/*
 * Loads an archived run and compares its real and simulated positions target by target. Both
 * load_run and analyse_run begin with read_run_head, which gets the scenario name and makes sure
 * the trail exists before that larger file is read. analyse_run then reads the trail once and
 * spreads the selected targets over several threads, while analyse_target reads it for a single
 * target; both end in analyse_target_trail. Failures of the archive or the trail are passed up as
 * outcomes with their text unchanged.
 */
#include "analysis/run_analysis.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rts {

namespace {

struct RunHead {
    std::string scenario_name;
    RunFiles files;
};

// The archive is read before the trail is looked for, so when both are at fault the archive's
// error is the one reported.
AnalysisOutcome<RunHead> read_run_head(const std::filesystem::path& archive_path, ReadProgress* progress) {
    auto name = read_archive_scenario_name(archive_path, progress);
    if (!name.ok()) return AnalysisOutcome<RunHead>::failure(name.error());
    RunHead head{std::move(name).value(), run_files_for(archive_path)};
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // examined is also reported as not found.
    std::error_code ignored;
    if (!std::filesystem::exists(head.files.trail, ignored)) {
        return AnalysisOutcome<RunHead>::failure(REQUIRED_TRAIL_NOT_FOUND + head.files.trail.string());
    }
    return AnalysisOutcome<RunHead>::success(std::move(head));
}

TargetAnalysis empty_target(std::int64_t target_id) {
    TargetAnalysis analysis;
    analysis.target_id = target_id;
    return analysis;
}

// The selected targets' analyses, in the order of `ids`, worked out on every core: each target's
// spike filter and statistics depend on its own pairs only. The calling thread runs `meanwhile`
// first (what must stay on it) and then takes targets too.
template <typename Meanwhile>
std::vector<TargetAnalysis> analyse_targets(const std::vector<std::int64_t>& ids, TrailContents& contents,
                                            Meanwhile meanwhile) {
    std::vector<TargetAnalysis> analyses(ids.size());
    // The lookups are finished before any thread starts, so the workers never search the shared
    // container. An id without a trail keeps its null pointer and later gets an empty analysis.
    std::vector<TargetTrail*> trails(ids.size(), nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto found = contents.targets.find(ids[i]);
        if (found != contents.targets.end()) trails[i] = &found->second;
    }
    // The shared counter hands out each index once. A worker therefore writes only its own slot of
    // `analyses` and moves from only its own trail, and neither needs a lock.
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t i = next++; i < ids.size(); i = next++) {
                analyses[i] = trails[i] == nullptr ? empty_target(ids[i]) : analyse_target_trail(ids[i], std::move(*trails[i]));
            }
        } catch (...) {
            // Moving the counter to the end stops the other workers once they finish their current
            // target. An exception must not leave a thread's function, so the first one is kept
            // here and rethrown after the joins.
            next = ids.size();
            const std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Counting starts at 1 because the calling thread works too: 8 cores and 3 targets give 2
    // helpers. hardware_concurrency may return 0 when the number is unknown, hence the minimum of
    // 1.
    for (std::size_t i = 1; i < std::min(cores, ids.size()); ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads, same result
        }
    }
    try {
        meanwhile();
    } catch (...) {
        // The helpers use this function's locals by reference, and destroying a thread that is
        // still joinable ends the program. They are therefore told to stop and joined before the
        // exception goes on.
        next = ids.size();
        for (auto& helper : helpers) helper.join();
        throw;
    }
    work();
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    return analyses;
}

}  // namespace

std::string analysis_failure_text(const std::string& error) {
    return "Failed to load analysis:\n" + error;
}

AnalysisOutcome<LoadedRun> load_run(const std::filesystem::path& archive_path) {
    auto head = read_run_head(archive_path, nullptr);
    if (!head.ok()) return AnalysisOutcome<LoadedRun>::failure(head.error());
    auto trail = read_trail_file(head.value().files.trail, TrailSelection::ids_only());
    if (!trail.ok()) return AnalysisOutcome<LoadedRun>::failure(trail.error());
    // The head is moved from only now, since the trail's path was still needed for the read above.
    RunHead run = std::move(head).value();
    return AnalysisOutcome<LoadedRun>::success(
        {std::move(run.scenario_name), std::move(run.files), std::move(trail).value().target_ids});
}

TargetAnalysis analyse_target_trail(std::int64_t target_id, TargetTrail trail) {
    TargetAnalysis analysis = empty_target(target_id);
    analysis.simulated_rows = trail.simulated_rows;
    analysis.real_rows = trail.real_rows;
    // The count is taken before the pairs are moved out and filtered, so it includes the spikes.
    // The statistics further down come after the filter and see only the kept pairs.
    analysis.paired_count = trail.paired.size();
    analysis.kept = std::move(trail.paired);
    analysis.spikes = filter_acquisition_spikes(analysis.kept);
    if (analysis.simulated_rows > 0 && analysis.real_rows > 0) analysis.statistics = error_statistics(analysis.kept);
    return analysis;
}

AnalysisOutcome<TargetAnalysis> analyse_target(const RunFiles& files, std::int64_t target_id) {
    auto trail = read_trail_file(files.trail, TrailSelection::target(target_id));
    if (!trail.ok()) return AnalysisOutcome<TargetAnalysis>::failure(trail.error());
    auto contents = std::move(trail).value();
    const auto found = contents.targets.find(target_id);
    // An id that the trail does not hold is not a failure: it gives an analysis with zero counts
    // and no statistics.
    if (found == contents.targets.end()) return AnalysisOutcome<TargetAnalysis>::success(empty_target(target_id));
    return AnalysisOutcome<TargetAnalysis>::success(analyse_target_trail(target_id, std::move(found->second)));
}

AnalysisOutcome<RunAnalysis> analyse_run(const std::filesystem::path& archive_path, const TrailSelection& selection,
                                         ReadProgress* progress, RunPoints* points) {
    auto head = read_run_head(archive_path, progress);
    if (!head.ok()) return AnalysisOutcome<RunAnalysis>::failure(head.error());
    RunHead run_head = std::move(head).value();
    RunAnalysis run;
    run.scenario_name = std::move(run_head.scenario_name);
    run.files = std::move(run_head.files);

    TrailReadOptions options;
    options.observer = progress;
    options.keep_points = points != nullptr;
    auto trail = read_trail_file(run.files.trail, selection, options);
    if (!trail.ok()) return AnalysisOutcome<RunAnalysis>::failure(trail.error());
    auto contents = std::move(trail).value();
    if (points != nullptr) *points = std::move(contents.points);
    run.target_ids = std::move(contents.target_ids);
    std::vector<std::int64_t> selected;
    // `target_ids` keeps every id of the trail while `selected` holds the chosen ones in the same
    // order, which is also the order of `targets`.
    for (const std::int64_t id : run.target_ids) {
        if (selection.includes(id)) selected.push_back(id);
    }
    run.targets = analyse_targets(selected, contents, [&] {
        // A stop during this last read shows as the latency's warning; the caller that stopped it
        // knows. It is read on this thread, which its progress is reported on.
        run.latency = read_latency_file(run.files.latency, progress);
    });
    return AnalysisOutcome<RunAnalysis>::success(std::move(run));
}

}  // namespace rts
