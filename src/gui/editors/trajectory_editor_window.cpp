/*
 * Edits a target's path as a list of waypoints, with a preview that can fly it, and returns a
 * target when the operator presses OK. waypoints_ is a working copy of the path: adding, editing
 * and removing change it first, then _waypoints_changed passes it to the table and the player.
 * Each waypoint is entered through the waypoint_editor function of the setup, and an empty answer
 * means cancelled. The player reports its state back, and the editing controls are locked unless
 * it is idle. OK builds result_target_ from a draft; the other ways out leave it empty.
 */
#include "gui/editors/trajectory_editor_window.hpp"

#include "core/model/edited_target.hpp"
#include "core/model/leg_geometry.hpp"
#include "core/model/units.hpp"
#include "gui/editors/trajectory_preview_player.hpp"
#include "gui/editors/trajectory_waypoint_table.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "utils/logger.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace rts {

namespace {

constexpr int ID_WIDTH_CHARS = 8;
constexpr std::size_t SPLINE_MIN_WAYPOINTS = 4;
// A path reaching 20 NM asks for a plot range of at least 22 NM.
constexpr double PREVIEW_RANGE_MARGIN = 1.1;

const QString NO_SELECTION_TITLE = QStringLiteral("No Selection");

logging::Logger& editor_logger() {
    return logging::get_logger("target_simulator.gui.trajectory_editor");
}

// As wide as `chars` digits with the box's frame and arrows around them.
int spin_box_width(const QSpinBox& box, int chars) {
    // The style is asked for the box size around a text of the wanted width. With digits 8 pixels
    // wide, 8 characters give a 64-pixel text, and the style adds its own frame and arrows to
    // that.
    QStyleOptionSpinBox option;
    option.initFrom(&box);
    option.buttonSymbols = box.buttonSymbols();
    option.frame = box.hasFrame();
    const QSize text(box.fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars, box.sizeHint().height());
    return box.style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, &box).width();
}

// The empty check comes first because front() on an empty vector is undefined. Both play and OK
// depend on this test, as a path needs a known starting point.
bool starts_with_fly_to_point(const std::vector<Waypoint>& waypoints) {
    return !waypoints.empty() && waypoints.front().maneuver_type == ManeuverType::FLY_TO_POINT;
}

// An edited target keeps its id. A new one gets the lowest free id, or NO_FREE_TARGET_ID, which
// the id box and _on_play handle separately.
int opening_target_id(const TrajectoryEditorSetup& setup) {
    return setup.target_to_edit ? setup.target_to_edit->target_id : lowest_free_target_id(setup.existing_ids);
}

// Without a scenario name, id 7 gives "Trajectory Editor - Target_7".
QString window_title(const TrajectoryEditorSetup& setup, int target_id) {
    const QString name =
        setup.scenario_name ? QString::fromStdString(*setup.scenario_name) : QStringLiteral("Target_%1").arg(target_id);
    return QStringLiteral("Trajectory Editor - ") + name;
}

}  // namespace

// target_id_ is computed from setup_, and members are initialised in the order they are declared,
// so setup_ must stay declared before it. The argument `setup` is moved from and must not be read
// in the body.
TrajectoryEditorWindow::TrajectoryEditorWindow(QWidget* parent, TrajectoryEditorSetup setup)
    : QDialog(parent), setup_(std::move(setup)), target_id_(opening_target_id(setup_)) {
    // The dialogs are settled first because the default waypoint editor on the next line is given
    // them.
    setup_.dialogs = dialogs_or_default(std::move(setup_.dialogs));
    if (!setup_.waypoint_editor) setup_.waypoint_editor = WaypointEditorWindow::launcher(setup_.dialogs);
    // A copy, so cancelling leaves the target in the setup as it was.
    if (setup_.target_to_edit) waypoints_ = setup_.target_to_edit->trajectory;

    setWindowTitle(window_title(setup_, target_id_));
    setModal(true);
    resize(WIDTH_PX, HEIGHT_PX);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(MARGIN_PX, MARGIN_PX, MARGIN_PX, MARGIN_PX);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(_build_left_part());
    preview_panel_ = new TrajectoryPreviewPanel(setup_.max_range_nm, split);
    split->addWidget(preview_panel_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    // The splitter shares space by size hints first; the weights are given outright.
    split->setSizes({1000, 2000});
    layout->addWidget(split);

    // The player is built on the panel and reports to a listener that touches the table and the
    // buttons, so it comes after both parts of the window exist.
    player_ = std::make_unique<TrajectoryPreviewPlayer>(*preview_panel_);
    player_->set_state_listener([this](PreviewState state) { _on_preview_state(state); });
    preview_panel_->set_play_handler([this] { _on_play(); });
    preview_panel_->set_pause_handler([this] { player_->pause(); });
    preview_panel_->set_stop_handler([this] { player_->stop(); });
    preview_panel_->set_seek_handler([this](double fraction) { player_->seek(fraction); });
    preview_panel_->set_speed_handler([this](double factor) { player_->set_speed_factor(factor); });

    const bool use_spline = setup_.target_to_edit && setup_.target_to_edit->use_spline;
    {
        // Without the blocker, setChecked would run _on_spline_toggled during construction. That
        // could open a warning for a path of fewer than four waypoints and would draw the path
        // before the table is filled.
        const QSignalBlocker quiet(spline_checkbox_);
        spline_checkbox_->setChecked(use_spline);
    }
    _fill_type_names(setup_.target_to_edit ? setup_.target_to_edit->target_type_name : std::nullopt);
    table_->fill(waypoints_);
    player_->show_trajectory(waypoints_, use_spline);
    // Reads the spline checkbox, so it must follow the block that sets it.
    _fit_preview_range();
    _set_tab_order();
    type_combobox_->setFocus();
}

// Members are destroyed before QWidget deletes the child widgets, so player_ goes while the panel
// it was built on still exists.
TrajectoryEditorWindow::~TrajectoryEditorWindow() = default;

// Blocks in exec() until the dialog closes. The result is read while the window still exists, and
// it is empty unless OK succeeded.
std::optional<Target> TrajectoryEditorWindow::edit(QWidget* parent, TrajectoryEditorSetup setup) {
    TrajectoryEditorWindow window(parent, std::move(setup));
    window.exec();
    return window.result_target();
}

QWidget* TrajectoryEditorWindow::_build_left_part() {
    auto* part = new QWidget(this);
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_build_properties_group());
    column->addWidget(_build_waypoints_group(), 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), part);
    ok_button_ = new QPushButton(QStringLiteral("OK"), part);
    ok_button_->setDefault(true);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(ok_button_);
    column->addLayout(buttons);
    connect(ok_button_, &QPushButton::clicked, this, [this] { _on_ok(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });
    return part;
}

QWidget* TrajectoryEditorWindow::_build_properties_group() {
    auto* group = new QGroupBox(QStringLiteral("Target Properties"), this);
    auto* form = new QFormLayout(group);
    id_spinbox_ = new QSpinBox(group);
    id_spinbox_->setRange(MIN_TARGET_ID, MAX_TARGET_ID);
    if (target_id_ == NO_FREE_TARGET_ID) {
        // Every id is taken: the box says so instead of showing an id the target cannot have.
        id_spinbox_->setMinimum(NO_FREE_TARGET_ID);
        // QSpinBox shows this text while its value equals its minimum. The minimum therefore has
        // to be changed before setValue below, which would otherwise be limited to the ordinary
        // range and show a real id.
        id_spinbox_->setSpecialValueText(QStringLiteral("None free"));
    }
    id_spinbox_->setValue(target_id_);
    id_spinbox_->setReadOnly(true);
    id_spinbox_->setFocusPolicy(Qt::NoFocus);
    // Measured after the range is set, because the box's size hint depends on its contents.
    id_spinbox_->setFixedWidth(spin_box_width(*id_spinbox_, ID_WIDTH_CHARS));
    type_combobox_ = new QComboBox(group);
    form->addRow(QStringLiteral("Target ID:"), id_spinbox_);
    form->addRow(QStringLiteral("Target Type:"), type_combobox_);
    return group;
}

QWidget* TrajectoryEditorWindow::_build_waypoints_group() {
    auto* group = new QGroupBox(QStringLiteral("Trajectory Waypoints"), this);
    auto* column = new QVBoxLayout(group);
    table_ = new TrajectoryWaypointTable(group);
    column->addWidget(table_, 1);

    auto* row = new QHBoxLayout();
    add_button_ = new QPushButton(QStringLiteral("Add"), group);
    edit_button_ = new QPushButton(QStringLiteral("Edit"), group);
    remove_button_ = new QPushButton(QStringLiteral("Remove"), group);
    spline_checkbox_ = new QCheckBox(QStringLiteral("Use Spline"), group);
    row->addWidget(add_button_);
    row->addWidget(edit_button_);
    row->addWidget(remove_button_);
    row->addStretch(1);
    row->addWidget(spline_checkbox_);
    column->addLayout(row);

    // Enter is for "OK", whichever of these has the focus.
    for (QPushButton* button : {add_button_, edit_button_, remove_button_}) button->setAutoDefault(false);
    connect(add_button_, &QPushButton::clicked, this, [this] { _on_add(); });
    connect(edit_button_, &QPushButton::clicked, this, [this] { _on_edit(); });
    connect(remove_button_, &QPushButton::clicked, this, [this] { _on_remove(); });
    connect(spline_checkbox_, &QCheckBox::toggled, this, [this](bool on) { _on_spline_toggled(on); });
    connect(table_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { _on_item_double_clicked(item); });
    // The keys a list of rows answers to on the desktop.
    auto* remove_key = new QShortcut(QKeySequence::Delete, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, this, [this] {
        // The shortcut belongs to the table, so disabling the button during a preview does not
        // stop the key. The test makes Delete follow the button's state.
        if (remove_button_->isEnabled()) _on_remove();
    });
    auto* edit_key = new QShortcut(QKeySequence(Qt::Key_F2), table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(edit_key, &QShortcut::activated, this, [this] {
        // F2 follows the Edit button in the same way.
        if (edit_button_->isEnabled()) _on_edit();
    });
    return group;
}

// Fills the box once from the library and selects the type of the edited target, or the first name
// for a target without one. With no library, the edited type is the only entry, if there is one.
void TrajectoryEditorWindow::_fill_type_names(const std::optional<std::string>& edited_type_name) {
    QStringList names;
    if (setup_.target_types) {
        for (const std::string& name : setup_.target_types->get_target_type_names()) {
            names << QString::fromStdString(name);
        }
    }
    // A type the library no longer has stays the target's until the operator picks another.
    const QString edited = edited_type_name ? QString::fromStdString(*edited_type_name) : QString();
    // With library names A and B and an edited type C, the box offers A, B, C and shows C.
    if (!edited.isEmpty() && !names.contains(edited)) names << edited;
    type_combobox_->addItems(names);
    if (!edited.isEmpty()) {
        type_combobox_->setCurrentText(edited);
    } else if (!names.isEmpty()) {
        type_combobox_->setCurrentIndex(0);
    }
}

void TrajectoryEditorWindow::_set_tab_order() {
    QWidget* const order[] = {type_combobox_,
                              table_,
                              add_button_,
                              edit_button_,
                              remove_button_,
                              spline_checkbox_,
                              preview_panel_->play_button(),
                              preview_panel_->pause_button(),
                              preview_panel_->stop_button(),
                              preview_panel_->speed_combobox(),
                              cancel_button_,
                              ok_button_};
    // Each call links two neighbours, so the twelve widgets need eleven calls, made from first to
    // last. It runs at the end of construction because the widgets must already share one window.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TrajectoryEditorWindow::_fit_preview_range() {
    if (waypoints_.empty()) return;
    // A margin keeps a path that ends on a range ring off the plot's rim.
    const double reach_nm = path_reach_nm(waypoints_, spline_checkbox_->isChecked()) * PREVIEW_RANGE_MARGIN;
    // Takes the first choice that covers the reach, which is the smallest as long as the choices
    // rise. If the choices were 10, 20 and 40, a reach of 22 would select 40. When none is large
    // enough, the display keeps its range.
    for (const double range_nm : preview_display()->range_choices()) {
        if (range_nm >= reach_nm) {
            preview_display()->select_range(range_nm);
            return;
        }
    }
}

PPIDisplay* TrajectoryEditorWindow::preview_display() const {
    return preview_panel_->display();
}

void TrajectoryEditorWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flag keeps a second show, such as after hiding the window, from asking again. An edited
    // target that already has waypoints is not asked at all.
    if (initial_position_asked_ || !waypoints_.empty()) return;
    initial_position_asked_ = true;
    // Asked once the editor is on screen, so that the question stands over it.
    QTimer::singleShot(0, this, [this] { _ask_initial_position(); });
}

void TrajectoryEditorWindow::_ask_initial_position() {
    if (!isVisible()) return;  // closed before it could ask
    WaypointEditorRequest request;
    request.is_first_waypoint = true;
    const std::optional<Waypoint> initial = setup_.waypoint_editor(this, request);
    if (!initial) {
        // A new path cannot go on without a starting point, so cancelling this question cancels
        // the whole editor. With `this` as the context, the timer does nothing if the window is
        // destroyed first.
        QTimer::singleShot(CANCEL_DELAY_MS, this, [this] { reject(); });
        return;
    }
    waypoints_.push_back(*initial);
    _waypoints_changed();
    // The range is fitted here and at opening, not on later edits, so a range the operator has
    // chosen stays.
    _fit_preview_range();
}

void TrajectoryEditorWindow::_on_add() {
    WaypointEditorRequest request;
    // The new leg starts where the present path ends. With three waypoints the count passed is 3,
    // so the three are all taken into account.
    request.previous_waypoint_end_pos_ft = leg_end_position_ft(waypoints_, waypoints_.size());
    const std::optional<Waypoint> added = setup_.waypoint_editor(this, request);
    if (!added) return;
    waypoints_.push_back(*added);
    _waypoints_changed();
    // Selected after the refill, since the row does not exist in the table before it. With four
    // waypoints the new one is row 3.
    table_->select_row(static_cast<int>(waypoints_.size()) - 1);
    table_->setFocus();
}

void TrajectoryEditorWindow::_on_edit() {
    const std::optional<int> row = table_->selected_row();
    if (!row) {
        setup_.dialogs->warn(this, NO_SELECTION_TITLE, QStringLiteral("Please select a waypoint to edit."));
        return;
    }
    _edit_row(*row);
}

void TrajectoryEditorWindow::_on_item_double_clicked(QTreeWidgetItem* item) {
    // Also while a preview plays, when no row can be selected: the row clicked is the one meant.
    if (item == nullptr) return;
    const int row = table_->indexOfTopLevelItem(item);
    // indexOfTopLevelItem gives -1 for an item that is not a row of the table.
    if (row >= 0) _edit_row(row);
}

// Shared by the Edit button, F2 and the double click. The waypoint is handed over as a copy and
// replaced when the editor returns one, so cancelling changes nothing.
void TrajectoryEditorWindow::_edit_row(int row) {
    if (row < 0 || row >= static_cast<int>(waypoints_.size())) return;
    const auto index = static_cast<std::size_t>(row);
    WaypointEditorRequest request;
    request.is_first_waypoint = row == 0;
    request.waypoint_to_edit = waypoints_[index];
    // For row 2 the index passed is 2, which covers rows 0 and 1: the edited leg itself is not
    // part of its own starting point.
    request.previous_waypoint_end_pos_ft = leg_end_position_ft(waypoints_, index);
    const std::optional<Waypoint> edited = setup_.waypoint_editor(this, request);
    if (!edited) return;
    waypoints_[index] = *edited;
    _waypoints_changed();
    table_->select_row(row);
    table_->setFocus();
}

void TrajectoryEditorWindow::_on_remove() {
    const std::optional<int> row = table_->selected_row();
    if (!row) {
        setup_.dialogs->warn(this, NO_SELECTION_TITLE, QStringLiteral("Please select a waypoint to remove."));
        return;
    }
    // The later legs are placed from the initial position, so it can be edited but not removed.
    if (*row == 0) {
        setup_.dialogs->error(this, QStringLiteral("Action Denied"),
                              QStringLiteral("Cannot remove the initial position waypoint."));
        return;
    }
    // Table rows and waypoints_ share the same order and count, which makes the row number a valid
    // offset here.
    waypoints_.erase(waypoints_.begin() + *row);
    _waypoints_changed();
}

void TrajectoryEditorWindow::_on_spline_toggled(bool on) {
    if (on && waypoints_.size() < SPLINE_MIN_WAYPOINTS) {
        {
            // Putting the tick back would fire the toggled signal again and redraw the path. The
            // drawing is still the one without a spline, so the blocker and the early return leave
            // it as it is.
            const QSignalBlocker quiet(spline_checkbox_);
            spline_checkbox_->setChecked(false);
        }
        setup_.dialogs->warn(this, QStringLiteral("Spline Not Available"),
                             QStringLiteral("Spline mode requires at least 4 waypoints."));
        return;
    }
    player_->show_trajectory(waypoints_, on);
}

void TrajectoryEditorWindow::_on_play() {
    // One button serves both start and resume. A paused flight goes on without the checks below,
    // which it passed when it was started, and a press during a running flight is ignored.
    switch (player_->state()) {
    case PreviewState::PAUSED:
        player_->resume();
        return;
    case PreviewState::RUNNING:
        return;
    case PreviewState::NOT_RUNNING:
        break;
    }
    if (!starts_with_fly_to_point(waypoints_)) {
        setup_.dialogs->inform(this, QStringLiteral("Incomplete Trajectory"),
                               QStringLiteral("First waypoint must be 'Fly to Point'."));
        return;
    }
    // The flight is played under the target's id, so a target without one is stopped here, before
    // the player is asked.
    if (target_id_ == NO_FREE_TARGET_ID) {
        setup_.dialogs->warn(this, QStringLiteral("No Free Target ID"),
                             QStringLiteral("Every target ID from %1 to %2 is taken in this scenario, so this "
                                            "target has none and its flight cannot be played.\nRemove a target "
                                            "from the scenario to free an ID.")
                                 .arg(MIN_TARGET_ID)
                                 .arg(MAX_TARGET_ID));
        return;
    }
    if (!player_->play(target_id_)) {
        setup_.dialogs->error(this, QStringLiteral("Preview Failed"),
                              QStringLiteral("The flight could not be played; the log says why."));
    }
}

// Gathers the draft, lets build_edited_target check it and closes the window on success. Each
// refusal returns with the editor open and the waypoints kept, so the operator can correct them.
void TrajectoryEditorWindow::_on_ok() {
    if (!starts_with_fly_to_point(waypoints_)) {
        setup_.dialogs->error(this, QStringLiteral("Invalid Trajectory"),
                              QStringLiteral("The first waypoint must be 'Fly to Point'."));
        return;
    }
    TargetDraft draft;
    draft.target_id = target_id_;
    draft.waypoints = waypoints_;
    draft.use_spline = spline_checkbox_->isChecked();
    const QString type_name = type_combobox_->currentText();
    if (!type_name.isEmpty()) {
        draft.target_type_name = type_name.toStdString();
        // There is no record when no library was given or the type is no longer in it. RCS and
        // amplitude then stay as the draft starts with them, while the type name is still carried
        // over.
        const auto record =
            setup_.target_types ? setup_.target_types->get_target_type(*draft.target_type_name) : std::nullopt;
        if (record) {
            draft.rcs = target_type_rcs(*record);
            draft.amplitude = target_type_amplitude(*record);
        }
    }
    // result_target_ is assigned when the build succeeds; a refused draft does not reach accept().
    try {
        result_target_ = build_edited_target(draft);
    } catch (const std::invalid_argument& error) {
        editor_logger().warning("Target {} refused: {}", target_id_, error.what());
        setup_.dialogs->error(this, QStringLiteral("Validation Error"), QString::fromUtf8(error.what()));
        return;
    }
    accept();
}

// Cancel, Escape and closing the window come through here, and the reset makes edit() return
// nothing for them.
void TrajectoryEditorWindow::reject() {
    result_target_.reset();
    QDialog::reject();
}

// QDialog sends both accept() and reject() through done(), which makes it the one place to stop
// the player. The stop comes before the base call, so the flight has ended when exec() returns.
void TrajectoryEditorWindow::done(int result) {
    // Whatever closes the editor ends its flight and waits for the engine's thread.
    player_->stop();
    QDialog::done(result);
}

void TrajectoryEditorWindow::_on_preview_state(PreviewState state) {
    // A paused flight is not idle: the path stays locked until it is stopped or ends, so resuming
    // continues on the path it started with.
    const bool idle = state == PreviewState::NOT_RUNNING;
    for (QWidget* control :
         std::initializer_list<QWidget*>{type_combobox_, spline_checkbox_, add_button_, edit_button_, remove_button_}) {
        control->setEnabled(idle);
    }
    table_->set_selectable(idle);
}

// Call this after each change to waypoints_, and before selecting a row, so that the table and the
// drawn path show the same list.
void TrajectoryEditorWindow::_waypoints_changed() {
    table_->fill(waypoints_);
    player_->show_trajectory(waypoints_, spline_checkbox_->isChecked());
}

}  // namespace rts
