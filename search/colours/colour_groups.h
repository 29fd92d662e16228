#pragma once
// Colour groups: named looks of message-list entries (text, background and
// summary-info colours per list-item state, read and unread font styles, an
// own font and size, and the fonts of the single-column rows). Messages,
// folders, tags and filters refer to a group by its id, the hash of its
// handle. The current groups form one ordered list whose first item is the
// default group (handle "<>"); it is kept with the message list's base font in
// the colour groups file of the working directory. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/canvas.h"

// The list-item states, in the order the message list numbers them (unread
// is bit 0; selected with focus adds 2, selected without focus 4).
enum TCGColorID : int { cgiNormal, cgiUnread, cgiSelected, cgiSelUnread, cgiNASelected, cgiNASelUnread };
constexpr int kColorGroupStates = 6;

// The colour value that means "the state's default" (also written as FFFFFFFF
// in the file) and the value that means "no colour".
constexpr TColor kCGDefaultColor = 0x20000000u;
constexpr TColor kCGNoColor = 0x1FFFFFFFu;

// The id of a handle: the CRC-32 of the upper-cased handle in UTF-8, and the
// id files of older versions stored (the handle upper-cased in the ANSI code
// page). Every colour-group id of the program comes from these two.
std::uint32_t ColorGroupID(const std::u16string &Handle);
std::uint32_t ColorGroupAnsiID(const std::u16string &Handle);

// One row of the single-column layout: address info, subject or summary.
struct TSingleColFontData {
  bool ChangeFont = false;
  std::u16string FontName;
  std::uint8_t Style = 0;      // style bits the row sets
  std::uint8_t StyleMask = 0;  // the bits the row decides
  bool ChangeSize = false;
  std::int32_t SizePercent = 100;
  // The row's built font; empty while not measured or when it is the list's.
  std::optional<TCanvasFont> Font;
};

class TColorGroup {
public:
  TColorGroup();

  // Default name, handle "<>", size 100, every colour the default marker,
  // bold unread styles, rows cleared.
  void Clear();
  // Copies everything but the built fonts; then ResetData.
  void Assign(const TColorGroup &Other);
  // Drops the cached heights and the rows' built fonts (after any change of
  // fonts or sizes, and when the list's font changes).
  void ResetData();

  // The name, or "<Generic Group>" when it has none.
  std::u16string Name() const;
  const std::u16string &RawName() const { return fName; }
  void SetName(const std::u16string &V) { fName = V; }
  // The handle, or "<Default>" for the default group's "<>".
  std::u16string Handle() const;
  const std::u16string &RawHandle() const { return fHandle; }
  // Stores the handle and both ids.
  void SetHandle(const std::u16string &V);
  std::uint32_t ID() const { return fCRC; }
  std::uint32_t AnsiID() const { return fAnsiCRC; }

  // The stored colour of a state, or the state's default.
  TColor GetColor(TCGColorID S) const;
  TColor GetBkColor(TCGColorID S) const;
  TColor GetSCIColor(TCGColorID S) const;
  TColor GetDefColor(TCGColorID S) const;
  TColor GetDefBkColor(TCGColorID S) const;
  TColor GetDefSCIColor(TCGColorID S) const;
  // The stored values, the default marker included.
  TColor StoredColor(TCGColorID S) const { return fColors[S].Text; }
  TColor StoredBkColor(TCGColorID S) const { return fColors[S].Back; }
  TColor StoredSCIColor(TCGColorID S) const { return fColors[S].SCI; }
  void SetColor(TCGColorID S, TColor C) { fColors[S].Text = C; }
  void SetBkColor(TCGColorID S, TColor C) { fColors[S].Back = C; }
  void SetSCIColor(TCGColorID S, TColor C) { fColors[S].SCI = C; }
  // The read style for the normal and both selected states, the unread style
  // for the others.
  std::uint8_t GetStyle(TCGColorID S) const;
  void SetStyle(TCGColorID S, std::uint8_t Style);

  bool ChangeFont() const { return fChangeFont; }
  void SetChangeFont(bool V) { fChangeFont = V; }
  bool ChangeFontSize() const { return fChangeFontSize; }
  void SetChangeFontSize(bool V) { fChangeFontSize = V; }
  std::int32_t FontSize() const { return fFontSize; }
  void SetFontSize(std::int32_t V) { fFontSize = V; }
  const std::u16string &FontName() const { return fFontName; }
  void SetFontName(const std::u16string &V) { fFontName = V; }
  std::uint32_t SummaryRows() const { return fSummaryRows; }
  // Clamped to 1..200; a change drops the cached summary height.
  void SetSummaryRows(std::int64_t V);
  TSingleColFontData &Row(int R) { return fSingleFonts[R]; }
  const TSingleColFontData &Row(int R) const { return fSingleFonts[R]; }

  // The group's own font over the list's (the list's when it changes nothing).
  TCanvasFont GroupFont(const TCanvasFont &ListFont) const;
  // Height of font 0..4 (2, 3, 4: the address-info, subject and summary
  // rows; 0 and 1 the group's own font), measured once and cached.
  int GetFontHeight(int Index, const TCanvasFont &ListFont, TTextMeasurer &Measurer);
  // The single-column entry's height: rows, summary lines and gaps, at least 32.
  int GetSummaryHeight(const TCanvasFont &ListFont, TTextMeasurer &Measurer);
  // The built font of a row (measured first), or nullptr for the list's.
  const TCanvasFont *GetSCFont(int R) const;
  // Style as the list would draw it with the row's mask bits decided by the row.
  std::uint32_t GetSCFontStyle(int R, std::uint32_t Style) const;

private:
  struct TStateColors {
    TColor Text = kCGDefaultColor, Back = kCGDefaultColor, SCI = kCGDefaultColor;
    std::uint8_t Style = 0;
  };
  std::u16string fName;
  std::uint32_t fCRC = 0, fAnsiCRC = 0;
  bool fChangeFont = false, fChangeFontSize = false;
  std::int32_t fFontSize = 100;
  std::u16string fFontName;
  std::uint32_t fSummaryRows = 2;
  std::u16string fHandle;
  std::array<TStateColors, kColorGroupStates> fColors;
  std::array<TSingleColFontData, 3> fSingleFonts;
  std::array<int, 6> fHeights{};
};

// An ordered list of groups with their ids. Owns its groups.
class TColorGroupList {
public:
  int Count() const { return static_cast<int>(fItems.size()); }
  TColorGroup *GetItem(int Index) const;
  std::u16string GetName(int Index) const;
  std::uint32_t GetID(int Index) const;
  std::u16string GetNameByID(std::uint32_t ID, const std::u16string &Default) const;
  // The first group whose id or ANSI id is ID, else nullptr.
  TColorGroup *FindItem(std::uint32_t ID) const;
  int ItemIndex(std::uint32_t ID) const;
  int IndexOf(const TColorGroup *G) const;
  // Appends (the index of the new item) or inserts at Index clamped to 0..count (the new count).
  int Add(std::unique_ptr<TColorGroup> G);
  int Insert(int Index, std::unique_ptr<TColorGroup> G);
  // Removes the item; the group is handed back (nullptr outside the range).
  std::unique_ptr<TColorGroup> Delete(int Index);
  void Clear() { fItems.clear(); }
  void ResetData();
  // 0 when equal; -1 when ID1 comes first from index 0, 1 when ID2 does, 0 when neither is listed.
  int CompareCRCIndex(std::uint32_t ID1, std::uint32_t ID2) const;

private:
  struct TItem {
    std::uint32_t ID = 0, AnsiID = 0;
    std::unique_ptr<TColorGroup> Group;
  };
  std::vector<TItem> fItems;
};

// ---- The current groups ----

// The current list (InitColorGroups makes it with the default group alone).
TColorGroupList &CurrentColorGroups();
TColorGroup &DefaultColorGroup();
// The group of the id (either id), else the default group.
TColorGroup &FindColorGroupOrDefault(std::uint32_t ID);
// The group's index, 0 (the default group's) when absent.
int ColorGroupIndexOf(std::uint32_t ID);
// The id at an index, 0 outside the range.
std::uint32_t ColorGroupIDAt(int Index);
// 0 when equal; -1 when ID1 is 0; 1 when ID2 is 0; else the list order.
int CompareColorGroupIDs(std::uint32_t ID1, std::uint32_t ID2);
// Sorts items First..Last by name without case (the default group stays first when First is 1).
void SortColorGroupItems(std::vector<TColorGroup *> &Items, int First, int Last);
// A number bumped by every load, save and finalisation: users of the
// groups' derived data rebuild it when it moved.
std::uint32_t ColorGroupsGeneration();

// Creates the default group and a list holding it when there is none.
void InitColorGroups();
// Loads the working directory's file (empty FileName) or merges the groups
// of another file (a restored backup) whose ids are new. A failure leaves the
// current groups as they were.
void LoadColorGroups(const std::u16string &FileName = {});
// Writes the groups and the base font to the working directory's file.
void SaveColorGroups();
// Frees every group and forgets the base font name.
void FinalizeColorGroups();
// Puts the list in place of the current groups (the preferences' OK); the
// first item must be the default group; then saves.
void ReplaceColorGroups(std::vector<std::unique_ptr<TColorGroup>> Groups);

// The message list's base font: name (empty reads "MS Sans Serif"), size in
// points and character set.
std::u16string GetMsgListFontName();
// The name as stored: empty while the list has no font of its own.
std::u16string GetMsgListOwnFontName();
int GetMsgListFontSize();
int GetMsgListFontCharset();
void SetMsgListFontName(const std::u16string &V);
void SetMsgListFontSize(int V);
void SetMsgListFontCharset(int V);
// The touch-screen rule: a ready touch digitizer makes the base size 10.
void ApplyTouchScreenFontSize();
