#include "gui/editors/number_field.hpp"

#include <fmt/format.h>

#include <QFontMetrics>
#include <QFormLayout>
#include <QLineEdit>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace rts {

namespace {

// Room for values such as "-10000.0" or "86400.0" with the arrows beside them.
constexpr int FIELD_WIDTH_CHARS = 10;
constexpr int FREE_FORMAT_DECIMALS = 6;
// Beyond this a fixed-point text would be dozens of digits long.
constexpr double FIXED_TEXT_LIMIT = 1e15;

std::string without_negative_zero(std::string text) {
    if (text.size() > 1 && text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

}  // namespace

std::optional<double> parse_number_text(const QString& text) {
    std::string chars = text.trimmed().toStdString();
    // from_chars takes no plus sign; a sign it would then see twice ("+-1") is not a number.
    if (!chars.empty() && chars.front() == '+') {
        chars.erase(0, 1);
        if (chars.empty() || chars.front() == '-' || chars.front() == '+') return std::nullopt;
    }
    if (chars.empty()) return std::nullopt;
    double value = 0.0;
    const char* end = chars.data() + chars.size();
    const auto [stop, error] = std::from_chars(chars.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

NumberField::NumberField(NumberFieldShape shape, QWidget* parent) : QAbstractSpinBox(parent), shape_(std::move(shape)) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setKeyboardTracking(true);
    setAccessibleName(shape_.label);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { emit text_changed(); });
}

void NumberField::set_value(double value) {
    const QString text = format(value);
    exact_value_ = value;
    exact_text_ = text;
    lineEdit()->setText(text);
}

std::optional<double> NumberField::value() const {
    const QString shown = text();
    if (!exact_text_.isNull() && shown == exact_text_) return exact_value_;
    return parse_number_text(shown);
}

double NumberField::number() const {
    if (const auto read = value()) return *read;
    const QString shown = text().trimmed();
    if (shown.isEmpty()) throw std::invalid_argument(fmt::format("\"{}\" is empty", shape_.label.toStdString()));
    throw std::invalid_argument(
        fmt::format("\"{}\" holds \"{}\", which is not a number", shape_.label.toStdString(), shown.toStdString()));
}

QString NumberField::format(double value) const {
    if (shape_.decimals) {
        return QString::fromStdString(without_negative_zero(fmt::format("{:.{}f}", value, *shape_.decimals)));
    }
    if (!(std::abs(value) < FIXED_TEXT_LIMIT)) return QString::fromStdString(fmt::format("{}", value));
    std::string text = without_negative_zero(fmt::format("{:.{}f}", value, FREE_FORMAT_DECIMALS));
    // Shortest text with at least one decimal: "10.0", "12.345".
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return QString::fromStdString(text);
}

void NumberField::stepBy(int steps) {
    const std::optional<double> current = value();
    if (!current) return;  // nothing to step from; the operator's text stays
    const double moved = std::clamp(*current + steps * shape_.step, shape_.minimum, shape_.maximum);
    // The value shown is the value kept: a step of 0.1 from 0.2 holds 0.3, not 0.30000000000000004.
    const QString text = format(moved);
    set_value(parse_number_text(text).value_or(moved));
    emit stepped();
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

QSize NumberField::sizeHint() const {
    // The base hint holds the frame and the arrows around an empty text.
    QSize hint = QAbstractSpinBox::sizeHint();
    hint.rwidth() += fontMetrics().horizontalAdvance(QLatin1Char('0')) * FIELD_WIDTH_CHARS;
    return hint;
}

QSize NumberField::minimumSizeHint() const {
    return sizeHint();
}

NumberField* add_number_row(QFormLayout& form, NumberFieldShape shape, double initial) {
    const QString label = shape.label;
    auto* field = new NumberField(std::move(shape), form.parentWidget());
    field->set_value(initial);
    form.addRow(label, field);
    return field;
}

}  // namespace rts
