#pragma once

// Paints item view cells that hold one line of plain text exactly as the style does, but lays each
// text out only when it changes. The style lays a cell's text out several times on every paint
// (to size it, to place it, to elide it, to draw it), which makes a table whose cells change on
// every refresh one of the dearest things the window paints. Cells with a check box, an icon,
// wrapped text, the focus or an editor, and texts too long for their cell, are left to the style.
// The cache is per cell position (row, column): a row removed above another only costs a new layout.

#include "gui/support/plain_glyph_line.hpp"

#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <unordered_map>

class QTextLayout;

namespace rts {

class TextCellDelegate : public QStyledItemDelegate {
public:
    explicit TextCellDelegate(QObject* parent = nullptr);
    ~TextCellDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The style's size, asked for again only when the cell's text or font changed: a tree view asks
    // for the sizes of a whole row whenever a cell of its first row changes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // How often a text was laid out, to tell a cached paint from one that had to lay the text out.
    int layouts_made() const { return layouts_made_; }

private:
    struct CellText;

    // The laid-out text of a cell, made anew when the text, the font, the room or the alignment differ
    // from what was laid out last for that cell; null when the text does not fit its room.
    const CellText* laid_out(const QModelIndex& index, const QStyleOptionViewItem& option, int width_px) const;

    mutable std::unordered_map<std::uint64_t, std::unique_ptr<CellText>> cells_;
    mutable PlainGlyphLines plain_lines_;
    mutable int layouts_made_ = 0;
};

}  // namespace rts
