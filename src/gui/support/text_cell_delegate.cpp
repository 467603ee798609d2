#include "gui/support/text_cell_delegate.hpp"

#include <QApplication>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <optional>

namespace rts {

struct TextCellDelegate::CellText {
    QString text;
    QFont font;
    int width_px = 0;
    Qt::Alignment alignment;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool fits = false;
    // The text's glyphs, placed in the cell's room: drawn as they are on every paint.
    QList<QGlyphRun> glyphs;
    qreal line_height_px = 0.0;

    // The style's size for the cell, kept for the text and font it was asked for.
    QString size_text;
    QFont size_font;
    std::optional<QSize> size;
};

namespace {

std::uint64_t cell_key(const QModelIndex& index) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(index.row())) << 32U) |
           static_cast<std::uint32_t>(index.column());
}

// What the style draws itself; here only one line of plain text without decoration.
bool plain_text_cell(const QStyleOptionViewItem& option) {
    const auto others =
        QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    return !option.text.isEmpty() && !(option.features & others) &&
           !(option.state & (QStyle::State_HasFocus | QStyle::State_Editing)) &&
           !option.text.contains(QChar::LineSeparator) && !option.text.contains(QLatin1Char('\n'));
}

}  // namespace

TextCellDelegate::TextCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

TextCellDelegate::~TextCellDelegate() = default;

const TextCellDelegate::CellText* TextCellDelegate::laid_out(const QModelIndex& index, const QStyleOptionViewItem& option,
                                              int width_px) const {
    std::unique_ptr<CellText>& cell = cells_[cell_key(index)];
    if (!cell) cell = std::make_unique<CellText>();
    if (cell->text != option.text || cell->width_px != width_px || cell->alignment != option.displayAlignment ||
        cell->direction != option.direction || cell->font != option.font) {
        cell->text = option.text;
        cell->font = option.font;
        cell->width_px = width_px;
        cell->alignment = option.displayAlignment;
        cell->direction = option.direction;
        ++layouts_made_;
        if (option.direction == Qt::LeftToRight) {
            if (auto placed = plain_lines_.place(option.text, option.font, width_px, option.displayAlignment)) {
                cell->fits = placed->natural_width_px <= width_px;
                cell->glyphs = {placed->glyphs};
                cell->line_height_px = placed->height_px;
                return cell->fits ? cell.get() : nullptr;
            }
        }
        // As the style lays out an item's text: one line as wide as the room, aligned in it.
        QTextOption text_option;
        text_option.setWrapMode(QTextOption::ManualWrap);
        text_option.setTextDirection(option.direction);
        text_option.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
        QTextLayout layout(option.text, option.font);
        layout.setTextOption(text_option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width_px);
        line.setPosition(QPointF(0.0, 0.0));
        layout.endLayout();
        // A text that needs eliding is the style's: it knows how to shorten it.
        cell->fits = line.naturalTextWidth() <= width_px;
        cell->glyphs = cell->fits ? layout.glyphRuns() : QList<QGlyphRun>();
        cell->line_height_px = line.height();
    }
    return cell->fits ? cell.get() : nullptr;
}

QSize TextCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (!plain_text_cell(cell)) return QStyledItemDelegate::sizeHint(option, index);
    std::unique_ptr<CellText>& entry = cells_[cell_key(index)];
    if (!entry) entry = std::make_unique<CellText>();
    if (!entry->size || entry->size_text != cell.text || entry->size_font != cell.font) {
        entry->size = QStyledItemDelegate::sizeHint(option, index);
        entry->size_text = cell.text;
        entry->size_font = cell.font;
    }
    return *entry->size;
}

void TextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (!plain_text_cell(cell)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin_px = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_rect = cell.rect.adjusted(margin_px, 0, -margin_px, 0);
    const CellText* laid = laid_out(index, cell, text_rect.width());
    if (laid == nullptr) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // The style paints the cell's background without its text; a cell that is neither selected nor
    // hovered and has no brush of its own has none beyond the row's, which the view has painted.
    if ((cell.state & (QStyle::State_Selected | QStyle::State_MouseOver)) ||
        cell.backgroundBrush.style() != Qt::NoBrush) {
        QStyleOptionViewItem background = cell;
        background.text.clear();
        background.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }

    // ...and the text goes where and in the colour the style would put it.
    QPalette::ColorGroup group = (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
    const QPalette::ColorRole role = (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    const int line_height_px = static_cast<int>(std::ceil(laid->line_height_px));
    const QRect line_rect = QStyle::alignedRect(cell.direction, cell.displayAlignment & Qt::AlignVertical_Mask,
                                                QSize(text_rect.width(), line_height_px), text_rect);
    painter->save();
    painter->setClipRect(cell.rect);
    painter->setPen(cell.palette.color(group, role));
    const QPointF origin(text_rect.x(), line_rect.top());
    for (const QGlyphRun& run : laid->glyphs) painter->drawGlyphRun(origin, run);
    painter->restore();
}

}  // namespace rts
