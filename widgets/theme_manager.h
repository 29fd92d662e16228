#pragma once
// The theme watcher: one instance, made at start by the user-interface
// controller's start-up step and freed by its shutdown step. Controls that
// attach to it take the theme's colours now and whenever the theme changes;
// the status bar and the tab strip have themes of their own.

#include <functional>
#include <string>
#include <vector>

#include "foundation/image_lists.h"

struct TThemeColors {
  TColor Face = 0xF0F0F0, Text = 0x000000, Highlight = 0xD77800, HighlightText = 0xFFFFFF, Border = 0xA0A0A0;
  // The panels' border colours: of list views, of window captions, the
  // generic one, and the desktop's accent colour.
  TColor ControlBorder = 0xA0A0A0, WindowBorder = 0xD77800, GenericBorder = 0x9B9B9B, Colorization = 0xD77800;
  // Whether the windows draw with a visual style (else the classic 3D look).
  bool Themed = true;
  bool operator==(const TThemeColors &) const = default;
};

enum TColorType { mctUnknown, mctWindowBorder, mctControlBorder, mctGenericBorder, mctColorization };

// A 0x00BBGGRR colour as the 0xRRGGBB word of a pixel, and back (the same swap).
inline std::uint32_t SwapRedBlue(std::uint32_t C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }
// A colour with each of red, green and blue raised by Amount (lowered for a
// negative one), kept within 0..255.
TColor LightenColor(TColor Color, int Amount);
inline TColor DarkenColor(TColor Color, int Amount) { return LightenColor(Color, -Amount); }

// The colour of a kind from a set; mctUnknown gives the accent colour.
TColor ThemeColorOf(const TThemeColors &Colors, TColorType Type);
// The generic border colour for an accent colour: the grey of the theme parts
// picture ("ThemeManager.png", its top-left pixel) in the accent's hue and
// saturation, its own lightness kept.
TColor GenericBorderFor(TColor Colorization);

class TThemeManager {
public:
  using TThemeClient = std::function<void(const TThemeColors &Colors)>;
  // Registers a control: Client gets the colours at once and after every
  // change. Answers the handle that Detach takes.
  int Attach(TThemeClient Client);
  void Detach(int Handle);
  const TThemeColors &Colors() const { return FColors; }
  TColor GetColor(TColorType Type) const { return ThemeColorOf(FColors, Type); }
  bool IsThemed() const { return FColors.Themed; }
  // The watcher saw a new theme: every attached control is told.
  void SetColors(const TThemeColors &Colors);
  std::u16string StatusBarTheme, TabStripTheme;

private:
  TThemeColors FColors;
  int FNextHandle = 1;
  std::vector<std::pair<int, TThemeClient>> FClients;
};

// The one theme manager, nullptr before CreateThemeManager and after FreeThemeManager.
TThemeManager *ThemeManager();
// Makes it once (a second call does nothing) and frees it.
void CreateThemeManager();
void FreeThemeManager();
