/*
 * A double spin box with two ranges: the base class holds the wide one and checks typed text
 * against it, while the narrower one is applied here to stepping, to which arrows are enabled and
 * to the width asked of a layout.
 */
#include "gui/support/arrow_bounded_spin_box.hpp"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace rts {

ArrowBoundedSpinBox::ArrowBoundedSpinBox(Range arrows, Range typed, double step, int decimals, QWidget* parent)
    : QDoubleSpinBox(parent), arrows_(arrows) {
    // Comes before the range, because Qt rounds the bounds to the decimals in force when they are
    // set.
    setDecimals(decimals);
    setRange(std::min(typed.minimum, arrows.minimum), std::max(typed.maximum, arrows.maximum));
    setSingleStep(step);
    // The locale's group separators would make "60,003" of a port number.
    setGroupSeparatorShown(false);
    setLocale(QLocale::c());
}

void ArrowBoundedSpinBox::stepBy(int steps) {
    const double stepped = value() + steps * singleStep();
    // A step from a typed value beyond the arrows lands on their nearer bound: with arrows 0 to 10
    // and 50 typed, one step down by 1 gives 49, clamped to 10.
    setValue(std::clamp(stepped, arrows_.minimum, arrows_.maximum));
    selectAll();
}

QAbstractSpinBox::StepEnabled ArrowBoundedSpinBox::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    StepEnabled enabled = StepNone;
    if (value() < arrows_.maximum) enabled |= StepUpEnabled;
    if (value() > arrows_.minimum) enabled |= StepDownEnabled;
    return enabled;
}

int ArrowBoundedSpinBox::whole_value() const {
    return static_cast<int>(std::lround(value()));
}

QSize ArrowBoundedSpinBox::narrowed(QSize hint) const {
    const QFontMetrics metrics(font());
    const auto widest = [&](double low, double high) {
        return std::max(metrics.horizontalAdvance(textFromValue(low)), metrics.horizontalAdvance(textFromValue(high)));
    };
    const int extra = widest(minimum(), maximum()) - widest(arrows_.minimum, arrows_.maximum);
    hint.setWidth(hint.width() - std::max(0, extra));
    return hint;
}

QSize ArrowBoundedSpinBox::sizeHint() const {
    return narrowed(QDoubleSpinBox::sizeHint());
}

QSize ArrowBoundedSpinBox::minimumSizeHint() const {
    return narrowed(QDoubleSpinBox::minimumSizeHint());
}

}  // namespace rts
