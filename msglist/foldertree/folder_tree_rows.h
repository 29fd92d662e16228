#pragma once
// The rows of the folder tree: one data object per node that knows the folder
// or account it shows, its texts and values for the columns, its accessible
// name, its icon (a base glyph of the "Folders" set and its overlays), its
// height and command flags, and writes its expanded state back into the
// object. TFldTreeColumns is the tree's column set: it names and aligns the
// columns and hands every cell question to the row.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/data_container.h"
#include "foundation/image_lists.h"
#include "widgets/treeview/xtv_columns.h"
#include "widgets/treeview/xtv_nodes.h"

class TMailFolder;
class TUser;

enum TFldItemDrawFlag : std::uint8_t {
  fdfImageDraw = 1 << 0,
  fdfPrepareCanvas = 1 << 1,
  fdfPostDraw = 1 << 2,
  fdfPreDraw = 1 << 3,
};
using TFldItemDrawFlags = std::uint8_t;

// Command flags of a row (GetPropertyFlags).
namespace fldprop {
constexpr std::uint16_t Imap = 0x001;
constexpr std::uint16_t Pop = 0x002;
constexpr std::uint16_t NotRoot = 0x004;
constexpr std::uint16_t AccountRow = 0x010;
constexpr std::uint16_t FolderRow = 0x020;
constexpr std::uint16_t HasUnread = 0x040;
constexpr std::uint16_t HasMessages = 0x080;
constexpr std::uint16_t NotRss = 0x100;
constexpr std::uint16_t Rss = 0x200;
}  // namespace fldprop

// What a row takes from the colour group of its folder or account: the
// font's name and size, and per state (0 plain, 1 emphasised, 2 selected
// with focus, 3 emphasised and selected with focus, 4 selected without
// focus, 5 emphasised and selected without focus) the font colour and style.
struct TFolderColorGroup {
  bool IsDefault = false;
  bool ChangesFont = false;
  std::u16string FontName;
  bool ChangesSize = false;
  int SizePercent = 100;
  TColor FontColor[6] = {clWindowText, clWindowText, clHighlightText, clHighlightText, clWindowText, clWindowText};
  std::uint32_t Style[6] = {0, cfsBold, 0, cfsBold, 0, cfsBold};
};
// The colour group of an id, or the default group; filled by the owner of the
// colour-group list at start-up (nullptr answers: no group).
std::function<const TFolderColorGroup *(std::uint32_t Id)> &FindFolderColorGroupOrDefault();

// The row height folder rows use until the columns report their font's.
int DefaultFolderRowHeight();
void SetDefaultFolderRowHeight(int H);

class TFolderTreeItem : public TDataContainer {
public:
  explicit TFolderTreeItem(TXTVNodes *ANodes) : fNodes(ANodes) {}
  const char *ClassName() const override { return "TFolderTreeItem"; }

  TXTVControl *TreeView() const { return fNodes ? fNodes->View() : nullptr; }

  virtual int GetHeight(TXTVControl *) { return DefaultFolderRowHeight(); }
  virtual TFldItemDrawFlags DrawFlags() { return 0; }
  virtual int GetImageWidth() { return 0; }
  virtual void PrepareCanvas(TCanvas &, TXTVDrawState) {}
  // Draws the icon at R's left edge and moves R's left edge past it.
  virtual void DrawImage(TCanvas &, TRect &, TXTVDrawState) {}
  virtual void PreDraw(TCanvas &, const TRect &, TXTVDrawState, TXTVControl *) {}
  virtual void PostDraw(TCanvas &, const TRect &, TXTVDrawState, TXTVControl *) {}
  virtual std::int32_t FocusingID() { return -1; }
  virtual void GrabState(bool) {}
  // The accessible name.
  virtual std::u16string GetName() { return {}; }
  virtual TObject *DataObject() = 0;
  virtual bool CanDropInto(TFolderTreeItem *, TFolderTreeItem *, bool) { return false; }
  virtual bool AcceptDrop(TFolderTreeItem *, bool) { return false; }
  virtual void ProcessDoubleClick() {}
  virtual TMailFolder *AssociatedFolder() { return nullptr; }
  virtual std::uint16_t GetPropertyFlags() { return 0; }
  virtual std::u16string ObjectPath() { return {}; }
  virtual void HandleCommand(std::uint32_t, std::int32_t) {}

protected:
  TXTVNodes *fNodes = nullptr;
};

class TFldTreeFolderItem : public TFolderTreeItem {
public:
  TFldTreeFolderItem(TXTVNodes *ANodes, TMailFolder *AFolder) : TFolderTreeItem(ANodes), F(AFolder) {}
  const char *ClassName() const override { return "TFldTreeFolderItem"; }

  TObject *DataObject() override;
  TMailFolder *AssociatedFolder() override { return F; }
  std::int32_t FocusingID() override { return 1; }
  bool AcceptDrop(TFolderTreeItem *, bool) override { return true; }
  bool CanDropInto(TFolderTreeItem *AParent, TFolderTreeItem *ATarget, bool DropIn) override;
  TFldItemDrawFlags DrawFlags() override { return fdfImageDraw | fdfPrepareCanvas; }
  int GetImageWidth() override;
  int GetHeight(TXTVControl *AView) override;
  void PrepareCanvas(TCanvas &Canvas, TXTVDrawState State) override;
  void DrawImage(TCanvas &Canvas, TRect &R, TXTVDrawState State) override;
  std::u16string GetWStr(std::int32_t Idx) override;
  std::int32_t GetInt(std::int32_t Idx) override;
  std::u16string GetName() override;
  void GrabState(bool IsExpanded) override;
  std::u16string ObjectPath() override;
  std::uint16_t GetPropertyFlags() override;

  TMailFolder *F;
};

// The main window's handler of account changes; an account row hands it to
// its account when the account has no change handler yet. Filled by the main
// window (empty: accounts keep theirs).
std::function<void(TUser *)> &AccountRowChangeHandler();

class TFldTreeUserItem : public TFolderTreeItem {
public:
  TFldTreeUserItem(TXTVNodes *ANodes, TUser *AUser);
  const char *ClassName() const override { return "TFldTreeUserItem"; }

  TObject *DataObject() override;
  std::int32_t FocusingID() override { return 0; }
  bool AcceptDrop(TFolderTreeItem *, bool) override { return true; }
  bool CanDropInto(TFolderTreeItem *AParent, TFolderTreeItem *ATarget, bool DropIn) override;
  TFldItemDrawFlags DrawFlags() override { return fdfImageDraw | fdfPrepareCanvas | fdfPostDraw; }
  int GetImageWidth() override;
  int GetHeight(TXTVControl *AView) override;
  void PrepareCanvas(TCanvas &Canvas, TXTVDrawState State) override;
  void DrawImage(TCanvas &Canvas, TRect &R, TXTVDrawState State) override;
  void PostDraw(TCanvas &Canvas, const TRect &R, TXTVDrawState State, TXTVControl *View) override;
  std::u16string GetWStr(std::int32_t Idx) override;
  std::u16string GetName() override;
  void GrabState(bool IsExpanded) override;
  std::u16string ObjectPath() override;
  std::uint16_t GetPropertyFlags() override;
  // Drops the cached name (the language changed).
  void LanguageChanged() { fCachedName.clear(); }

  TUser *U;

private:
  std::u16string fCachedName;
};

// The glyph names of a folder's icon: the base glyph first, then its overlays
// in drawing order.
std::vector<std::u16string> FolderIconGlyphs(TMailFolder *F, bool Selected);
// The glyph of an account's icon.
std::u16string AccountIconGlyph(TUser *U);
// The width of a folder glyph of the "Folders" set (16 without a glyph manager).
int GetFolderImageWidth();
// The "Folders" set of the program's glyph manager: its glyph size, image
// list and the index of every folder and account glyph name (-1 for a name
// the set lacks). Taken on first use, and again when the manager changes;
// without a manager the program's glyphs are loaded first.
struct TFolderGlyphIndexes {
  TGlyphManagerHook *Manager = nullptr;
  TBitmap32AbstractImageList *Images = nullptr;
  int Width = 0, Height = 0;
  std::map<std::u16string, int> Index;
  int IndexOf(const std::u16string &Name) const;
};
const TFolderGlyphIndexes &LoadFolderGlyphIndexes();
// The glyphs alone of a folder's icon (faded for a virtual folder) or an
// account's, centred at R's left edge; nothing for another object.
void DrawFolderIconGlyphs(TCanvas &Canvas, const TRect &R, TObject *Obj, bool Selected);
// The icon of a folder or an account (Container; nothing for another object)
// in a list cell of another window, drawn at R's left edge, whose left edge
// moves past it. With CheckValue above 0 a check box comes first, ticked
// when the container's text value CheckValue is not empty. The font becomes
// bold for a folder with unread messages of its own or in subfolders or an
// Outbox with unsent ones, and for an opened account with unread messages.
void DrawFolderIcon(TObject *Sender, TObject *Container, bool Selected, std::int32_t CheckValue, TCanvas &Canvas,
                    TRect &R);

class TFldTreeColumns : public TXTVColumns {
public:
  explicit TFldTreeColumns(TXTVControl *AView = nullptr) : TXTVColumns(AView) {}
  const char *ClassName() const override { return "TFldTreeColumns"; }

  std::u16string GetColumnName(std::int32_t AIndex) override;
  TXTVColumnFlags GetColumnFlags(std::int32_t Index) override;
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
  std::u16string GetItemName(std::int32_t ANode, TObject *AData) override;
  int GetImageWidth(std::int32_t ANode, TObject *AData) override;
  int GetItemHeight(TObject *AData) override;
  void DrawItemImage(std::int32_t ANode, TObject *AData, const TRect &R, TXTVDrawState State, const TRect &Clip,
                     TCanvas &Canvas) override;
  void SetupCanvas(std::int32_t ANode, TObject *AData, TXTVDrawState State, TCanvas &Canvas) override;
  void PostDrawItem(std::int32_t ANode, TObject *AData, const TRect &R, TXTVDrawState State, std::int32_t ACol,
                    std::int32_t AIndex, const TRect &Clip, TCanvas &Canvas) override;
  // Column 27: the message list's park mark (header, and the row's Boolean
  // value 27); column 28: a check box of the row's Boolean value 28.
  void DrawHeaderImage(std::int32_t AIndex, TCanvas &Canvas, const TRect &R, bool &DrawText, TXTVDrawState State,
                       TRect &TextRect) override;
  void DrawIndexImage(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
                      TCanvas &Canvas, std::int32_t Index) override;
  void MeasureColumnImage(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                          std::int32_t Item) override;
  void FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) override;
  // Every node's row takes the node's expanded state.
  void GrabTreeState();
};

// Sorts rows by column ids (a negative id sorts that column descending).
int CompareFolderItems(TFolderTreeItem *A, TFolderTreeItem *B, const TXTIntegerArray &Keys);
void SortFolderItems(std::vector<TFolderTreeItem *> &List, const TXTIntegerArray &Keys);
