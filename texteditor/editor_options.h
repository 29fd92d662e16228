#pragma once
// What the editor preferences and the viewer settings make of an editor: its
// options from the preference set, the style providers over the viewer
// settings (the global ones, or a named profile's), the refresh of every open
// editor after the preferences change, and the rules of the profile dialog.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config_db_items.h"
#include "texteditor/text_styles.h"

class TDizezAdW;

// The editor preference set as a 32-bit value, bit 0 lowest.
std::uint32_t EditorPreferenceSet();
// Bits of the set that are not editor options.
enum : int { epbFindWithWord = 16, epbDoubleSpace = 24, epbStrictLineEnds = 13 };
inline bool EditorPreference(int Bit) { return (EditorPreferenceSet() >> Bit & 1u) != 0; }

// The preferences applied to an editable editor, and to a read-only viewer.
void SetupEditorOptions(TDizezAdW &Editor);
void SetupViewerOptions(TDizezAdW &Editor);
// Every open editor restyled and given its options again.
void ReapplyEditorSettings();

// The provider over the viewer settings: one font per style, shared by all
// editors that show the global settings.
class TWMEPellamStyleProvider : public TViewStyleProvider {
public:
  TCanvasFont &GetFont() override;
  TStdStyleRec GetStyle(int ID) override;
  void FinalizeOwnerUnit() override;
  TColor ForceBkColor() override;
  std::unique_ptr<TStdTextStyle> CreateStyle(TTextStyleHost &Processor, int ID) override;
  virtual TMsgViewerSettings GetViewSettings();
  // Drops the cached fonts; the styles read the settings anew.
  virtual void ResetStyles();
  // The font of a style index (0 ... 11; others answer 0), made once.
  const TCanvasFont &StyleFont(int ID);

private:
  std::unique_ptr<TCanvasFont> fFont;
  std::unique_ptr<TCanvasFont> fFonts[kViewerFontCount];
};

// A style of the viewer settings: its font is the provider's, shared by
// every editor on the provider; it paints no background of its own.
class TWMEPellamViewStyle : public TStdTextStyle {
public:
  TWMEPellamViewStyle(TWMEPellamStyleProvider &Provider, int Index) : fProvider(Provider), fIndex(Index) {}
  const TCanvasFont &Font() override { return fProvider.StyleFont(fIndex); }
  TColor BkColor() override { return clNone; }
  TColor TextColor() override { return Font().Color; }
  TFontStyles FontStyle() override { return Font().Style; }
  TColor SearchSelColor() override;
  TColor SearchSelTextColor() override;

private:
  TWMEPellamStyleProvider &fProvider;
  int fIndex;
};

// The provider over one stored profile's settings.
class TWMEPellamProfileStyleProvider : public TWMEPellamStyleProvider {
public:
  explicit TWMEPellamProfileStyleProvider(std::uint32_t ProfileID);
  TMsgViewerSettings GetViewSettings() override { return ViewSet; }
  // Reads the profile again (the global settings when it is gone).
  void ResetStyles() override;
  std::uint32_t ProfileID() const { return fProfileID; }
  TMsgViewerSettings ViewSet;

private:
  std::uint32_t fProfileID;
};

// The style record of a style index read from Settings.
TStdStyleRec PellamStyleRecord(const TMsgViewerSettings &Settings, int ID);
// The provider of the global settings, and the one of a profile (the global
// one for an unknown profile); both live until the process ends.
TWMEPellamStyleProvider &PellamStyleProvider();
TWMEPellamStyleProvider &GetProfileStyleProvider(std::uint32_t ProfileID);

// ---- the profile dialog's rules

// "Profile #N" with the smallest N from 1 that no name of Existing has.
std::u16string NewProfileName(const std::vector<std::u16string> &Existing);
// 0 when Name may be taken, else the message number that refuses it: 2957
// for an empty name, 2958 for one another profile has (without case).
int CheckProfileName(const std::u16string &Name, const std::vector<std::u16string> &Others);
