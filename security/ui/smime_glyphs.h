#pragma once
// The pictures of the S/MIME windows: a glyph of the glyph manager's sets
// ("WorkIcons", "BigIcons") by name, or a drawn stand-in where the skin has
// none; and the same as a BMP stream for the HTML view.

#include <QImage>

#include <string>

#include "foundation/streams.h"

// The glyph Name of the set (16 pixels for "WorkIcons", 32 for "BigIcons")
// on the background colour.
QImage SmimeGlyph(const std::string &Set, const std::u16string &Name, QColor Background);
// The glyph as a 32-bit BMP in a new stream.
TStream *SmimeGlyphStream(const std::string &Set, const std::u16string &Name, QColor Background);
