#pragma once

// The "RIS" tab of the packet inspector: the last RIS status as a scenario table and a targets
// table, in the view mode and with the decimals chosen above them (both read at every update).

#include "core/sfp/ris_table_rows.hpp"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class QComboBox;
class QSpinBox;

namespace rts {

class InspectorTable;

class RisTablesView : public QWidget {
public:
    static constexpr int SCENARIO_ROWS = 12;
    static constexpr int TARGET_ROWS = 16;
    static constexpr int DEFAULT_DECIMALS = 2;

    explicit RisTablesView(QWidget* parent = nullptr);

    // Fills both tables from the router's RIS status JSON text; `ownship` places the polar view.
    // Returns why filling stopped early, when it did (the rows made before stay).
    std::optional<std::string> show_payload(std::span<const std::uint8_t> payload, OwnshipPositionFt ownship);

    RisViewMode view_mode() const;
    int decimals() const;

    QComboBox* mode_choice() const { return mode_choice_; }
    QSpinBox* decimals_field() const { return decimals_field_; }
    InspectorTable* scenario_table() const { return scenario_table_; }
    InspectorTable* targets_table() const { return targets_table_; }

private:
    void fill(const RisTables& tables);

    QComboBox* mode_choice_ = nullptr;
    QSpinBox* decimals_field_ = nullptr;
    InspectorTable* scenario_table_ = nullptr;
    InspectorTable* targets_table_ = nullptr;
};

}  // namespace rts
