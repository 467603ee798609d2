/*
 * Paints a group box from a cached pixmap. Each paint gathers the current look, lets the style
 * redraw the pixmap only when that look differs from the one it was drawn for, and then copies the
 * exposed rectangles.
 */
#include "gui/support/kept_frame_group_box.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <cmath>

namespace rts {

KeptFrameGroupBox::KeptFrameGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

KeptFrameGroupBox::Look KeptFrameGroupBox::current_look() const {
    // Whatever alters the drawn frame has to be part of this, or the old picture stays on screen
    // after the change.
    return {size(),
            devicePixelRatioF(),
            title(),
            isEnabled(),
            isActiveWindow(),
            isFlat(),
            static_cast<int>(alignment()),
            palette().cacheKey(),
            font().key(),
            style()->name()};
}

void KeptFrameGroupBox::paintEvent(QPaintEvent* event) {
    // A checkable box draws its check box and focus too: those are left to the style as they are.
    if (isCheckable()) {
        QGroupBox::paintEvent(event);
        return;
    }
    const Look look = current_look();
    if (picture_.isNull() || !(look == picture_look_)) {
        const qreal ratio = look.device_pixel_ratio;
        // Counted in device pixels and rounded up so that no edge is lost: a width of 101 at ratio
        // 1.5 gives 151.5, so 152.
        picture_ = QPixmap(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        // As the group box paints itself, with what a painter on the widget starts with.
        QPainter frame(&picture_);
        frame.setFont(font());
        frame.setPen(QPen(palette().brush(foregroundRole()), 1));
        frame.setBackground(palette().brush(backgroundRole()));
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        style()->drawComplexControl(QStyle::CC_GroupBox, &option, &frame, this);
        picture_look_ = look;
        ++frames_drawn_;
    }
    QPainter painter(this);
    const qreal ratio = picture_.devicePixelRatio();
    for (const QRect& area : event->region()) {
        // The target is in widget coordinates, the source in the pixmap's device pixels: at ratio
        // 2, x 10 is read from x 20.
        painter.drawPixmap(area, picture_,
                           QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
    }
}

}  // namespace rts
