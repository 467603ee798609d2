/*
 * Runs a modal dialog that turns a request into one waypoint or nothing. The constructor creates a
 * panel for each maneuver kind, fills the one that matches the edited waypoint, and shows the one
 * picked in the combobox. OK has the selected panel write into a fresh waypoint, which is stored
 * as the result before the dialog closes; cancelling clears that result. The static edit() wraps
 * construction, exec() and reading the result, and launcher() packages edit() as a callable.
 */
#include "gui/editors/waypoint_editor_window.hpp"

#include "gui/editors/dynamic_maneuver_panel.hpp"
#include "gui/editors/fly_for_duration_panel.hpp"
#include "gui/editors/fly_to_point_panel.hpp"
#include "gui/editors/number_field.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace rts {

namespace {

// The combobox is filled in this order and selected_kind() maps its index back through the same
// array, so both must keep using it: row 1 is FLY_FOR_DURATION because KINDS[1] is.
constexpr ManeuverType KINDS[] = {ManeuverType::FLY_TO_POINT, ManeuverType::FLY_FOR_DURATION,
                                  ManeuverType::DYNAMIC_MANEUVER};

QString kind_text(ManeuverType kind) {
    return QString::fromUtf8(to_text(kind).data(), static_cast<qsizetype>(to_text(kind).size()));
}

QString title_for(const WaypointEditorRequest& request) {
    if (request.is_first_waypoint) return QStringLiteral("Set Initial Position");
    return request.waypoint_to_edit ? QStringLiteral("Edit Waypoint") : QStringLiteral("Add Waypoint");
}

// The first waypoint is forced to FLY_TO_POINT even when the waypoint being edited holds another
// kind. A new later waypoint starts as FLY_FOR_DURATION.
ManeuverType opening_kind(const WaypointEditorRequest& request) {
    if (request.is_first_waypoint) return ManeuverType::FLY_TO_POINT;
    return request.waypoint_to_edit ? request.waypoint_to_edit->maneuver_type : ManeuverType::FLY_FOR_DURATION;
}

}  // namespace

WaypointEditorWindow::WaypointEditorWindow(QWidget* parent, const WaypointEditorRequest& request,
                                           std::shared_ptr<DialogProvider> dialogs)
    : QDialog(parent), dialogs_(dialogs_or_default(std::move(dialogs))) {
    setWindowTitle(title_for(request));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    // Fits the group shown and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* kind_row = new QHBoxLayout();
    kind_row->addWidget(new QLabel(QStringLiteral("Maneuver Type:"), this));
    kind_combobox_ = new QComboBox(this);
    for (const ManeuverType kind : KINDS) kind_combobox_->addItem(kind_text(kind));
    kind_row->addWidget(kind_combobox_, 1);
    layout->addLayout(kind_row);

    // All three panels live as long as the dialog, which owns them as their parent. Changing the
    // kind hides a panel without rebuilding it.
    fly_to_point_ = new FlyToPointPanel(request.is_first_waypoint, request.previous_waypoint_end_pos_ft, this);
    fly_for_duration_ = new FlyForDurationPanel(this);
    dynamic_maneuver_ = new DynamicManeuverPanel(this);
    layout->addWidget(fly_to_point_);
    layout->addWidget(fly_for_duration_);
    layout->addWidget(dynamic_maneuver_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setDefault(true);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(ok_button_);
    layout->addLayout(buttons);

    // Just the panel of the edited waypoint's own kind is filled; the other two keep the values
    // they were constructed with.
    if (request.waypoint_to_edit) {
        const Waypoint& edited = *request.waypoint_to_edit;
        switch (edited.maneuver_type) {
        case ManeuverType::FLY_TO_POINT:
            fly_to_point_->fill_from(edited);
            break;
        case ManeuverType::FLY_FOR_DURATION:
            fly_for_duration_->fill_from(edited);
            break;
        case ManeuverType::DYNAMIC_MANEUVER:
            dynamic_maneuver_->fill_from(edited);
            break;
        }
    }
    // Done before the signal is connected, so the handler does not run here. The explicit
    // _show_kind_group() call below is needed anyway: when the kind is already row 0, the index
    // does not change and no signal would come.
    kind_combobox_->setCurrentText(kind_text(opening_kind(request)));
    kind_combobox_->setEnabled(!request.is_first_waypoint);
    _show_kind_group();

    connect(kind_combobox_, &QComboBox::currentIndexChanged, this, [this] { _show_kind_group(); });
    connect(ok_button_, &QPushButton::clicked, this, [this] { _on_ok(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });
    _focus_first_field();
}

std::optional<Waypoint> WaypointEditorWindow::edit(QWidget* parent, const WaypointEditorRequest& request,
                                                   std::shared_ptr<DialogProvider> dialogs) {
    // exec() blocks until the dialog closes; the result is then copied out before the window, a
    // local object, is destroyed.
    WaypointEditorWindow window(parent, request, std::move(dialogs));
    window.exec();
    return window.result_waypoint();
}

WaypointEditorLauncher WaypointEditorWindow::launcher(std::shared_ptr<DialogProvider> dialogs) {
    // The closure shares ownership of the provider, so it stays alive as long as the launcher
    // does, and each call passes on another reference.
    return [dialogs = std::move(dialogs)](QWidget* parent, const WaypointEditorRequest& request) {
        return edit(parent, request, dialogs);
    };
}

ManeuverType WaypointEditorWindow::selected_kind() const {
    const int index = kind_combobox_->currentIndex();
    // The index is -1 when nothing is selected; the range check keeps that from reading outside
    // KINDS.
    return index >= 0 && index < static_cast<int>(std::size(KINDS)) ? KINDS[index] : ManeuverType::FLY_FOR_DURATION;
}

void WaypointEditorWindow::_show_kind_group() {
    const ManeuverType kind = selected_kind();
    fly_to_point_->setVisible(kind == ManeuverType::FLY_TO_POINT);
    fly_for_duration_->setVisible(kind == ManeuverType::FLY_FOR_DURATION);
    dynamic_maneuver_->setVisible(kind == ManeuverType::DYNAMIC_MANEUVER);
}

// For the first waypoint the combobox is disabled and cannot take focus, so focus goes to the
// duration field of the fly-to-point panel, which is the one shown in that case.
void WaypointEditorWindow::_focus_first_field() {
    if (kind_combobox_->isEnabled()) {
        kind_combobox_->setFocus();
        return;
    }
    fly_to_point_->duration_field()->setFocus();
}

// Starts from a default waypoint, not from the edited one, so whatever the panel does not write
// keeps its default. An invalid_argument from write_to() is reported and the dialog stays open,
// with result_waypoint_ untouched because it is assigned after a successful write.
void WaypointEditorWindow::_on_ok() {
    Waypoint waypoint;
    waypoint.maneuver_type = selected_kind();
    try {
        switch (waypoint.maneuver_type) {
        case ManeuverType::FLY_TO_POINT:
            fly_to_point_->write_to(waypoint);
            break;
        case ManeuverType::FLY_FOR_DURATION:
            fly_for_duration_->write_to(waypoint);
            break;
        case ManeuverType::DYNAMIC_MANEUVER:
            dynamic_maneuver_->write_to(waypoint);
            break;
        }
    } catch (const std::invalid_argument& error) {
        dialogs_->error(this, QString::fromUtf8(INVALID_INPUT_TITLE),
                        QStringLiteral("Please enter valid numbers.\nError: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    result_waypoint_ = std::move(waypoint);
    accept();
}

// The Cancel button and QDialog's own Escape handling both end here, so edit() returns nothing
// after either.
void WaypointEditorWindow::reject() {
    result_waypoint_.reset();
    QDialog::reject();
}

}  // namespace rts
