#pragma once

// The plain tables of the packet inspector (RIS scenario and targets, history): a tree without
// branches whose columns have fixed or stretching widths and their own alignment, asking for the
// height of a given number of rows.

#include <QTreeWidget>

#include <span>
#include <string>
#include <vector>

namespace rts {

struct TableColumn {
    const char* title;
    int width_px;
    Qt::Alignment alignment;
    bool stretches;
};

class InspectorTable : public QTreeWidget {
public:
    InspectorTable(std::span<const TableColumn> columns, int rows, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // One row at the end, each text aligned as its column.
    void add_row(const std::vector<std::string>& texts);
    // The texts of a row, for tests and screenshots.
    std::vector<std::string> row_texts(int row) const;

private:
    std::vector<TableColumn> columns_;
    int rows_;
};

}  // namespace rts
