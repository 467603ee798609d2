#pragma once

// Operator input for widget tests, sent as the keyboard and mouse events the operator would make.
// Widget tests only.

#include <QAbstractSpinBox>
#include <QSlider>
#include <QString>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>

namespace rts::testing {

// Replaces the field's text as typed: everything selected, then the keys. Converts nothing by itself.
inline void type_into(QAbstractSpinBox& field, const QString& text) {
    field.setFocus();
    field.selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(&field, Qt::Key_Delete);
    } else {
        QTest::keyClicks(&field, text);
    }
}

// The point of the slider's groove that stands for `fraction` of its range.
inline QPoint slider_point(QSlider& slider, double fraction) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2 + static_cast<int>(std::lround(fraction * span));
    return {x, groove.center().y()};
}

// A click (press and release) on the slider where it stands for `fraction`.
inline void click_slider_at(QSlider& slider, double fraction) {
    QTest::mouseClick(&slider, Qt::LeftButton, {}, slider_point(slider, fraction));
}

}  // namespace rts::testing
