#pragma once

// How wide a read-out's text is, without laying it out when it need not be. A read-out's new text
// is measured on every refresh only to tell whether it still fits; shaping it for that costs more
// than the rest of the refresh's read-outs together. Printable ASCII and the degree sign are summed
// from the font's own advances, which is where the shaper puts them unless it kerns or joins a pair.
// Numbers and short units come out within a pixel, inside the slack the fit check keeps; a kerned
// pair sits closer than its advances say, so the sum errs on the wide side, and the check then
// measures the text exactly. Any other text is laid out.

#include <QFont>
#include <QString>

namespace rts {

qreal readout_text_width(const QFont& font, const QString& text);

}  // namespace rts
