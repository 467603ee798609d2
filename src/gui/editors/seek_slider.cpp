#include "gui/editors/seek_slider.hpp"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace rts {

SeekSlider::SeekSlider(int steps, QWidget* parent) : QSlider(Qt::Horizontal, parent), steps_(steps) {
    setRange(0, steps_);
    setValue(0);
    // Keys would move it without a release, hence without a seek.
    setFocusPolicy(Qt::NoFocus);
}

double SeekSlider::fraction() const {
    return static_cast<double>(value()) / steps_;
}

void SeekSlider::set_fraction(double fraction) {
    if (held_ || std::isnan(fraction)) return;
    setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * steps_)));
}

void SeekSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        held_ = true;
        // A click beside the handle takes the handle there (rather than a page further), so that a
        // click says where to seek; the press then holds the handle as if it had been grabbed.
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            const int span = groove.width() - handle.width();
            const int offset = event->position().toPoint().x() - groove.x() - handle.width() / 2;
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, option.upsideDown));
        }
    }
    QSlider::mousePressEvent(event);
}

void SeekSlider::mouseReleaseEvent(QMouseEvent* event) {
    // The slider settles first, so the fraction reported is where it stopped.
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !held_) return;
    held_ = false;
    emit released_at(fraction());
}

void SeekSlider::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

}  // namespace rts
