/*
 * Keeps a fixed table of colour values, each with a message number and two built-in texts, and
 * fills a combo box from it. Loaded sets the form's Style and handler aside and puts the box's own
 * handler in place, so that PopulateList first builds the list under library names and then passes
 * it to LocalizedGetColors. That step renames items from the message table as far as the saved
 * style asks, and calls the form's handler last. The colour value travels as item data, so a
 * renamed item keeps its colour.
 */
#include "config/ui/localized_colour_box.h"

#include <QVariant>

#include <iterator>

#include "foundation/messages.h"

namespace {

// One row of the table. Colour is the search key; Message is tried first for the shown name, and
// English stands in for it.
struct TColourName {
  std::uint32_t Colour;
  std::uint16_t Message;
  const char16_t *English;  // the text while no language names it
  const char *Library;      // the untranslated name of the plain list
};

// A system colour has all of the top byte set and its index in the low byte: index 0x0A is stored
// as 0xFF00000A.
constexpr std::uint32_t kSys = 0xFF000000;
constexpr std::uint32_t kNone = 0x1FFFFFFF;
constexpr std::uint32_t kDefault = 0x20000000;

// Searched from the top: the first entry of a value names it.
constexpr TColourName kNames[] = {
    {0x00000000, 2223, u"Black", "clBlack"},
    {0x00000080, 2224, u"Maroon", "clMaroon"},
    {0x00008000, 2225, u"Green", "clGreen"},
    {0x00008080, 2226, u"Olive", "clOlive"},
    {0x00800000, 2227, u"Navy", "clNavy"},
    {0x00800080, 2228, u"Purple", "clPurple"},
    {0x00808000, 2229, u"Teal", "clTeal"},
    {0x00808080, 2230, u"Gray", "clGray"},
    {0x00C0C0C0, 2231, u"Silver", "clSilver"},
    {0x000000FF, 2232, u"Red", "clRed"},
    {0x0000FF00, 2233, u"Lime", "clLime"},
    {0x0000FFFF, 2234, u"Yellow", "clYellow"},
    {0x00FF0000, 2235, u"Blue", "clBlue"},
    {0x00FF00FF, 2236, u"Fuchsia", "clFuchsia"},
    {0x00FFFF00, 2237, u"Aqua", "clAqua"},
    {0x00FFFFFF, 2238, u"White", "clWhite"},
    {0x00C0DCC0, 2239, u"Money Green", "clMoneyGreen"},
    {0x00F0CAA6, 2240, u"Sky Blue", "clSkyBlue"},
    {0x00F0FBFF, 2241, u"Cream", "clCream"},
    {0x00A4A0A0, 2242, u"Medium Gray", "clMedGray"},
    {kSys | 0x0A, 2243, u"Active Border", "clActiveBorder"},
    {kSys | 0x02, 2244, u"Active Caption", "clActiveCaption"},
    {kSys | 0x0C, 2245, u"Application Workspace", "clAppWorkSpace"},
    {kSys | 0x01, 2246, u"Background", "clBackground"},
    {kSys | 0x0F, 2247, u"Button Face", "clBtnFace"},
    {kSys | 0x14, 2248, u"Button Highlight", "clBtnHighlight"},
    {kSys | 0x10, 2249, u"Button Shadow", "clBtnShadow"},
    {kSys | 0x12, 2250, u"Button Text", "clBtnText"},
    {kSys | 0x09, 2251, u"Caption Text", "clCaptionText"},
    {kDefault, 2252, u"Default", "clDefault"},
    {kSys | 0x11, 2255, u"Gray Text", "clGrayText"},
    {kSys | 0x0D, 2256, u"Highlight Background", "clHighlight"},
    {kSys | 0x0E, 2257, u"Highlight Text", "clHighlightText"},
    {kSys | 0x0B, 2258, u"Inactive Border", "clInactiveBorder"},
    {kSys | 0x03, 2259, u"Inactive Caption", "clInactiveCaption"},
    {kSys | 0x13, 2260, u"Inactive Caption Text", "clInactiveCaptionText"},
    {kSys | 0x18, 2261, u"Info Background", "clInfoBk"},
    {kSys | 0x17, 2262, u"Info Text", "clInfoText"},
    {kSys | 0x04, 2263, u"Menu Background", "clMenu"},
    {kSys | 0x07, 2264, u"Menu Text", "clMenuText"},
    {kNone, 2265, u"None", "clNone"},
    {kSys | 0x00, 2266, u"Scroll Bar", "clScrollBar"},
    {kSys | 0x15, 2267, u"3D Dark Shadow", "cl3DDkShadow"},
    {kSys | 0x16, 2268, u"3D Light", "cl3DLight"},
    {kSys | 0x05, 2269, u"Window Background", "clWindow"},
    {kSys | 0x06, 2270, u"Window Frame", "clWindowFrame"},
    {kSys | 0x08, 2271, u"Window Text", "clWindowText"},
    {kSys | 0x1E, 2280, u"Menu Bar", "clMenuBar"},
    {kSys | 0x1D, 2281, u"Menu Highlight", "clMenuHighlight"},
    {kSys | 0x1A, 2282, u"Hot Light", "clHotLight"},
    {kSys | 0x1B, 2253, u"Gradient Active Caption", "clGradientActiveCaption"},
    {kSys | 0x1C, 2254, u"Gradient Inactive Caption", "clGradientInactiveCaption"},
};

constexpr int kCustomMessage = 2272;

// Null means the value has no name, which LocalizedColourName turns into an empty string.
const TColourName *Find(std::uint32_t Colour) {
  for (const TColourName &n : kNames)
    if (n.Colour == Colour) return &n;
  return nullptr;
}

QString EnglishName(const TColourName &N, bool Pretty) {
  return Pretty ? QString::fromStdU16String(N.English) : QString::fromLatin1(N.Library);
}

// The table's entries Begin ... End - 1 that Of accepts, in table order.
void AddEntries(TLocalizedColorBox::TColourList &Items, bool Pretty, std::size_t Begin, std::size_t End,
                bool (*Of)(std::uint32_t)) {
  for (std::size_t i = Begin; i < End; ++i)
    if (Of(kNames[i].Colour)) Items.emplace_back(EnglishName(kNames[i], Pretty), kNames[i].Colour);
}

bool IsAny(std::uint32_t) { return true; }
// Keeps kNone and kDefault out of the system colours although their rows lie among them: masked
// with kSys they give 0x1F000000 and 0x20000000, not 0xFF000000.
bool IsSystem(std::uint32_t C) { return (C & kSys) == kSys; }

// The first 16 entries are the standard colours, the next four the extended ones.
constexpr std::size_t kStandardEnd = 16;
// These bounds are positions in kNames, so a row added among the first 20 must move them too, or a
// colour changes its group.
constexpr std::size_t kExtendedEnd = 20;
constexpr std::size_t kTableEnd = std::size(kNames);

}  // namespace

QString LocalizedColourName(std::uint32_t Colour) {
  const TColourName *n = Find(Colour);
  return n ? QString::fromStdU16String(GetLngStringDef(n->Message, n->English)) : QString();
}

QString LocalizedCustomColourText() { return QString::fromStdU16String(GetLngString(kCustomMessage)); }

TLocalizedColorBox::TLocalizedColorBox(QWidget *Parent) : QComboBox(Parent) {}

// Must run once only. A second call would take the box's own handler for the form's, and
// LocalizedGetColors would then call itself without end.
void TLocalizedColorBox::Loaded() {
  fOriginalOnGetColors = std::move(OnGetColors);
  fOriginalStyle = Style;
  OnGetColors = [this](TLocalizedColorBox *, TColourList &Items) { LocalizedGetColors(Items); };
  // Pretty names are switched off so that the list starts from library names; cbCustomColors is
  // forced on because PopulateList calls the handler only with that flag.
  Style = (fOriginalStyle & ~std::uint32_t{cbPrettyNames}) | cbCustomColors;
  PopulateList();
}

void TLocalizedColorBox::PopulateList() {
  const bool pretty = Style & cbPrettyNames;
  TColourList items;
  // Has to stay the first item, since LocalizedGetColors renames item 0 when the design asked for
  // this entry.
  if (Style & cbCustomColor) items.emplace_back(QStringLiteral("Custom..."), 0x00000000);
  if (Style & cbStandardColors) AddEntries(items, pretty, 0, kStandardEnd, IsAny);
  if (Style & cbExtendedColors) AddEntries(items, pretty, kStandardEnd, kExtendedEnd, IsAny);
  if (Style & cbSystemColors) AddEntries(items, pretty, kExtendedEnd, kTableEnd, IsSystem);
  // Find is used without a null check here and below, so the rows of kNone and kDefault must stay
  // in the table.
  if (Style & cbIncludeNone) items.emplace_back(EnglishName(*Find(kNone), pretty), kNone);
  if (Style & cbIncludeDefault) items.emplace_back(EnglishName(*Find(kDefault), pretty), kDefault);
  if ((Style & cbCustomColors) && OnGetColors) OnGetColors(this, items);

  // Clearing the box and adding the first item both change the current index; listeners should not
  // take that for a choice by the user.
  const QSignalBlocker block(this);
  clear();
  for (const auto &[name, colour] : items) {
    addItem(name, QVariant::fromValue<uint>(colour));
    // None, default and the system colours lie above 0x00FFFFFF and hold no red, green and blue
    // parts to draw, so they get no swatch.
    if (colour <= 0x00FFFFFF) setItemData(count() - 1, QColourOf(colour), Qt::DecorationRole);
  }
}

// An item without data, or an index outside the list, answers 0, which is also the value of black.
std::uint32_t TLocalizedColorBox::ItemColour(int Index) const { return itemData(Index).toUInt(); }

// Reads fOriginalStyle, not Style, because Loaded has changed the pretty and custom flags there.
void TLocalizedColorBox::LocalizedGetColors(TColourList &Items) {
  std::size_t start = 0;
  if ((fOriginalStyle & cbCustomColor) && !Items.empty()) {
    Items[0].first = LocalizedCustomColourText();
    // The custom entry carries the value 0, so the loop below would rename it to the name of black
    // if it were not passed over.
    start = 1;
  }
  if (fOriginalStyle & cbPrettyNames)
    for (std::size_t i = start; i < Items.size(); ++i) {
      const QString name = LocalizedColourName(Items[i].second);
      if (!name.isEmpty()) Items[i].first = name;
    }
  // Comes last, so the form sees localised names and the items it adds keep the names it gave
  // them.
  if ((fOriginalStyle & cbCustomColors) && fOriginalOnGetColors) fOriginalOnGetColors(this, Items);
}
