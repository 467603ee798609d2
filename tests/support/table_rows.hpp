#pragma once

// The texts a tree widget shows, row by row, for comparing a table with what it must show.

#include <QTreeWidget>

#include <string>
#include <vector>

namespace rts::testing {

using TableRows = std::vector<std::vector<std::string>>;

// Every row's cell texts; with `drop_empty_ends`, a row's empty cells at its end are left out.
inline TableRows table_rows(const QTreeWidget& table, bool drop_empty_ends = false) {
    TableRows rows;
    for (int row = 0; row < table.topLevelItemCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < table.columnCount(); ++column) {
            cells.push_back(table.topLevelItem(row)->text(column).toStdString());
        }
        while (drop_empty_ends && !cells.empty() && cells.back().empty()) cells.pop_back();
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace rts::testing
