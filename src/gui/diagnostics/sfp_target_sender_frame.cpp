/*
 * Builds the input form for one test target and the command buttons beside it, and reads the form
 * back as one value. The constructor creates the widgets through create_fields and
 * create_command_tabs, which store their pointers in the members that the accessors and
 * read_fields use. No click is connected here: the buttons are handed out for others to connect.
 * read_fields either returns a complete target or throws at the first numeric field without an
 * acceptable entry.
 */
#include "gui/diagnostics/sfp_target_sender_frame.hpp"

#include "core/model/units.hpp"
#include "gui/support/arrow_bounded_spin_box.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

// The left side takes three parts of the width, the buttons two.
constexpr int FIELDS_STRETCH = 3;
constexpr int BUTTONS_STRETCH = 2;

// Describes one numeric field. The arrows and the keyboard have separate ranges: for the ID the
// arrows stop at 15, while typing reaches MAX_TARGET_ID. The label must end in a colon, because
// make_field cuts off its last character.
struct FieldShape {
    const char* label;
    ArrowBoundedSpinBox::Range arrows;
    ArrowBoundedSpinBox::Range typed;
    double step;
    int decimals;
    double initial;
};

// The parent widget owns the new field. Its object name comes from the label, so "Range (NM):"
// becomes "Range (NM)", and read_number quotes that name when it throws.
ArrowBoundedSpinBox* make_field(const FieldShape& shape, QWidget* parent) {
    auto* field = new ArrowBoundedSpinBox(shape.arrows, shape.typed, shape.step, shape.decimals, parent);
    field->setValue(shape.initial);
    // The label without its colon names the field in a refusal.
    QString name = QString::fromUtf8(shape.label);
    name.chop(1);
    field->setObjectName(name);
    return field;
}

// The text is checked before the value is read, so a half typed entry raises an error instead of
// yielding a number the operator did not enter.
double read_number(const ArrowBoundedSpinBox& field) {
    if (!field.hasAcceptableInput()) {
        throw std::invalid_argument(
            fmt::format("{} holds no number: '{}'", field.objectName().toStdString(), field.text().toStdString()));
    }
    return field.value();
}

}  // namespace

SfpTargetSenderFrame::SfpTargetSenderFrame(QWidget* parent)
    : QGroupBox(QStringLiteral("Simple Target Sender"), parent) {
    auto* row = new QHBoxLayout(this);
    row->addWidget(create_fields(), FIELDS_STRETCH);
    row->addWidget(create_command_tabs(), BUTTONS_STRETCH);
}

QWidget* SfpTargetSenderFrame::create_fields() {
    auto* side = new QWidget(this);
    auto* grid = new QGridLayout(side);
    grid->setContentsMargins(0, 0, 0, 0);
    // The ids the radar takes are 0..32; the arrows offer the usual few.
    const FieldShape shapes[] = {
        {"ID:", {0, 15}, {0, MAX_TARGET_ID}, 1.0, 0, DEF_TEST_ID},
        {"Range (NM):", {0, 500}, {0, 500}, 1.0, 1, DEF_TEST_RANGE},
        {"Azimuth (°):", {-180, 180}, {-180, 180}, 1.0, 1, DEF_TEST_AZIMUTH},
        {"Velocity (kn):", {0, 2000}, {0, 2000}, 1.0, 1, DEF_TEST_VELOCITY},
        {"Heading (°):", {0, 360}, {0, 360}, 1.0, 1, DEF_TEST_HEADING},
        {"Altitude (ft):", {0, 80000}, {0, 80000}, 1.0, 1, DEF_TEST_ALTITUDE},
    };
    // This list runs parallel to the shapes above: entry i receives the field built from shape i.
    // Inserting or moving a field means changing both lists and the loop bound together.
    ArrowBoundedSpinBox** targets[] = {&id_field_,       &range_field_,   &azimuth_field_,
                                       &velocity_field_, &heading_field_, &altitude_field_};
    for (int i = 0; i < 6; ++i) {
        // Column i holds the label in row 0 and its field directly below in row 1.
        grid->addWidget(new QLabel(QString::fromUtf8(shapes[i].label), side), 0, i);
        *targets[i] = make_field(shapes[i], side);
        grid->addWidget(*targets[i], 1, i);
    }

    auto* third = new QHBoxLayout();
    third->addWidget(new QLabel(QStringLiteral("RCS:"), side));
    // The visible label was added separately above; the one in the shape only gives the field its
    // name for error messages.
    rcs_field_ = make_field({"RCS:", {0, 1000}, {0, 1000}, 0.1, 2, DEF_TEST_RCS}, side);
    third->addWidget(rcs_field_);
    third->addWidget(new QLabel(QStringLiteral("Amp:"), side));
    amplitude_field_ = make_field({"Amp:", {0, 10000}, {0, 10000}, 1.0, 1, DEF_TEST_AMPLITUDE}, side);
    third->addWidget(amplitude_field_);
    active_box_ = new QCheckBox(QStringLiteral("Active"), side);
    active_box_->setChecked(true);
    traceable_box_ = new QCheckBox(QStringLiteral("Traceable"), side);
    traceable_box_->setChecked(true);
    // Unlike the two boxes before it, this one starts unticked.
    restart_box_ = new QCheckBox(QStringLiteral("Restart"), side);
    third->addWidget(active_box_);
    third->addWidget(traceable_box_);
    third->addWidget(restart_box_);
    third->addStretch(1);
    // The row has its own layout and spans all six columns, so its widgets need not line up with
    // the fields above.
    grid->addLayout(third, 2, 0, 1, 6);
    // The rows keep together at the top when the button tabs make the frame taller.
    grid->setRowStretch(3, 1);
    return side;
}

QWidget* SfpTargetSenderFrame::create_command_tabs() {
    command_tabs_ = new QTabWidget(this);
    // Builds one tab page from pairs of button text and member address, and stores each new button
    // through that address. The order of the pairs decides the position on the page.
    const auto make_page = [this](std::initializer_list<std::pair<const char*, QPushButton**>> buttons,
                                  bool grid_of_three) {
        auto* page = new QWidget(command_tabs_);
        auto* grid = new QGridLayout(page);
        int index = 0;
        for (const auto& [text, slot] : buttons) {
            auto* button = new QPushButton(QString::fromUtf8(text), page);
            // The minimum width is measured in zeros of the button's own font, so it follows the
            // font size in use.
            button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QLatin1Char('0')) * BUTTON_WIDTH_CHARS);
            button->setAutoDefault(false);
            *slot = button;
            const int per_row = grid_of_three ? BUTTONS_PER_ROW : 1;
            // With three per row, the fifth button has index 4 and lands in row 4 / 3 = 1, column
            // 4 % 3 = 1. With one per row, the index is the row and the column stays 0.
            grid->addWidget(button, index / per_row, index % per_row);
            ++index;
        }
        // The stretch goes to an empty row past the buttons, which keeps them at the top. Five
        // buttons in threes give (5 + 2) / 3 = 2, just after rows 0 and 1; three in one column
        // give row 5, also past the last button.
        grid->setRowStretch((index + 2) / (grid_of_three ? BUTTONS_PER_ROW : 1), 1);
        // The first unused column takes the spare width, so the buttons stay at the left.
        grid->setColumnStretch(grid_of_three ? BUTTONS_PER_ROW : 1, 1);
        return page;
    };
    command_tabs_->addTab(make_page({{"tgtreset", &tgtreset_button_},
                                     {"pause", &pause_button_},
                                     {"continue", &continue_button_},
                                     {"Send Target", &send_target_button_},
                                     {"reset (legacy)", &legacy_reset_button_}},
                                    true),
                          QStringLiteral("CMD"));
    command_tabs_->addTab(make_page({{"Send Target (JSON)", &send_target_json_button_},
                                     {"Reset (JSON)", &json_reset_button_},
                                     {"Reset IDs", &reset_ids_button_}},
                                    false),
                          QStringLiteral("JSON"));
    command_tabs_->setCurrentIndex(0);
    return command_tabs_;
}

// The fields are read from ID to amplitude, and the first bad one ends the call by exception, so
// an error names one field even if several are empty. Values keep the units of their labels.
InspectorTestTarget SfpTargetSenderFrame::read_fields() const {
    InspectorTestTarget fields;
    // The spin box yields a double; rounding avoids the loss of one that truncation would cause
    // for a value such as 2.9999999.
    fields.target_id = static_cast<int>(std::lround(read_number(*id_field_)));
    fields.range_nm = read_number(*range_field_);
    fields.azimuth_deg = read_number(*azimuth_field_);
    fields.velocity_kn = read_number(*velocity_field_);
    fields.heading_deg = read_number(*heading_field_);
    fields.altitude_ft = read_number(*altitude_field_);
    fields.rcs = read_number(*rcs_field_);
    fields.amplitude = read_number(*amplitude_field_);
    fields.active = active_box_->isChecked();
    fields.traceable = traceable_box_->isChecked();
    fields.restart = restart_box_->isChecked();
    return fields;
}

}  // namespace rts
