#pragma once
// The handlers of the editor's header fields: which buttons a field shows,
// which history it offers, what Enter, Ctrl+plus and Ctrl+minus do, how a
// chosen entry goes in and how an address field is stored, and the address
// suggestions from the history and a background scan of the address books.
// One TWAGHandlerBase per grid answers the grid's questions.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "composer/address_search.h"
#include "composer/header_fields.h"

class TUser;
class TXTreeView;
class TXTHeaderEditorColumns;
class TWAGHandlerBase;

class TWAGBaseHandler : public TXTHeaderEditorHandler {
public:
  explicit TWAGBaseHandler(TWAGHandlerBase &ABase) : Base(ABase) {}
  TXTHdrButtons GetButtons() override;
  void GetHistoryList(TStrings &List) override;
  void DropDownFocus(const std::u16string &Text, TXTHeaderDropDownMode Mode) override;
  void DropDownClose(const std::u16string &Text, bool OK) override;
  // The history identifier of the current field; empty: none.
  virtual std::u16string HID();

  TWAGHandlerBase &Base;
  std::u16string CloseDDText;
  TXTHeaderDropDownMode DDMode = hdmHistory;
};

class TWAGSimpleListHandler : public TWAGBaseHandler {
public:
  using TWAGBaseHandler::TWAGBaseHandler;
};

// From and Reply-To: the history is the accounts' addresses.
class TWAGFromHandler : public TWAGSimpleListHandler {
public:
  using TWAGSimpleListHandler::TWAGSimpleListHandler;
  TXTHdrButtons GetButtons() override { return HdrButton(xhbHistory); }
  void GetHistoryList(TStrings &List) override;
  virtual bool ReplyTo() const { return false; }
};
class TWAGReplyToHandler : public TWAGFromHandler {
public:
  using TWAGFromHandler::TWAGFromHandler;
  bool ReplyTo() const override { return true; }
};
class TWAGSubjectHandler : public TWAGSimpleListHandler {
public:
  using TWAGSimpleListHandler::TWAGSimpleListHandler;
  std::u16string HID() override { return u"SUBJ History"; }
};

// The fields with a picker and stepped search: Enter in an empty or wholly
// selected field and Shift+Enter open the picker; Ctrl+plus and Ctrl+minus step.
class TWAGSearchHandler : public TWAGSimpleListHandler {
public:
  using TWAGSimpleListHandler::TWAGSimpleListHandler;
  void ProcessKeyDown(TXTInplaceTextEditor &Editor, int &Key, TShiftState Shift) override;
  void ProcessKeyPress(TXTInplaceTextEditor &Editor, char16_t &Key) override;
  void ProcessChange(TXTInplaceTextEditor &Editor) override { DoSearch(Editor, 1, true); }
  void ButtonClick(TXTHdrButton B) override;
  virtual void SelectFromList() = 0;
  virtual void AddToList() {}
  virtual void DoSearch(TXTInplaceTextEditor &Editor, int Direction, bool Automatic) = 0;
};

class TWAGTagHandler : public TWAGSearchHandler {
public:
  using TWAGSearchHandler::TWAGSearchHandler;
  TXTHdrButtons GetButtons() override { return HdrButton(xhbHistory) | HdrButton(xhbTags); }
  std::u16string HID() override { return u"Tag History"; }
  void SelectFromList() override;
  void DoSearch(TXTInplaceTextEditor &, int, bool) override {}
};

class TWAGAddrListHandler : public TWAGSearchHandler {
public:
  using TWAGSearchHandler::TWAGSearchHandler;
  TXTHdrButtons GetButtons() override {
    return HdrButton(xhbHistory) | HdrButton(xhbAddToAB) | HdrButton(xhbAddrBook);
  }
  std::u16string HID() override;
  void FieldDone(std::u16string &Text) override;
  void DropDownClose(const std::u16string &Text, bool OK) override;
  bool CanAutoComplete() override { return true; }
  void DoAutoComplete(bool Backward) override;
  void SelectFromList() override;
  void AddToList() override;
  void DoSearch(TXTInplaceTextEditor &Editor, int Direction, bool Automatic) override;
  TAddressSuggester Suggester;
};

class TWAGHandlerBase : public TObject {
public:
  TWAGHandlerBase(TXTreeView &AView, TUser *AUser);
  ~TWAGHandlerBase() override;
  // Makes this object the grid's handler and history source.
  void Attach(TXTHeaderEditorColumns &Columns);
  void SetUser(TUser *AUser) { U = AUser; }
  TUser *User() const { return U; }
  // The grid's OnGetHeaderHandler: the handler of the field's slot, made on first use.
  TXTHeaderEditorHandler *GetFieldHandler(TXHeaderField *Field);
  // The grid's fOnGetHistory: drop-down entries from the handler's marked list.
  void GetGridHistory(TXHeaderField *Field, TStrings &List);
  void EndSearch();
  TXTreeView &View() { return fView; }
  HWND Window();

  // The settings of address fields (workplace settings).
  TAddressSearchSettings Settings;
  bool SeparateAddressHistory = false;
  // The address books (the address window's scan); none: no background search.
  IAddressBookScanner *Books = nullptr;
  std::function<std::uint64_t()> TickMs;
  // The field's history (marked: "+" parked, " " otherwise); default: the account's input history.
  std::function<void(const std::u16string &HID, TStrings &List)> ReadHistory;
  // The accounts' "Name <address>" of From (false) or Reply-To (true); default: the account list.
  std::function<std::vector<TAccountAddress>(bool ReplyTo)> AccountAddresses;
  // The pickers: the address picker of the current field, the tag dialog (text in and out).
  std::function<void()> PickAddresses;
  std::function<bool(std::u16string &Tags)> PickTags;
  // Offers the addresses to the address book one after another.
  std::function<void(const std::vector<std::u16string> &Addresses)> AddToAddressBook;
  // The current open field editor (nullptr: none).
  TXTInplaceTextEditor *Editor();
  TXHeaderField *CurrentField();

private:
  TUser *U;
  TXTreeView &fView;
  std::array<std::unique_ptr<TWAGBaseHandler>, 7> Handlers;
  HWND hWnd = 0;
};
