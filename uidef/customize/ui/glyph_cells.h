#pragma once
// Glyphs in the customisation dialogs: the small glyph of a tree row drawn
// at the row's left edge, and glyph pictures for previews.

#include <QPixmap>

#include <cstdint>

class TCanvas;
struct TRect;

// Draws the menu-size glyph GlyphId at R's left edge, vertically centred
// (nothing for 0, 1 and unknown glyphs); answers whether it drew one.
bool DrawRowGlyph(TCanvas &Canvas, const TRect &R, std::uint32_t GlyphId);
// GlyphId at the toolbar size (a null picture when there is none).
QPixmap ToolbarGlyphPixmap(std::uint32_t GlyphId);
// The size of the named glyph set "ToolbarIcons".
QSize ToolbarGlyphSize();
