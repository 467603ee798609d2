#pragma once

// The "Active Targets" table of the simulation panel: one row per active simulated target, kept up
// to date on every refresh by changing only what changed. Rows keep their place: a row stays where
// it is while its target stays active, and a target that becomes active is appended at the end.

#include <nlohmann/json.hpp>

#include <QList>
#include <QModelIndex>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <vector>

namespace rts {

class Target;

class SimulationTargetsTable : public QTreeWidget {
public:
    enum Column { ID = 0, LAT, LON, ALT, HDG, GND_SPEED, VERT_SPEED, COLUMN_COUNT };

    explicit SimulationTargetsTable(QWidget* parent = nullptr);

    // `targets` are display targets (positions relative to the ownship); `ownship_state` is the
    // hub's ownship record. Inactive targets lose their row; a second target with an id already
    // seen in the same call is ignored.
    void update_rows(const std::vector<Target>& targets, const nlohmann::ordered_json& ownship_state);

    // The target id each row is keyed by, top to bottom.
    std::vector<int> row_ids() const;
    // The row of a target id, or null.
    QTreeWidgetItem* row_for(int target_id) const;

protected:
    // While the rows are rewritten, a change only widens the area to repaint.
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles = QList<int>()) override;

private:
    QTreeWidgetItem* append_row(int target_id);

    // The rows and columns that the cells changed so far span.
    struct ChangedCells {
        int top_row = std::numeric_limits<int>::max();
        int bottom_row = -1;
        int left_column = std::numeric_limits<int>::max();
        int right_column = -1;

        bool any() const { return bottom_row >= 0; }
        void add(const QModelIndex& top_left, const QModelIndex& bottom_right) {
            top_row = std::min(top_row, top_left.row());
            left_column = std::min(left_column, top_left.column());
            bottom_row = std::max(bottom_row, bottom_right.row());
            right_column = std::max(right_column, bottom_right.column());
        }
    };

    bool gathering_changes_ = false;
    ChangedCells changed_cells_;
};

}  // namespace rts
