// The main window's scenario actions: load, save, save under a new name, new and delete, the
// immediate store of every target list change, and the refresh of the views that show the
// scenario being edited.

#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/model/scenario.hpp"
#include "gui/editors/trajectory_editor_window.hpp"
#include "gui/main_window/scenario_controls_frame.hpp"
#include "gui/main_window/target_list_frame.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "gui/ppi/ppi_display_adapter.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"
#include "utils/target_type_manager.hpp"

#include <algorithm>
#include <sstream>

namespace rts {

namespace {

std::vector<std::shared_ptr<Target>> shared_copies(const std::vector<Target>& targets) {
    std::vector<std::shared_ptr<Target>> copies;
    copies.reserve(targets.size());
    for (const Target& target : targets) copies.push_back(std::make_shared<Target>(target));
    return copies;
}

}  // namespace

void MainView::_load_scenarios_into_ui() {
    scenario_controls_->update_scenario_list(config_manager_->get_scenario_names(), current_scenario_name_);
}

void MainView::_choose_initial_scenario(const nlohmann::ordered_json& general) {
    std::optional<std::string> chosen;
    const auto names = config_manager_->get_scenario_names();
    const auto last = general.find("last_selected_scenario");
    if (last != general.end() && last->is_string() &&
        std::find(names.begin(), names.end(), last->get<std::string>()) != names.end()) {
        chosen = last->get<std::string>();
    } else if (const std::string selected = scenario_controls_->current_scenario(); !selected.empty()) {
        chosen = selected;
    }
    if (chosen) _on_load_scenario(*chosen);
}

void MainView::_on_load_scenario(const std::string& scenario_name) {
    if (run_state_.is_simulation_running) _on_stop_simulation();
    logger_.info("Loading scenario: {}", scenario_name);
    const auto stored = config_manager_->get_scenario(scenario_name);
    if (!stored || stored->empty()) {
        logger_.warning("Attempted to load a non-existent scenario: {}", scenario_name);
        // The selector already shows the name that failed; it goes back to the scenario still held,
        // so that a Save cannot write this scenario under the other one's name.
        if (current_scenario_name_) scenario_controls_->set_current_scenario(*current_scenario_name_);
        return;
    }
    simulation_hub_->clear_simulated_data();
    ppi_widget_->clear_trails();
    ppi_widget_->update_simulated_targets(std::vector<Target>{});

    // Targets that cannot be read are left out; the operator learns which from the log.
    std::ostringstream skipped;
    auto loaded = std::make_shared<Scenario>(Scenario::from_dict(*stored, skipped));
    std::istringstream lines(skipped.str());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) logger_.warning("{}", line);
    }
    loaded->name = scenario_name;
    scenario_ = std::move(loaded);
    current_scenario_name_ = scenario_name;

    scenario_controls_->set_current_scenario(scenario_name);
    _update_all_views();
    ppi_widget_->draw_scenario_preview(scenario_.get());
}

void MainView::_on_save_scenario(const std::string& scenario_name) {
    // "Save" stores the scenario held in the editor back into its own entry; writing it into another
    // stored scenario would replace that one's targets with targets it never had. "Save As..." is
    // the way to do that on purpose.
    if (scenario_name != current_scenario_name_.value_or(std::string{}) && config_manager_->get_scenario(scenario_name)) {
        logger_.warning("Save of '{}' refused: the editor holds {}.", scenario_name,
                        current_scenario_name_ ? fmt::format("'{}'", *current_scenario_name_) : "an unsaved scenario");
        dialogs_->warn(this, QStringLiteral("Save Scenario"),
                       QStringLiteral("The editor does not hold scenario '%1'. Load it first, or use \"Save As...\" "
                                      "to store the scenario being edited under that name.")
                           .arg(QString::fromStdString(scenario_name)));
        return;
    }
    _store_scenario_as(scenario_name);
}

void MainView::_store_scenario_as(const std::string& scenario_name) {
    logger_.info("Saving scenario: {}", scenario_name);
    scenario_->name = scenario_name;
    scenario_->set_targets(shared_copies(target_list_->get_targets()));
    config_manager_->save_scenario(scenario_name, scenario_->to_dict());
    current_scenario_name_ = scenario_name;
    _load_scenarios_into_ui();
    _update_window_title();
    dialogs_->inform(this, QStringLiteral("Success"),
                     QStringLiteral("Scenario '%1' saved.").arg(QString::fromStdString(scenario_name)));
}

void MainView::_on_save_scenario_as(const std::string& scenario_name) {
    _store_scenario_as(scenario_name);
}

void MainView::_on_new_scenario(const std::string& scenario_name) {
    auto names = config_manager_->get_scenario_names();
    if (std::find(names.begin(), names.end(), scenario_name) != names.end()) {
        dialogs_->inform(this, QStringLiteral("Duplicate"),
                         QStringLiteral("Scenario '%1' already exists.").arg(QString::fromStdString(scenario_name)));
        _on_load_scenario(scenario_name);
        return;
    }
    logger_.info("Creating new scenario: {}", scenario_name);
    scenario_ = std::make_shared<Scenario>(scenario_name);
    current_scenario_name_ = scenario_name;
    ppi_widget_->clear_previews();
    _update_all_views();
    names.push_back(scenario_name);
    scenario_controls_->update_scenario_list(names, scenario_name);
}

void MainView::_on_delete_scenario(const std::string& scenario_name) {
    logger_.info("Deleting scenario: {}", scenario_name);
    config_manager_->delete_scenario(scenario_name);
    const bool was_current = current_scenario_name_ == scenario_name;
    if (was_current) {
        current_scenario_name_.reset();
        scenario_ = std::make_shared<Scenario>();
        ppi_widget_->clear_previews();
        _update_all_views();
    }
    _load_scenarios_into_ui();
    // The selector now shows the first remaining name; the editor holds that scenario too, so that
    // what the operator sees is what a Save or a Start works on.
    if (was_current) {
        const std::string shown = scenario_controls_->current_scenario();
        if (!shown.empty()) _on_load_scenario(shown);
    }
}

void MainView::_on_targets_changed(const std::vector<Target>& targets) {
    scenario_->set_targets(shared_copies(targets));
    ppi_widget_->update_simulated_targets(targets);
    // A removed target's path must leave the plot with it, an edited one must show its new path.
    ppi_widget_->draw_scenario_preview(scenario_.get());
    if (current_scenario_name_) config_manager_->save_scenario(*current_scenario_name_, scenario_->to_dict());
}

std::optional<Target> MainView::_open_trajectory_editor(const TrajectoryEditRequest& request) {
    TrajectoryEditorSetup setup;
    setup.existing_ids = request.existing_ids;
    setup.max_range_nm = ppi_widget_->max_range();
    if (request.target_to_edit != nullptr) {
        setup.target_to_edit = *request.target_to_edit;
        setup.scenario_name = current_scenario_name_;
    }
    setup.target_types = _target_type_library();
    setup.dialogs = dialogs_;
    return TrajectoryEditorWindow::edit(request.parent, std::move(setup));
}

std::shared_ptr<const TargetTypeManager> MainView::_target_type_library() const {
    return std::make_shared<TargetTypeManager>(settings_directory());
}

void MainView::_update_all_views(const std::optional<std::vector<Target>>& targets) {
    _update_window_title();
    const std::vector<Target> shown = targets ? *targets : scenario_targets_for_display(*scenario_);
    target_list_->update_target_list(shown);
    ppi_widget_->update_simulated_targets(shown);
}

}  // namespace rts
