/*
 * Turns the operator's choices in a scenario selector and four buttons into calls of commands
 * supplied from outside. Each slot first settles on a scenario name, from the selector or from a
 * prompt, and then passes it to run_command(), which skips unset commands and logs exceptions. The
 * frame stores no scenario data and does not change its own list after a command; its owner
 * refreshes it through update_scenario_list(). The selector's current entry is the state that
 * load, save and delete share.
 */
#include "gui/main_window/scenario_controls_frame.hpp"

#include "utils/logger.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <exception>
#include <utility>

namespace rts {

namespace {

constexpr int SCENARIO_NAME_CHARACTERS = 16;
const QString NO_SELECTION_TITLE = QStringLiteral("No Scenario Selected");
const QString NAME_PROMPT = QStringLiteral("Enter a name for the new scenario:");

logging::Logger& frame_logger() {
    return logging::get_logger("target_simulator.gui.scenario_controls");
}

// A throwing command must not unwind through Qt's event loop; it is reported and the frame goes on.
void run_command(const std::function<void(const std::string&)>& command, const std::string& name, const char* action) {
    // Commands are optional, and calling an empty std::function would throw
    // std::bad_function_call, so an unset one is passed over without a log entry.
    if (!command) return;
    const std::function<void(const std::string&)> call = command;  // it may replace itself while running
    try {
        call(name);
    } catch (const std::exception& error) {
        frame_logger().error("Error in the {} command for scenario '{}': {}", action, name, error.what());
    } catch (...) {
        frame_logger().error("Error in the {} command for scenario '{}': unknown error", action, name);
    }
}

}  // namespace

ScenarioControlsFrame::ScenarioControlsFrame(ScenarioCommands commands, QWidget* parent,
                                             std::shared_ptr<DialogProvider> dialogs)
    : QGroupBox(QStringLiteral("Scenario Controls"), parent),
      commands_(std::move(commands)),
      dialogs_(dialogs_or_default(std::move(dialogs))) {
    auto* layout = new QHBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("Scenario:"), this));

    scenario_combobox_ = new QComboBox(this);
    scenario_combobox_->setEditable(false);
    // Room for a name of a few words; a longer one is cut, and shows whole in the open list.
    scenario_combobox_->setMinimumContentsLength(SCENARIO_NAME_CHARACTERS);
    // The width follows the 16 characters set above rather than the longest entry, so refilling
    // the list does not resize the row.
    scenario_combobox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The stretch factor gives spare width to the selector, while the buttons keep their natural
    // size.
    layout->addWidget(scenario_combobox_, 1);

    new_button_ = new QPushButton(QStringLiteral("New..."), this);
    save_button_ = new QPushButton(QStringLiteral("Save"), this);
    save_as_button_ = new QPushButton(QStringLiteral("Save As..."), this);
    delete_button_ = new QPushButton(QStringLiteral("Delete"), this);
    layout->addSpacing(NEW_BUTTON_GAP_PX);
    layout->addWidget(new_button_);
    layout->addWidget(save_button_);
    layout->addWidget(save_as_button_);
    layout->addWidget(delete_button_);

    // `activated` comes only from the operator, so filling or selecting from code never loads.
    QObject::connect(scenario_combobox_, &QComboBox::activated, this, [this] { _on_scenario_chosen(); });
    QObject::connect(new_button_, &QPushButton::clicked, this, [this] { _on_new(); });
    QObject::connect(save_button_, &QPushButton::clicked, this, [this] { _on_save(); });
    QObject::connect(save_as_button_, &QPushButton::clicked, this, [this] { _on_save_as(); });
    QObject::connect(delete_button_, &QPushButton::clicked, this, [this] { _on_delete(); });
}

void ScenarioControlsFrame::update_scenario_list(const std::vector<std::string>& scenarios,
                                                 const std::optional<std::string>& select_scenario) {
    // Clearing, adding and selecting would each emit index signals; anything connected to the
    // selector from outside is spared these passing states.
    const QSignalBlocker blocker(scenario_combobox_);
    scenario_combobox_->clear();
    for (const std::string& name : scenarios) scenario_combobox_->addItem(QString::fromStdString(name));

    // The fallback is the first entry, or -1 for an empty list. For entries A and B, asking for B
    // gives index 1; asking for C finds -1 and keeps 0.
    int index = scenarios.empty() ? -1 : 0;
    if (select_scenario) {
        const int found = scenario_combobox_->findText(QString::fromStdString(*select_scenario), Qt::MatchExactly);
        if (found >= 0) index = found;
    }
    scenario_combobox_->setCurrentIndex(index);
}

std::string ScenarioControlsFrame::current_scenario() const {
    if (scenario_combobox_->currentIndex() < 0) return {};
    return scenario_combobox_->currentText().toStdString();
}

void ScenarioControlsFrame::set_current_scenario(const std::string& name) {
    const QSignalBlocker blocker(scenario_combobox_);
    // An unknown name makes findText() return -1, which clears the selection just as an empty name
    // does. Unlike update_scenario_list(), there is no fallback to the first entry.
    scenario_combobox_->setCurrentIndex(
        name.empty() ? -1 : scenario_combobox_->findText(QString::fromStdString(name), Qt::MatchExactly));
}

void ScenarioControlsFrame::set_controls_enabled(bool enabled) {
    // The casts give the list one element type, since the compiler cannot deduce a common one from
    // QComboBox and QPushButton pointers.
    for (QWidget* widget : {static_cast<QWidget*>(scenario_combobox_), static_cast<QWidget*>(new_button_),
                            static_cast<QWidget*>(save_button_), static_cast<QWidget*>(save_as_button_),
                            static_cast<QWidget*>(delete_button_)}) {
        widget->setEnabled(enabled);
    }
}

void ScenarioControlsFrame::_on_scenario_chosen() {
    // A copy of the selected text, so the name stays valid even if the command refills the
    // selector while it runs.
    const std::string name = current_scenario();
    if (!name.empty()) run_command(commands_.load_scenario_command, name, "load");
}

void ScenarioControlsFrame::_on_new() {
    // The name is not compared with the entries here, so a duplicate reaches the command like any
    // other name.
    if (const auto name = _ask_name(QStringLiteral("New Scenario"))) {
        run_command(commands_.new_scenario_command, *name, "new");
    }
}

void ScenarioControlsFrame::_on_save() {
    const std::string name = current_scenario();
    // Checked before the command is looked at, so the operator gets the warning even when no save
    // command is set.
    if (name.empty()) {
        dialogs_->warn(this, NO_SELECTION_TITLE, QStringLiteral("Please select a scenario to save."));
        return;
    }
    run_command(commands_.save_command, name, "save");
}

void ScenarioControlsFrame::_on_save_as() {
    // Uses the prompted name alone, so it works with nothing selected; the selection stays as it
    // was unless the command changes it.
    if (const auto name = _ask_name(QStringLiteral("Save Scenario As"))) {
        run_command(commands_.save_as_command, *name, "save as");
    }
}

void ScenarioControlsFrame::_on_delete() {
    const std::string name = current_scenario();
    if (name.empty()) {
        dialogs_->warn(this, NO_SELECTION_TITLE, QStringLiteral("Please select a scenario to delete."));
        return;
    }
    // A single arg() call fills in the name, so a percent sign within it is shown as typed.
    const QString question =
        QStringLiteral("Are you sure you want to delete the scenario '%1'?").arg(QString::fromStdString(name));
    // The command runs only after a yes; any other answer leaves everything as it was.
    if (dialogs_->confirm(this, QStringLiteral("Confirm Delete"), question)) {
        run_command(commands_.delete_command, name, "delete");
    }
}

std::optional<std::string> ScenarioControlsFrame::_ask_name(const QString& title) {
    // An empty optional means the prompt was cancelled. Callers get the same empty result for a
    // blank answer, so both end quietly without a command.
    const std::optional<QString> answer = dialogs_->ask_text(this, title, NAME_PROMPT);
    if (!answer) return std::nullopt;
    // A name of blanks only would be stored as a scenario nobody can tell apart in the selector.
    const QString name = answer->trimmed();
    // Tested after trimming: an answer of three blanks is refused, while " Alpha 1 " becomes
    // "Alpha 1" with its inner blank kept.
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

}  // namespace rts
