#pragma once
// The theme's colours as the windows show them: Qt colours to the program's
// colours and back for the system colours the panels draw with, the theme
// colours read from the palette and the style, and the watcher that hands
// palette and style changes to the theme manager.

#include <QColor>
#include <QPalette>

#include "foundation/image_lists.h"
#include "widgets/theme_manager.h"

class QStyle;
class QWidget;

// The 0x00BBGGRR colour of a Qt colour (alpha dropped).
inline TColor QColorToTColor(const QColor &C) {
  return static_cast<TColor>(C.red()) | (static_cast<TColor>(C.green()) << 8) | (static_cast<TColor>(C.blue()) << 16);
}
// A colour as the palette shows it: the 3D system colours (face, shadow,
// highlight, dark shadow, light) from the palette's roles, others as they are.
QColor PaletteColor(TColor Color, const QPalette &Palette);

// Whether Style draws a visual style: every style but the classic "Windows" one.
bool IsThemedStyle(const QStyle *Style);
// The theme colours of a palette and style: the list-view border is the mid
// colour, the window caption fill and the accent colour the highlight.
TThemeColors ThemeColorsFromPalette(const QPalette &Palette, const QStyle *Style);
// The colours for Widget: the theme manager's when there is one, else its own palette's.
TThemeColors ThemeColorsFor(const QWidget &Widget);
// Makes the application's palette and style changes reach the theme manager
// (which tells its clients); the colours are read once at once.
void InstallThemeWatcher();
