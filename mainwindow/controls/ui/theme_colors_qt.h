#pragma once
// The theme's colours as the windows show them: Qt colours to the program's
// colours, and whether the windows draw with a visual style.

#include <QColor>

#include "foundation/image_lists.h"

// The 0x00BBGGRR colour of a Qt colour (alpha dropped).
inline TColor QColorToTColor(const QColor &C) {
  return static_cast<TColor>(C.red()) | (static_cast<TColor>(C.green()) << 8) | (static_cast<TColor>(C.blue()) << 16);
}
