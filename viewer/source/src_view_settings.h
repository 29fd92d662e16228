#pragma once
// The settings of the message source window (font, placement, colours) and
// the styles its lines are drawn in. One program-wide record, edited by the
// preferences; the window and the coloured-HTML writer read it.

#include <array>
#include <cstdint>
#include <string>

// Colours as 0x00RRGGBB.
using TSrcColor = std::uint32_t;

enum TSrcColorIndex {
  sciBackground,
  sciHeader,
  sciHeaderText,
  sciPlainText,
  sciMimeHeader,
  sciMimeHeaderText,
  sciMimeComment,
  sciBoundaryOdd,
  sciBoundaryEven,
  sciLink,
  sciMsgIDLink,
  sciCount
};

// A position or size at or above this counts as set.
constexpr std::int32_t kSrcViewUnset = -100000;

struct TSrcViewSettings {
  std::u16string FontName = u"Courier New";
  std::int32_t FontSize = 10;
  std::int32_t FontCharset = 1;
  std::int32_t Left = kSrcViewUnset;
  std::int32_t Top = kSrcViewUnset;
  std::int32_t Height = 380;
  std::int32_t Width = 560;
  bool Zoomed = false;
  bool RememberPos = false;
  std::array<TSrcColor, sciCount> Colors = {0xFFFFFF, 0x000080, 0x000080, 0x000000, 0x000080, 0x000080,
                                            0x808080, 0x0000FF, 0x008000, 0x0000FF, 0x0000FF};
};

inline bool SrcViewValueSet(std::int32_t V) { return V >= -99999; }

// The program-wide settings.
TSrcViewSettings &SrcViewSettings();

// The record takes what the settings keep ("Source Viewer": the font and
// colours the preferences set, the last placement), and gives them back.
void TakeStoredSrcViewSettings();
void StoreSrcViewSettings();

// The class name the HTML form uses for a colour index ("SrcPlainText" for 3).
const char *SrcColorClassName(int ColorIndex);

// The styles of the source lines, by style index.
enum TSrcStyle {
  ssText = 0,
  ssLink = 5,
  ssHeaderName = 7,
  ssHeaderValue = 8,
  ssEvenBoundary = 12,
  ssOddBoundary = 13,
  ssPreamble = 14,
  ssPostamble = 15,
  ssPartHeaderValue = 16,
  ssPartHeaderName = 17,
  ssMsgIDLink = 18,
};

struct TSrcStyleLook {
  int ColorIndex = sciPlainText;
  bool Bold = false;
  bool Underline = false;
};
// The colour and font style of a style index (any unknown index: plain text).
TSrcStyleLook SrcStyleLook(int StyleIndex);
