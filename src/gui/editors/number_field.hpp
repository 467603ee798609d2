#pragma once

// A numeric field of the editors: a spin box whose text is the operator's. The range and step
// bound only what the arrows (and the arrow keys and the wheel) do; a value typed outside the range
// is kept as typed, and text that is not a number stays until the dialog reads it and says so.

#include <QAbstractSpinBox>
#include <QString>

#include <optional>
#include <utility>

class QFormLayout;

namespace rts {

struct NumberFieldShape {
    NumberFieldShape(QString label_, double minimum_, double maximum_, double step_ = 1.0,
                    std::optional<int> decimals_ = std::nullopt)
        : label(std::move(label_)), minimum(minimum_), maximum(maximum_), step(step_), decimals(decimals_) {}

    // The label shown beside the field, which also names it in error messages.
    QString label;
    double minimum;
    double maximum;
    double step;
    // Fixed decimals of the shown value; none shows it as short as it reads back (up to 6 decimals).
    std::optional<int> decimals;
};

class NumberField : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit NumberField(NumberFieldShape shape, QWidget* parent = nullptr);

    const NumberFieldShape& shape() const { return shape_; }

    // Shows the value in the field's format. Until the text is changed, value() gives back exactly
    // this value, not the shown rounding of it.
    void set_value(double value);
    // The number the field holds; nothing when its text is not a finite number.
    std::optional<double> value() const;
    // The number the field holds; throws std::invalid_argument naming the field and its text when
    // there is none.
    double number() const;

    // The text a value is shown as.
    QString format(double value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The arrows (or arrow keys, page keys, wheel) changed the value.
    void stepped();
    // The text changed, by the operator or by set_value.
    void text_changed();

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    NumberFieldShape shape_;
    QString exact_text_;
    double exact_value_ = 0.0;
};

// Adds a row "label  field" to the form, with the field showing `initial`.
NumberField* add_number_row(QFormLayout& form, NumberFieldShape shape, double initial);

// A finite number read from the operator's text ("12", "-3.5", "+.5", "1e3", blanks around); nothing
// for anything else. Independent of the desktop's locale: the decimal point is always ".".
std::optional<double> parse_number_text(const QString& text);

}  // namespace rts
