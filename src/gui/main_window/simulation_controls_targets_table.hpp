#pragma once

// The "Active Targets" table of the simulation panel: one row per active simulated target, kept up
// to date on every refresh by changing only what changed. Rows keep their place: a row stays where
// it is while its target stays active, and a target that becomes active is appended at the end.

#include <nlohmann/json.hpp>

#include <QList>
#include <QRect>
#include <QTreeWidget>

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

    bool gathering_changes_ = false;
    QRect changed_area_;
};

}  // namespace rts
