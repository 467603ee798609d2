#pragma once

// A number field whose arrow buttons stay within one range while a typed value may lie beyond it:
// the arrows offer the usual values, the operator may still type an unusual one. Letters cannot
// be typed; a field left half-typed (empty, a lone sign) holds no number, which
// `hasAcceptableInput()` tells the form before it reads `value()`.

#include <QDoubleSpinBox>

namespace rts {

class ArrowBoundedSpinBox : public QDoubleSpinBox {
public:
    struct Range {
        double minimum;
        double maximum;
    };

    // `arrows` bounds what the arrows reach, `typed` what may be typed (it holds `arrows`).
    ArrowBoundedSpinBox(Range arrows, Range typed, double step, int decimals, QWidget* parent = nullptr);

    void stepBy(int steps) override;
    // As wide as the values the arrows reach need, not as the widest value that may be typed.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The whole number shown (decimals 0 fields).
    int whole_value() const;

protected:
    StepEnabled stepEnabled() const override;

private:
    QSize narrowed(QSize hint) const;

    Range arrows_;
};

}  // namespace rts
