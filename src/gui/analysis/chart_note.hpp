#pragma once

// A few lines of small text in a rounded, half-transparent yellow box, pinned to the upper left
// corner of a chart's plot area (2 % in from the left, 2 % down from the top) wherever the plot
// area moves.

#include <QGraphicsItem>
#include <QMetaObject>
#include <QStringList>

class QChart;

namespace rts {

class ChartNote : public QGraphicsItem {
public:
    static constexpr int POINT_SIZE = 8;
    static constexpr double INSET_FRACTION = 0.02;
    static constexpr double BOX_ALPHA = 0.7;
    static constexpr double PADDING_PX = 5.0;

    // Drawn over `chart`, which owns it.
    ChartNote(QChart* chart, const QStringList& lines);
    ~ChartNote() override;
    ChartNote(const ChartNote&) = delete;
    ChartNote& operator=(const ChartNote&) = delete;

    const QStringList& lines() const { return lines_; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void _follow_plot_area();

    QChart* chart_;
    QStringList lines_;
    QMetaObject::Connection plot_area_connection_;
};

}  // namespace rts
