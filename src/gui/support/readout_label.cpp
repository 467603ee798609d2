#include "gui/support/readout_label.hpp"

#include "gui/support/readout_label_width.hpp"

#include <QLabel>
#include <QString>

#include <algorithm>

namespace rts {

namespace {

// The width the label asks for with `text` shown, as its own size hint says.
int width_for(QLabel& label, const QString& text) {
    if (text == label.text()) return label.sizeHint().width();
    const QString shown = label.text();
    label.setText(text);
    const int width = label.sizeHint().width();
    label.setText(shown);
    return width;
}

// The text's width with the room the label keeps around it, close enough to tell that a text fits
// well inside the label without asking for its exact width.
constexpr int ESTIMATE_SLACK_PX = 4;

}  // namespace

void make_readout(QLabel& label, int width_px) {
    label.setFixedSize(std::max({width_px, label.minimumWidth(), label.sizeHint().width()}), label.sizeHint().height());
}

void make_readout(QLabel& label, const QString& widest_text) {
    make_readout(label, width_for(label, widest_text));
}

void set_readout_text(QLabel& label, const QString& text) {
    if (label.text() == text) return;
    const int room = label.maximumWidth();
    if (readout_text_width(label.font(), text) + ESTIMATE_SLACK_PX > room) {
        const int needed = width_for(label, text);
        if (needed > room) label.setFixedWidth(needed);
    }
    label.setText(text);
}

}  // namespace rts
