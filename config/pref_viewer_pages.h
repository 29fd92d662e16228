#pragma once
// The rules behind the Viewer/Editor pages of the preferences dialog, without
// their windows: the editor's option bits, the twelve viewer items and which
// controls each may use, the working copy of the viewer/editor profiles with
// the settings shown, the header-pane colours and the viewer preview text.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_db_items.h"
#include "foundation/data_container.h"

class TConfigDB;

// ---- Editor preferences ----

struct TEditorOptionBox {
  const char *Control;
  int Bit;
  bool Inverted;  // checked when the bit is clear
};
// The check boxes that stand for a bit of the editor's option set.
const std::vector<TEditorOptionBox> &EditorOptionBoxes();
bool EditorOptionChecked(const std::array<std::uint8_t, 4> &Options, const TEditorOptionBox &Box);
// Sets or clears the box's bit; the other bits stay.
void SetEditorOptionChecked(std::array<std::uint8_t, 4> &Options, const TEditorOptionBox &Box, bool Checked);

// ---- viewer items ----

// System colours are 0xFF000000 + the colour index.
constexpr std::uint32_t kClWindowText = 0xFF000008;
constexpr std::uint32_t kClWindow = 0xFF000005;
constexpr std::uint32_t kViewerBlue = 0xFF0000;  // BGR

struct TViewerItemRule {
  const char16_t *Caption;
  bool Colour, Style, Face, Size;
  std::uint32_t DefaultColour;
  bool FixedPitchOnly;
};
inline constexpr int kViewerItemCount = 12;
// The rule of item 0 ... 11.
const TViewerItemRule &ViewerItemRule(int Item);

// What the item controls show for an item; all off and empty for an item
// outside 0 ... 11.
struct TViewerItemControls {
  bool ColourEnabled = false, StyleEnabled = false, FaceEnabled = false, SizeEnabled = false;
  bool ShowsDefault = false;  // the colour box shows "default"
  std::uint32_t Colour = 0;
  std::u16string Face;  // empty: no selection
  int Size = -1;        // -1: nothing shown
  bool Bold = false, Italic = false, Underline = false;
};
TViewerItemControls ViewerItemControlsOf(const TMsgViewerSettings &Settings, int Item);

// A font family of the system, and an entry of the profile page's font list.
struct TPrefFontFamily {
  std::u16string FullName, FaceName;
  bool FixedPitch = false;
};
struct TPrefFontEntry {
  std::u16string Name;
  bool FixedPitch = false;
  bool operator==(const TPrefFontEntry &) const = default;
};
// The font list of the Profile Layout page: sorted, without repeats; a family
// whose full name is longer than its face name (of more than one character)
// is listed by its face name.
std::vector<TPrefFontEntry> ProfileFontList(const std::vector<TPrefFontFamily> &Families);
// The names an item's font box offers: every entry, or only the fixed-pitch ones.
std::vector<std::u16string> ProfileFontNames(const std::vector<TPrefFontEntry> &List, bool FixedPitchOnly);

// The program's default viewer settings (the generic profile), kept in the
// "Message Preview" keys of the workplace settings; an item never stored
// has its built-in font and colour.
TMsgViewerSettings BuiltInViewerSettings();
TMsgViewerSettings GlobalViewerSettings();
void SetGlobalViewerSettings(const TMsgViewerSettings &Settings);

// The item a click in the viewer preview chooses, by the element's class.
int ViewerItemOfClass(const std::u16string &Class);

// The character set the preview declares: "Windows-" and the ANSI code page
// when it is 1250 to 1258, else "Windows-1251".
std::u16string PreviewCharsetName(int AnsiCodePage);
// The sample message of the viewer preview, with the two MIME lines put
// before the first empty line.
std::vector<std::u16string> ViewerPreviewLines(int AnsiCodePage);

// A piece of a preview line drawn in one item's style, with the class the
// rendered element carries (empty: regular text).
struct TPreviewRun {
  std::u16string Text, Class;
  bool operator==(const TPreviewRun &) const = default;
};
using TPreviewLine = std::vector<TPreviewRun>;
// The viewer preview's lines in runs: header fields "RFCHeader", quotation
// prefixes "ODD"/"EVEN" and their texts "QODD"/"QEVEN" by the level, web
// addresses "HR", the signature from its separator on "ADDR".
std::vector<TPreviewLine> ViewerPreviewRuns(const std::vector<std::u16string> &Lines);

// ---- Source Viewer ----

// The items of the source viewer page: 0 the font, 1 ... 10 colours 1 ... 10,
// 11 the background (colour 0).
inline constexpr int kSourceItemCount = 12;
const char16_t *SourceItemCaption(int Item);
// The colour an item edits, -1 for the font item.
inline int SourceItemColour(int Item) { return Item <= 0 || Item >= kSourceItemCount ? -1 : Item == 11 ? 0 : Item; }
// The item a click in the source preview chooses, by the element's class.
int SourceItemOfClass(const std::u16string &Class);
// The source preview's sample raw message in runs, each with the class of
// the source element it stands for ("SrcHeader", "SrcHeaderText",
// "SrcMimeHeader", "SrcBoundaryOdd", "SrcLink", "SrcMsgIDLink", ...).
std::vector<TPreviewLine> SourcePreviewRuns();
// The colour slot (index into the source colours) of a source class; -1 for none.
int SourceColourOfClass(const std::u16string &Class);

// ---- profiles ----

// The profile list of the dialog: clones of the stored profiles, the
// settings shown, and what OK writes.
class TViewProfilesEdit {
public:
  TViewProfilesEdit();
  ~TViewProfilesEdit();

  // Clones every profile of the store; the generic profile is current.
  void Load(TConfigDB &Db);
  bool Loaded() const { return fLoaded; }
  int Count() const { return static_cast<int>(fVPs.size()); }
  TMsgViewerProfile *Profile(int Index) const { return fVPs[static_cast<std::size_t>(Index)].get(); }
  int Current() const { return fCurrent; }  // -1: the generic profile

  // The settings shown; EditItem changes one item of them.
  const TMsgViewerSettings &ViewSet() const { return fViewSet; }
  void EditItem(int Item, const TFontDesc &Desc);
  bool ViewSetChange() const { return fViewSetChange; }

  // Saves the shown settings when edited, then shows the chosen profile's.
  void ChooseProfile(int Index);
  // Appends a new profile with the default settings (Add) or, with
  // FromShown, the settings shown, becoming current (New...).
  int Add(std::unique_ptr<TMsgViewerProfile> Profile, bool FromShown);
  // The profile was edited in the profile editor.
  void MarkChanged(int Index);
  // Drops a profile; the current one leaves its edits and the generic profile becomes current.
  void Delete(int Index);
  // Saves the shown settings, writes the added and changed profiles,
  // removes the deleted ones and copies the default settings to the
  // program's. True when a profile was written or removed.
  bool Store(TConfigDB *Db);

private:
  void SaveShown();
  bool Contains(const std::vector<TMsgViewerProfile *> &L, TMsgViewerProfile *P) const;

  bool fLoaded = false;
  std::vector<std::unique_ptr<TMsgViewerProfile>> fVPs;
  std::vector<TMsgViewerProfile *> fAddedVP, fChangedVP;
  std::vector<std::unique_ptr<TMsgViewerProfile>> fDeletedVP;
  int fCurrent = -1;
  TMsgViewerSettings fViewSet, fDefViewSet;
  bool fViewSetChange = false, fDefViewSetChange = false;
};

// ---- header pane colours ----

// The dialog's copy of the header-pane colours, written back on OK.
class THeaderColorsEdit {
public:
  void Load();
  std::uint32_t Colour(bool Editor, int Item);
  void SetColour(bool Editor, int Item, std::uint32_t Colour);
  void Store();

private:
  TDataContainer fWork;
  bool fLoaded = false;
};
// The default colour of a header-pane colour item.
std::uint32_t HeaderPaneDefaultColour(int Item);

// ---- Header Layout: the sample header pane ----

// One line of the sample header pane: the field, its label and a sample value.
struct TPrefHeaderSampleLine {
  std::string Field;
  std::u16string Label, Value;
  bool Addresses = false;  // the value is addresses, drawn as hot links
};
// A sample address: "First Family <first@family.domain>", the address part
// lower-cased.
std::u16string SampleHeaderAddress(const std::u16string &First, const std::u16string &Family,
                                   const std::u16string &Domain);
// The seven sample lines: To (1 to 5 addresses), From, Reply-to, CC and BCC
// (1 to 5), Subject and Comments (a sample text). A label is the display name
// of the field's definition in the configuration database, else the field's
// name. Random draws numbers below its argument.
std::vector<TPrefHeaderSampleLine> HeaderSampleLines(TConfigDB *Db, const std::function<int(int)> &Random);

