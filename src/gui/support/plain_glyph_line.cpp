/*
 * Turns a short string of digits and signs into positioned glyphs. `place` turns away text and
 * fonts that need shaping, takes glyphs and advances from a raw font kept for the last font used,
 * sums the advances for the width, then walks them again to set positions. An empty result leaves
 * the text to a full layout.
 */
#include "gui/support/plain_glyph_line.hpp"

#include <QList>
#include <QPointF>

#include <cmath>
#include <string_view>

namespace rts {

namespace {

// Lengths as the text engine keeps them: whole 64ths of a pixel.
qreal to_64ths(qreal px) {
    // For example, 7.3 px is 467.2 64ths, which becomes 467, or 7.296875 px.
    return std::round(px * 64.0) / 64.0;
}

}  // namespace

bool PlainGlyphLines::placeable(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        const bool digit = code >= u'0' && code <= u'9';
        if (!digit && std::u16string_view(u".+-\u00b0 NSEW").find(code) == std::u16string_view::npos) return false;
    }
    return true;
}

bool PlainGlyphLines::spaces_by_advances(const QFont& font) {
    return font.letterSpacing() == 0.0 && font.wordSpacing() == 0.0 && font.capitalization() == QFont::MixedCase;
}

std::optional<PlainGlyphLine> PlainGlyphLines::place(const QString& text, const QFont& font, qreal room_px,
                                                     Qt::Alignment alignment) {
    if (!placeable(text) || !spaces_by_advances(font)) return std::nullopt;
    if (!raw_font_.isValid() || font != font_) {
        font_ = font;
        raw_font_ = QRawFont::fromFont(font);
    }
    if (!raw_font_.isValid()) return std::nullopt;

    const QList<quint32> indexes = raw_font_.glyphIndexesForString(text);
    // Glyphs, advances and positions are paired by index below, so there must be one glyph per
    // character.
    if (indexes.size() != text.size()) return std::nullopt;
    for (const quint32 index : indexes) {
        // Not in this font: the shaper would take the glyph from a fallback font.
        if (index == 0) return std::nullopt;
    }
    const QList<QPointF> advances = raw_font_.advancesForGlyphIndexes(indexes);

    qreal width = 0.0;
    for (const QPointF& advance : advances) width += to_64ths(advance.x());
    qreal x = 0.0;
    // Negative when the text is wider than the room; right-aligned or centred text then starts
    // left of the box, and the caller has to compare `natural_width_px` with its room.
    const qreal spare = to_64ths(room_px) - width;
    if (alignment & Qt::AlignRight) {
        x = spare;
    } else if (alignment & Qt::AlignHCenter) {
        // Halved as the engine halves a 64ths count: towards zero.
        x = std::trunc(spare * 64.0 / 2.0) / 64.0;
    }
    const qreal ascent = to_64ths(raw_font_.ascent());
    QList<QPointF> positions;
    positions.reserve(advances.size());
    for (const QPointF& advance : advances) {
        positions.append(QPointF(x, ascent));
        x += to_64ths(advance.x());
    }

    PlainGlyphLine line;
    line.glyphs.setRawFont(raw_font_);
    line.glyphs.setGlyphIndexes(indexes);
    line.glyphs.setPositions(positions);
    line.natural_width_px = width;
    line.height_px = std::ceil(ascent + to_64ths(raw_font_.descent()));
    return line;
}

}  // namespace rts
