/*
 * Measures a text by adding up the advances of its single characters when both characters and font
 * allow that, and by Qt's advance for the whole string otherwise.
 */
#include "gui/support/readout_label_width.hpp"

#include "gui/support/plain_glyph_line.hpp"

#include <QFontMetricsF>

namespace rts {

namespace {

bool summable(const QString& text) {
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if ((code < u' ' || code > u'~') && code != u'\u00b0') return false;
    }
    // Empty text gets here too, and its sum is 0.
    return true;
}

}  // namespace

qreal readout_text_width(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    if (!summable(text) || !PlainGlyphLines::spaces_by_advances(font)) return metrics.horizontalAdvance(text);
    qreal width = 0.0;
    for (const QChar character : text) width += metrics.horizontalAdvance(character);
    return width;
}

}  // namespace rts
