/*
 * Shows a RIS status as two tables side by side, scenario values on the left and targets on the
 * right, below a choice of view mode and decimals. A payload enters through show_payload(), which
 * decodes the bytes to JSON, has the rows built with what the two controls hold at that moment,
 * and replaces the content of both tables. No signal of the controls is connected here, so a
 * changed choice shows with the next payload.
 */
#include "gui/diagnostics/ris_tables_view.hpp"

#include "gui/diagnostics/inspector_table.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <array>

namespace rts {

namespace {

constexpr int DECIMALS_FIELD_CHARS = 4;
constexpr int CONTROL_GAP_PX = 12;

constexpr std::array<TableColumn, 2> SCENARIO_COLUMNS = {{
    {"Field", 160, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"Value", 220, Qt::AlignLeft | Qt::AlignVCenter, true},
}};

// The order of these columns must match the order in which fill() hands over the cells of a target
// row.
constexpr std::array<TableColumn, 6> TARGET_COLUMNS = {{
    {"#", 40, Qt::AlignCenter, false},
    {"flags", 60, Qt::AlignCenter, false},
    {"heading", 80, Qt::AlignCenter, false},
    {"x", 120, Qt::AlignRight | Qt::AlignVCenter, true},
    {"y", 120, Qt::AlignRight | Qt::AlignVCenter, true},
    {"z", 100, Qt::AlignRight | Qt::AlignVCenter, false},
}};

}  // namespace

RisTablesView::RisTablesView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout();
    controls->addWidget(new QLabel(QStringLiteral("View:"), this));
    mode_choice_ = new QComboBox(this);
    // The items are the same names that view_mode() turns back into a mode. The length is passed
    // along so that the conversion does not depend on a terminating zero.
    for (const auto name : RIS_VIEW_MODE_NAMES) {
        mode_choice_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    controls->addWidget(mode_choice_);
    controls->addSpacing(CONTROL_GAP_PX);
    controls->addWidget(new QLabel(QStringLiteral("Decimals:"), this));
    decimals_field_ = new QSpinBox(this);
    decimals_field_->setRange(0, RIS_MAX_DECIMALS);
    decimals_field_->setValue(DEFAULT_DECIMALS);
    // Room for four characters where its values need one.
    decimals_field_->setFixedWidth(decimals_field_->sizeHint().width() +
                                   decimals_field_->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                       (DECIMALS_FIELD_CHARS - 1));
    controls->addWidget(decimals_field_);
    controls->addStretch(1);
    column->addLayout(controls);

    auto* split = new QSplitter(Qt::Horizontal, this);
    scenario_table_ = new InspectorTable(SCENARIO_COLUMNS, SCENARIO_ROWS, split);
    targets_table_ = new InspectorTable(TARGET_COLUMNS, TARGET_ROWS, split);
    scenario_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    targets_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    targets_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    split->addWidget(scenario_table_);
    split->addWidget(targets_table_);
    // Each table starts as wide as its columns; width gained or lost later is shared 1 to 3.
    split->setSizes({scenario_table_->sizeHint().width(), targets_table_->sizeHint().width()});
    // Indexes 0 and 1 follow the order of the addWidget() calls: of 40 px gained, about 10 go to
    // the scenario table and 30 to the targets.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    column->addWidget(split, 1);
}

RisViewMode RisTablesView::view_mode() const {
    // A text that matches no mode name falls back to the simplified view.
    return ris_view_mode_from_name(mode_choice_->currentText().toStdString()).value_or(RisViewMode::SIMPLIFIED);
}

int RisTablesView::decimals() const {
    return decimals_field_->value();
}

std::optional<std::string> RisTablesView::show_payload(std::span<const std::uint8_t> payload,
                                                       OwnshipPositionFt ownship) {
    nlohmann::ordered_json document;
    std::string error;
    // Bytes that cannot be decoded end here, before fill(), so the tables keep what an earlier
    // payload put there.
    if (!decode_ris_status(payload, document, error)) return error;
    const RisTables tables = build_ris_tables(document, view_mode(), decimals(), ownship);
    fill(tables);
    return tables.failure;
}

void RisTablesView::fill(const RisTables& tables) {
    // Rows are replaced, not merged: a table that gets no new rows ends up empty.
    scenario_table_->clear();
    for (const auto& [name, value] : tables.scenario) scenario_table_->add_row({name, value});
    targets_table_->clear();
    for (const RisTargetRow& row : tables.targets) {
        targets_table_->add_row({row.index, row.flags, row.heading, row.x, row.y, row.z});
    }
}

}  // namespace rts
