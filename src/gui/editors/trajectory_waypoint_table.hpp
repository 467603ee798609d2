#pragma once

// The trajectory editor's list of waypoints: one row per waypoint in trajectory order, with its
// position, its kind and a summary of its parameters.

#include "core/model/waypoint.hpp"

#include <QTreeWidget>

#include <optional>
#include <vector>

namespace rts {

class TrajectoryWaypointTable : public QTreeWidget {
public:
    enum Column { NUMBER_COLUMN, MANEUVER_COLUMN, PARAMETERS_COLUMN };
    static constexpr int VISIBLE_ROWS = 10;

    explicit TrajectoryWaypointTable(QWidget* parent = nullptr);

    // Replaces every row.
    void fill(const std::vector<Waypoint>& waypoints);
    // The row the operator selected, counted from 0.
    std::optional<int> selected_row() const;
    // Scrolls to the row, makes it the current one and selects it.
    void select_row(int row);
    // Off while a preview plays: no row can be selected (a double click still reaches the editor).
    void set_selectable(bool selectable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int _rows_height() const;

    int maneuver_width_px_ = 0;
};

}  // namespace rts
