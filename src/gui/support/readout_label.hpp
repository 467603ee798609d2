#pragma once

// Labels whose text a periodic job rewrites while the window is shown (times, ownship values).
// A QLabel whose size is not fixed asks every layout above it to be redone on each new text, and the
// tab holding it is then repainted whole: on every refresh, for a text that never needed more room.
// A read-out label has a fixed size that fits the widest text it is expected to show, so a new text
// repaints the label alone; a text wider than that still widens it (once, with the relayout).

class QLabel;
class QString;

namespace rts {

// Fixes the label's size: `width_px` wide (at least as wide as it is now) and as high as its text.
void make_readout(QLabel& label, int width_px);
// Fixes the label's size to fit `widest_text` as well as what it shows now.
void make_readout(QLabel& label, const QString& widest_text);

// Shows `text` on a read-out label: nothing happens when it is already shown, and a text that does
// not fit widens the label first.
void set_readout_text(QLabel& label, const QString& text);

}  // namespace rts
