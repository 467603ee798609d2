/*
 * Turns a list of column descriptions into a flat, unselectable table. The constructor copies the
 * descriptions and sets up the header from them; the size hint and each added row read the same
 * copy, so widths and alignments have a single source.
 */
#include "gui/diagnostics/inspector_table.hpp"

#include <QHeaderView>
#include <QScrollBar>

namespace rts {

InspectorTable::InspectorTable(std::span<const TableColumn> columns, int rows, QWidget* parent)
    : QTreeWidget(parent), columns_(columns.begin(), columns.end()), rows_(rows) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setColumnCount(static_cast<int>(columns_.size()));
    QStringList titles;
    for (const TableColumn& column : columns_) titles << QString::fromUtf8(column.title);
    setHeaderLabels(titles);
    QHeaderView* heading = header();
    // Qt would otherwise stretch the last column whatever its `stretches` says.
    heading->setStretchLastSection(false);
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
        const TableColumn& column = columns_[static_cast<std::size_t>(i)];
        heading->resizeSection(i, column.width_px);
        heading->setSectionResizeMode(i, column.stretches ? QHeaderView::Stretch : QHeaderView::Fixed);
        headerItem()->setTextAlignment(i, column.alignment);
    }
}

// Each row counts as the font height plus 4 pixels: 5 rows of a 16 pixel font ask for 100, plus
// the header and both frame edges. The width includes room for a scroll bar, so its appearance
// need not squeeze the columns.
QSize InspectorTable::sizeHint() const {
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (const TableColumn& column : columns_) width += column.width_px;
    const int row_px = fontMetrics().height() + 4;
    return {width, header()->sizeHint().height() + row_px * rows_ + 2 * frameWidth()};
}

void InspectorTable::add_row(const std::vector<std::string>& texts) {
    auto* item = new QTreeWidgetItem(this);
    // Surplus texts are dropped, and columns without a text stay empty.
    for (std::size_t i = 0; i < texts.size() && i < columns_.size(); ++i) {
        item->setText(static_cast<int>(i), QString::fromStdString(texts[i]));
        item->setTextAlignment(static_cast<int>(i), columns_[i].alignment);
    }
}

std::vector<std::string> InspectorTable::row_texts(int row) const {
    std::vector<std::string> texts;
    const QTreeWidgetItem* item = topLevelItem(row);
    // topLevelItem gives null for a row out of range, so the result is empty; an existing row
    // gives one text per column.
    if (item == nullptr) return texts;
    for (int i = 0; i < columnCount(); ++i) texts.push_back(item->text(i).toStdString());
    return texts;
}

}  // namespace rts
