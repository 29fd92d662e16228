#pragma once
// The header grid's field model: the header field object, the handler
// interface through which each field decides what its keys, buttons and
// drop-down entries do, the drop-down list's entries, and the two item models
// (the viewer's, which shows every field, and the editor's, which shows the
// visible ones and finds fields by header name). The item models are the
// row store of the tree/list control that shows them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "widgets/treeview/xtv_editors.h"
#include "widgets/treeview/xtv_nodes.h"

namespace composer {
class TTagList;
}
class TXTHeaderEditorHandler;
class TXTHeaderViewerItems;

PELLAM_EXCEPTION_CLASS(EXTHeaderError, Exception);

// Values of a header field.
enum : std::int32_t {
  hfName = 601,          // display name in the name column
  hfText = 602,          // the value
  hfRfcID = 603,         // the header name ("To", "Subject")
  hfHistoryID = 604,
  hfIndex = 605,         // order or kind number of the host
  hfIsAddrList = 606,
  hfAutoComplete = 607,
  hfHideInScroll = 608,  // the row belongs to the scrollable part of the pane
  hfNameHash = 609,      // the viewer's case-insensitive hash of the header name
  hfIsTagList = 613,
};

// Values of a drop-down entry.
enum : std::int32_t { ddeText = 650, ddeParked = 651 };

enum TXTHdrButton : int { xhbHistory, xhbAddToAB, xhbAddrBook, xhbMatter, xhbTags };
using TXTHdrButtons = std::uint8_t;
constexpr TXTHdrButtons HdrButton(TXTHdrButton B) { return static_cast<TXTHdrButtons>(1u << B); }
enum TXTHeaderDropDownMode : int { hdmHistory, hdmSuggestions };

class TXHeaderField : public TDataContainer {
public:
  TXHeaderField();
  ~TXHeaderField() override;
  const char *ClassName() const override { return "TXHeaderField"; }

  TXTHeaderViewerItems *fItems = nullptr;
  // The row number in the editor grid, 0 when not shown.
  std::int32_t Node = 0;
  // The field's handler, owned by whoever supplied it.
  TXTHeaderEditorHandler *Handler = nullptr;

  std::u16string Name() { return GetWStr(hfName); }
  void SetName(const std::u16string &V) { SetWStr(hfName, V); }
  std::u16string Text() { return GetWStr(hfText); }
  // Writes the value only when it differs.
  void SetText(const std::u16string &V);
  std::u16string RfcID() { return GetWStr(hfRfcID); }
  bool IsAddrList() { return GetBool(hfIsAddrList); }
  bool IsTagList() { return GetBool(hfIsTagList); }

  bool Visible() const { return fVisible; }
  void SetVisible(bool V);
  bool HideInScroll() { return GetBool(hfHideInScroll); }
  void SetHideInScroll(bool V);
  // The parsed tags of the value, nullptr when it holds none.
  composer::TTagList *Tags();
  // The display name of the configured header of the same name, when there is one.
  void UpdateName();

  void SetWStr(std::int32_t Idx, const std::u16string &V) override;
  void SetAStr(std::int32_t Idx, const std::string &V) override;

private:
  bool fVisible = true;
  bool fTextModified = true;
  std::unique_ptr<composer::TTagList> fTags;
};

// The entries of the header drop-down list and its selection.
class TXTHeaderDropdownModel {
public:
  std::vector<std::unique_ptr<TDataContainer>> WStrings;
  int Selected = -1;
  int Count() const { return static_cast<int>(WStrings.size()); }
  TDataContainer *SelectedEntry() { return Selected >= 0 && Selected < Count() ? WStrings[Selected].get() : nullptr; }
  // Copies of the entries; the selection is cleared.
  void SetStrings(const std::vector<TDataContainer *> &Entries);
  void AddStrings(const std::vector<TDataContainer *> &Entries);
};

// One entry of a drop-down list (value 650 the text, 651 parked).
std::unique_ptr<TDataContainer> NewDropDownEntry(const std::u16string &Text, bool Parked = false);

// What a field does with keys, buttons and the drop-down list; the base does nothing.
class TXTHeaderEditorHandler {
public:
  virtual ~TXTHeaderEditorHandler() = default;
  // The text stayed unchanged for a second with two or more characters.
  virtual void ProcessChange(TXTInplaceTextEditor &) {}
  virtual void ProcessKeyDown(TXTInplaceTextEditor &, int &, TShiftState) {}
  virtual void ProcessKeyPress(TXTInplaceTextEditor &, char16_t &) {}
  virtual void ProcessDblClick(TXTInplaceTextEditor &) {}
  // Space or Delete while the drop-down shows.
  virtual void ProcessParking(TXTHeaderDropdownModel &, bool &Processed) { Processed = false; }
  virtual void ProcessDelete(TXTHeaderDropdownModel &, bool &Processed) { Processed = false; }
  virtual TXTHdrButtons GetButtons() { return 0; }
  virtual void ButtonClick(TXTHdrButton) {}
  virtual void GetHistoryList(TStrings &) {}
  // The edited value is about to be stored and differs from the stored one.
  virtual void FieldDone(std::u16string &) {}
  virtual void DropDownFocus(const std::u16string &, TXTHeaderDropDownMode) {}
  virtual void DropDownClose(const std::u16string &, bool) {}
  virtual bool CanAutoComplete() { return false; }
  virtual void DoAutoComplete(bool) {}
};

// What the item models need of the control that shows them.
class TXTHeaderGridHost {
public:
  virtual ~TXTHeaderGridHost() = default;
  // Hides the in-place editor, storing its text unless Cancel.
  virtual void HideEditor(bool Cancel) = 0;
  // Stores the open editor's text into its own row.
  virtual void StoreEditor() = 0;
  // The open editor reloads its row.
  virtual void RefreshEditor() = 0;
  virtual void RepositionEditor() = 0;
  // The field under the open editor and the editor's current text; nullptr when none is open.
  virtual TObject *EditedData(std::u16string &Text) = 0;
  virtual void Invalidate() = 0;
};

using TXTFieldChangeEvent = std::function<void(TObject *Sender, TXHeaderField *Field)>;
using TXTPopupRequestEvent = std::function<void(TObject *Sender, int X, int Y)>;

class TXTHeaderViewerItems : public TXTVNodes {
public:
  TXTHeaderViewerItems();
  ~TXTHeaderViewerItems() override;
  const char *ClassName() const override { return "TXTHeaderViewerItems"; }

  TXTHeaderGridHost *Host = nullptr;
  TXTPopupRequestEvent OnPopupRequest;

  void BeginItemsUpdate() { ++fChangeCount; }
  void EndItemsUpdate();
  TXHeaderField *AddQuick(const std::u16string &RfcName, const std::u16string &Title, const std::u16string &Value);
  int AddField(std::unique_ptr<TXHeaderField> Field);
  void ClearFields();
  void EmptyFields();
  int FieldCount() const { return static_cast<int>(fItems.size()); }
  TXHeaderField *GetFObject(int Pos) const;
  // The header name of the selected row, empty when none.
  std::u16string CurrentFieldID();
  // Every field's text followed by CR LF.
  std::u16string FullText();
  void UpdateNames();
  // The first field of a header name (case-insensitive), nullptr when none.
  TXHeaderField *FindField(const std::u16string &RfcName) const;

  int GetItemHeight(TObject *Data) override;

protected:
  std::vector<std::unique_ptr<TXHeaderField>> fItems;
  std::int32_t fChangeCount = 0;
  virtual bool ShowsField(TXHeaderField &) { return true; }
  void BuildRows();
};

class TXTHeaderEditorItems : public TXTHeaderViewerItems {
public:
  const char *ClassName() const override { return "TXTHeaderEditorItems"; }
  TXTFieldChangeEvent OnFieldChange;

  // The text of a field, with the open editor's text for the field under edit;
  // CR becomes a space and LF goes.
  std::u16string GetField(const std::u16string &RfcName);
  void SetField(const std::u16string &RfcName, const std::u16string &Text);
  // SetField that first adds the field when the grid has none of the name
  // and the text is not empty (an empty text then changes nothing); adding
  // closes an open editor, its text stored.
  void SetFieldAdding(const std::u16string &RfcName, const std::u16string &Text);
  void SetFieldVisible(const std::u16string &RfcName, bool Visible);
  void FocusOnField(const std::u16string &RfcName);
  void FieldChanged(TXHeaderField *Field) {
    if (OnFieldChange) OnFieldChange(this, Field);
  }

protected:
  bool ShowsField(TXHeaderField &F) override { return F.Visible(); }
};

// CR becomes a space and LF goes (only when the text holds a CR).
std::u16string OneLineText(std::u16string S);
