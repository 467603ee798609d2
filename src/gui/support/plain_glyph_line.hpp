#pragma once

// One line of text placed glyph by glyph from the font's own advances, without shaping it. Shaping
// (script itemisation, the shaper, line breaking) is most of what a table spends on a cell whose
// number changes on every refresh; for digits and the few signs around them a font has no ligatures,
// marks or kerning, so placing each character's glyph after the one before gives the glyphs and
// positions the shaper would. Any other text, or a character the font lacks, is left to the shaper.

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>

#include <optional>

namespace rts {

struct PlainGlyphLine {
    // Positions relative to the top left of a line box `room_px` wide, baseline one ascent down.
    QGlyphRun glyphs;
    qreal natural_width_px = 0.0;
    // As a laid-out line reports it: ascent plus descent, rounded up.
    qreal height_px = 0.0;
};

class PlainGlyphLines {
public:
    // The line for `text` aligned in `room_px` (left, right or centred, as `alignment` says, left to
    // right), or nothing when the text needs shaping.
    std::optional<PlainGlyphLine> place(const QString& text, const QFont& font, qreal room_px, Qt::Alignment alignment);

    // Whether every character of `text` is one the line can place without shaping.
    static bool placeable(const QString& text);
    // Whether `font` sets glyphs where their advances say: no letter or word spacing and no case
    // change, which are the layout's to apply.
    static bool spaces_by_advances(const QFont& font);

private:
    QFont font_;
    QRawFont raw_font_;
};

}  // namespace rts
