#pragma once
// The frames of the container panels: with a visual style, one-pixel modern
// borders in a theme colour on chosen sides; without one, two-pixel sunken
// 3D borders. Here are the client area they leave, the colour the modern
// borders take and the lines each look draws; the widgets are in
// widgets/ui/container_panel.h.

#include <vector>

#include "foundation/canvas.h"
#include "widgets/theme_manager.h"

enum TBorderLine { blLeft = 1, blTop = 2, blRight = 4, blBottom = 8 };
using TBorderLines = unsigned;  // TBorderLine bits
constexpr TBorderLines blAll = blLeft | blTop | blRight | blBottom;

enum TVistaModernPanelStyle { mpsCommonBorderColor = 1, mpsFormBorderColor = 2 };
using TVistaModernPanelStyles = unsigned;  // TVistaModernPanelStyle bits
enum TVistaLegacyPanelStyle { lpsSingle = 1 };
using TVistaLegacyPanelStyles = unsigned;

// The 3D system colours the classic borders use besides canvas.h's.
constexpr TColor cl3DDkShadow = 0xFF000015u;
constexpr TColor cl3DLight = 0xFF000016u;

// The client rectangle of a panel of Width x Height: with a visual style each
// modern side takes 1 pixel, without one each legacy side 2.
TRect PanelClientRect(int Width, int Height, bool Themed, TBorderLines Modern, TBorderLines Legacy);
// The kind of colour of the modern borders: the window border colour for
// mpsFormBorderColor, else the control border colour for
// mpsCommonBorderColor, else the generic one.
TColorType PanelBorderColorType(TVistaModernPanelStyles Style);

// A line from (X1, Y1) towards (X2, Y2), the end point not drawn.
struct TPanelLine {
  int X1, Y1, X2, Y2;
  TColor Color;
  bool operator==(const TPanelLine &) const = default;
};
std::vector<TPanelLine> ModernBorderLines(int Width, int Height, TBorderLines Sides, TColor Color);
std::vector<TPanelLine> LegacyBorderLines(int Width, int Height, TBorderLines Sides);

// The look of a splitter: the line through its middle when not bevelled (in
// 0xC5BBA7) and, without a visual style, the highlight and shadow frames when
// bevelled or tagged 11. Horizontal: aligned to the top or the bottom.
struct TSplitterPaint {
  bool MiddleLine = false;
  TPanelLine Line{};
  bool FillColor = false;  // without a visual style the splitter's colour covers the line
  bool Frames = false;
  TRect Highlight{}, Shadow{};
};
TSplitterPaint SplitterPaint(int Width, int Height, bool Horizontal, bool Beveled, int Tag, bool Themed);
