/*
 * Turns the stored preference bits and the viewer settings into editor options, colours and fonts.
 * The four option bytes are packed into one 32-bit set, from which the two setup functions read
 * single bits. For fonts, a style index goes through a table to a settings item; the provider
 * builds the font on first use and keeps it until ResetStyles, while its styles hold only a
 * reference to the provider and ask again each time. A change of settings therefore shows in the
 * fonts only after ReapplyEditorSettings, which resets the providers first and then the editors.
 */
#include "texteditor/editor_options.h"

#include <map>

#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/pref_viewer_pages.h"
#include "config/workplace_settings.h"
#include "foundation/text_utils.h"
#include "templates/editor_word_classes.h"
#include "texteditor/editor_control.h"

namespace {

// The settings item of each style index, and how the style differs from it.
enum TAdjust { adNone, adSizeOf8, adSizeOf2, adLinkLook, adHeaderName };
struct TStyleItem {
  int Item;
  TAdjust Adjust;
};
// The position in the table is the style index, so the order must not change. Style 10, for
// example, has the face and size of item 2 with the colour and style of the links, and style 4 has
// item 3 with the size of item 2.
constexpr TStyleItem kStyleItems[kViewerFontCount] = {
    {0, adNone}, {8, adNone},      {2, adNone},       {9, adSizeOf8},  {3, adSizeOf2},    {0, adLinkLook},
    {7, adNone}, {5, adHeaderName}, {5, adNone},      {8, adLinkLook}, {2, adLinkLook},   {7, adLinkLook},
};
constexpr int kItemLinks = 4, kItemBackground = 1, kItemSearchText = 10, kItemSearchBk = 11;

// An empty name or a size of zero or less falls back to the default font; colour and style are
// taken as they are.
TCanvasFont FontOf(const TFontDesc &D) {
  TCanvasFont f = DefaultStyleFont();
  if (!D.Name.empty()) f.Name = D.Name;
  if (D.Size > 0) f.Size = D.Size;
  f.Color = D.Color;
  f.Style = D.Style;
  return f;
}

// The map is made on first use. It owns the providers, and references to them are handed out, so
// an entry may be removed only when nobody uses its provider any more.
std::map<std::uint32_t, std::unique_ptr<TWMEPellamProfileStyleProvider>> &ProfileProviders() {
  static std::map<std::uint32_t, std::unique_ptr<TWMEPellamProfileStyleProvider>> providers;
  return providers;
}

}  // namespace

std::uint32_t EditorPreferenceSet() {
  const auto &o = EditorSettings().Options;
  // Byte 0 holds bits 0 to 7, so bit 13 is mask 0x20 in byte 1. The casts come before the shifts
  // to keep the top byte out of the sign bit of an int.
  return static_cast<std::uint32_t>(o[0]) | static_cast<std::uint32_t>(o[1]) << 8 |
         static_cast<std::uint32_t>(o[2]) << 16 | static_cast<std::uint32_t>(o[3]) << 24;
}

void SetupEditorOptions(TDizezAdW &Editor) {
  // The wrap width is one value for all editors, so this reaches beyond Editor. A width of zero or
  // less leaves the present one alone.
  if (WorkplaceSettings().QuoteWrapWidth > 0) EditorWrapWidth() = WorkplaceSettings().QuoteWrapWidth;
  const std::uint32_t set = EditorPreferenceSet();
  auto bit = [&](int B) { return (set >> B & 1u) != 0; };
  const bool strict = bit(epbStrictLineEnds);
  Editor.SetOption(meoAutoIndent, bit(0));
  Editor.SetOption(meoBackSpaceUnindent, bit(1));
  Editor.SetOption(meoSmartTab, bit(2));
  Editor.SetOption(meoAutoWrap, bit(4));
  Editor.SetOption(meoFormatJustify, bit(5));
  Editor.SetOption(meoPersistentBlocks, bit(7));
  Editor.SetOption(meoOverwriteBlocks, bit(8));
  Editor.SetOption(meoDosCaret, bit(9));
  // Strict line ends imply this option, whatever its own bit says.
  Editor.SetOption(meoPreserveLineEnds, strict || bit(10));
  Editor.SetOption(meoBlockInsCaret, bit(11));
  Editor.SetOption(meoAutoFormat, bit(22));
  Editor.SetOption(meoTraceQuotes, true);
  Editor.Caret().SetIgnoreEOL(!strict);
  Editor.Caret().IgnoreEOF = !strict;
}

// Options that are not named here, such as auto-wrap, keep the value they had.
void SetupViewerOptions(TDizezAdW &Editor) {
  const std::uint32_t set = EditorPreferenceSet();
  auto bit = [&](int B) { return (set >> B & 1u) != 0; };
  Editor.SetOption(meoBlockInsCaret, bit(11));
  Editor.SetOption(meoDosCaret, bit(9));
  Editor.SetOption(meoMultipleSelections, true);
  Editor.SetOption(meoWantTab, false);
  Editor.SetOption(meoPersistentBlocks, bit(7));
  Editor.Caret().SetIgnoreEOL(!bit(epbStrictLineEnds));
  // Fixed for a viewer, where an editor follows the strict line ends bit.
  Editor.Caret().IgnoreEOF = false;
}

void ReapplyEditorSettings() {
  // The providers drop their fonts before any editor is restyled; the other way round an editor
  // could pick up an old cached font.
  PellamStyleProvider().ResetStyles();
  for (auto &[id, p] : ProfileProviders()) p->ResetStyles();
  for (TDizezAdW *e : TDizezAdW::AllEditors()) {
    e->Driver().ResetStyles();
    if (e->ReadOnly())
      SetupViewerOptions(*e);
    else
      SetupEditorOptions(*e);
    // An editor without a window still gets its options, but there is nothing to paint.
    if (e->HasWindow()) e->FullRepaint();
  }
}

// ------------------------------------------------------------------ styles

TStdStyleRec PellamStyleRecord(const TMsgViewerSettings &Settings, int ID) {
  if (ID < 0 || ID >= kViewerFontCount) ID = 0;
  const TStyleItem &s = kStyleItems[ID];
  // A copy, so the adjustments below do not reach the caller's settings.
  TFontDesc d = Settings.Fonts[s.Item];
  switch (s.Adjust) {
    case adSizeOf8: d.Size = Settings.Fonts[8].Size; break;
    case adSizeOf2: d.Size = Settings.Fonts[2].Size; break;
    case adLinkLook:
      // The link's style is added and its colour replaces the item's: a bold text item with
      // underlined links gives a bold, underlined link.
      d.Style |= Settings.Fonts[kItemLinks].Style;
      d.Color = Settings.Fonts[kItemLinks].Color;
      break;
    // Toggled and not set, so the names stand out from the header text in either case: bold beside
    // plain text, plain beside bold.
    case adHeaderName: d.Style ^= cfsBold; break;
    case adNone: break;
  }
  TStdStyleRec r;
  r.FontName = d.Name.empty() ? DefaultStyleFont().Name : d.Name;
  r.FontSize = d.Size > 0 ? d.Size : DefaultStyleFont().Size;
  r.Color = d.Color;
  r.Style = d.Style;
  // No background per style; the common one comes from ForceBkColor.
  r.BkColor = clNone;
  return r;
}

TCanvasFont &TWMEPellamStyleProvider::GetFont() {
  if (!fFont) fFont = std::make_unique<TCanvasFont>(FontOf(GetViewSettings().Fonts[0]));
  return *fFont;
}

TStdStyleRec TWMEPellamStyleProvider::GetStyle(int ID) { return PellamStyleRecord(GetViewSettings(), ID); }

// The reference is good until the next ResetStyles or FinalizeOwnerUnit, so callers should ask
// again and not keep it. GetStyle reads through the virtual GetViewSettings, which gives a profile
// provider the fonts of its profile.
const TCanvasFont &TWMEPellamStyleProvider::StyleFont(int ID) {
  if (ID < 0 || ID >= kViewerFontCount) ID = 0;
  if (!fFonts[ID]) {
    const TStdStyleRec r = GetStyle(ID);
    fFonts[ID] = std::make_unique<TCanvasFont>(TCanvasFont{r.FontName, r.FontSize, r.Style, r.Color});
  }
  return *fFonts[ID];
}

void TWMEPellamStyleProvider::FinalizeOwnerUnit() {
  fFont.reset();
  for (auto &f : fFonts) f.reset();
  // Only the global provider clears the map. A profile provider doing so would destroy itself in
  // the middle of its own method.
  if (this == &PellamStyleProvider()) ProfileProviders().clear();
}

TColor TWMEPellamStyleProvider::ForceBkColor() { return GetViewSettings().Fonts[kItemBackground].Color; }

std::unique_ptr<TStdTextStyle> TWMEPellamStyleProvider::CreateStyle(TTextStyleHost &, int ID) {
  // The style keeps a reference to this provider, which must outlive it.
  return std::make_unique<TWMEPellamViewStyle>(*this, ID < 0 || ID >= kViewerFontCount ? 0 : ID);
}

TColor TWMEPellamViewStyle::SearchSelColor() { return fProvider.GetViewSettings().Fonts[kItemSearchBk].Color; }
TColor TWMEPellamViewStyle::SearchSelTextColor() {
  return fProvider.GetViewSettings().Fonts[kItemSearchText].Color;
}

TMsgViewerSettings TWMEPellamStyleProvider::GetViewSettings() { return GlobalViewerSettings(); }

void TWMEPellamStyleProvider::ResetStyles() {
  // The fonts go before Notify, so a listener that asks for one at once gets a new one.
  fFont.reset();
  for (auto &f : fFonts) f.reset();
  Notify(this);
}

TWMEPellamProfileStyleProvider::TWMEPellamProfileStyleProvider(std::uint32_t ProfileID) : fProfileID(ProfileID) {
  // Fills ViewSet before anybody can read it. Inside a constructor the call goes to this class's
  // version.
  ResetStyles();
}

void TWMEPellamProfileStyleProvider::ResetStyles() {
  TMsgViewerProfile *p = GetConfigDB() ? GetConfigDB()->GetViewerProfileByDword(fProfileID) : nullptr;
  // ViewSet must be renewed before the inherited reset notifies the listeners, or they would build
  // fonts from the old settings.
  ViewSet = p ? p->ViewSettings() : GlobalViewerSettings();
  TWMEPellamStyleProvider::ResetStyles();
}

TWMEPellamStyleProvider &PellamStyleProvider() {
  static TWMEPellamStyleProvider provider;
  return provider;
}

TWMEPellamStyleProvider &GetProfileStyleProvider(std::uint32_t ProfileID) {
  auto &providers = ProfileProviders();
  // A provider already made is returned without a look at the database; if its profile has gone,
  // its next reset gives it the global settings.
  if (auto it = providers.find(ProfileID); it != providers.end()) return *it->second;
  // Only known profiles get an entry, so unknown numbers do not fill the map.
  if (GetConfigDB() && GetConfigDB()->GetViewerProfileByDword(ProfileID)) {
    auto &p = providers[ProfileID];
    p = std::make_unique<TWMEPellamProfileStyleProvider>(ProfileID);
    return *p;
  }
  return PellamStyleProvider();
}

// ------------------------------------------------------------------ profile names

std::u16string NewProfileName(const std::vector<std::u16string> &Existing) {
  // Ends after at most one try more than there are names, since each failed number needs a name
  // that holds it.
  for (int n = 1;; ++n) {
    std::u16string name = u"Profile #";
    for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
    bool taken = false;
    for (const auto &e : Existing) taken = taken || CompareTextW(e, name) == 0;
    if (!taken) return name;
  }
}

int CheckProfileName(const std::u16string &Name, const std::vector<std::u16string> &Others) {
  // Blanks at the ends do not make a name different, so both sides are trimmed before they are
  // compared.
  const std::u16string name = TrimW(Name);
  if (name.empty()) return 2957;
  for (const auto &o : Others)
    if (CompareTextW(TrimW(o), name) == 0) return 2958;
  return 0;
}

// ------------------------------------------------------------------ start-up

namespace {

// The viewers take the provider of the viewer settings, and the word
// classes of the templates read the editors' tab width and sentence spacing.
struct TEditorOptionsWiring {
  // Runs during static initialisation and only stores functions; the provider, the editors and the
  // preferences are looked up later, when the functions are called.
  TEditorOptionsWiring() {
    TextStyleServices().ViewerProvider = [] { return static_cast<TStdStyleProvider *>(&PellamStyleProvider()); };
    EditorWordServices().TabWidth = [] {
      const auto &editors = TDizezAdW::AllEditors();
      // The answer is one width for all, taken from the last editor in the list, or 8 when none is
      // open.
      return editors.empty() ? 8 : editors.back()->CharsPerTab;
    };
    EditorWordServices().DoubleSpaceBetweenSentences = [] { return EditorPreference(epbDoubleSpace); };
  }
};
TEditorOptionsWiring gEditorOptionsWiring;

}  // namespace
