/*
 * Connects the header grid of the message editor with the behaviour of each kind of field. Attach
 * routes the grid's questions to GetFieldHandler and GetGridHistory, which choose a handler by the
 * field's name. Fields of one kind share one handler, so a handler keeps no field pointer and asks
 * Base for the field and editor that are open at that moment. Typing in an address field first
 * searches the history; a background scan of the address books may then send its finds to a
 * message window, which appends them to the open suggestion list.
 */
#include "composer/ui/header_handlers.h"

#include <QKeyEvent>

#include <chrono>

#include "composer/header_columns.h"
#include "config/input_history.h"
#include "config/workplace_settings.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_services.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

// Indexes into Handlers, so each value must stay below that array's size of 7. slBase is the
// fallback for fields that match no other slot.
enum TSlot { slFrom = 0, slReplyTo = 1, slSubject = 2, slAddrList = 3, slBase = 4, slTags = 6 };

// Normalises a field name for comparing and for history identifiers: " Reply-To: " becomes
// "Reply-To". A null field gives an empty string, which callers treat as no name.
std::u16string TrimmedRfc(TXHeaderField *F) {
  std::u16string s = F ? F->RfcID() : std::u16string();
  while (!s.empty() && (s.back() == u' ' || s.back() == u':')) s.pop_back();
  while (!s.empty() && s.front() == u' ') s.erase(s.begin());
  return s;
}

std::vector<std::u16string> Unmarked(TStrings &Marked) {
  std::vector<std::u16string> out;
  for (int i = 0; i < Marked.GetCount(); ++i) {
    const std::u16string s = Marked.Get(i);
    if (!s.empty()) out.push_back(s.substr(1));
  }
  return out;
}

// Null when the view's columns are of another class; callers must check.
TXTHeaderEditorColumns *ColumnsOf(TXTreeView &View) {
  return dynamic_cast<TXTHeaderEditorColumns *>(&View.Columns());
}

// A name without an address yields an empty string, not the bare name.
std::u16string NameWithAddress(const TNameAddress &A) {
  if (A.Address.empty()) return {};
  return A.Name.empty() ? A.Address : A.Name + u" <" + A.Address + u">";
}

}  // namespace

// ---- the plain fields

std::u16string TWAGBaseHandler::HID() {
  // Every field keeps its own history here: the configured header
  // definitions that switch it off are not read by the editor yet.
  const std::u16string name = TrimmedRfc(Base.CurrentField());
  // A field named "Comments" gets "RFC_Comments". The empty result for a nameless field also hides
  // the history button and leaves the history list empty.
  return name.empty() ? std::u16string() : u"RFC_" + name;
}

TXTHdrButtons TWAGBaseHandler::GetButtons() { return HID().empty() ? 0 : HdrButton(xhbHistory); }

void TWAGBaseHandler::GetHistoryList(TStrings &List) {
  const std::u16string id = HID();
  if (!id.empty() && Base.ReadHistory) Base.ReadHistory(id, List);
}

void TWAGBaseHandler::DropDownFocus(const std::u16string &Text, TXTHeaderDropDownMode Mode) {
  CloseDDText = Text;
  // DropDownClose of the address handler reads this mode later to tell a history choice from a
  // suggestion.
  DDMode = Mode;
}

// A cancelled drop-down leaves the text alone. An accepted entry replaces the whole field and puts
// the caret behind it.
void TWAGBaseHandler::DropDownClose(const std::u16string &Text, bool OK) {
  if (!OK) return;
  if (TXTInplaceTextEditor *e = Base.Editor()) {
    e->SetEditText(Text, false);
    e->SetSelectionPos(static_cast<int>(Text.size()), static_cast<int>(Text.size()));
  }
}

// The leading space is the mark that history entries carry in front; without it Unmarked would cut
// off the first letter of the address. ReplyTo() is virtual, so the Reply-To handler reuses this
// code with its own addresses.
void TWAGFromHandler::GetHistoryList(TStrings &List) {
  if (!Base.AccountAddresses) return;
  for (const std::u16string &a : AccountAddressHistory(Base.User(), Base.AccountAddresses(ReplyTo())))
    List.Add(u" " + a);
}

// ---- the search fields

void TWAGSearchHandler::ProcessKeyDown(TXTInplaceTextEditor &Editor, int &Key, TShiftState Shift) {
  const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
  if (enter) {
    int s = 0, e = 0;
    Editor.GetSelectionPos(s, e);
    // Shift is compared for equality, so Ctrl+Enter matches neither case and stays unconsumed for
    // the window. Setting Key to 0 marks a key as consumed.
    if ((Shift == 0 && CheckReturn(Editor.GetEditText(), s, e)) || Shift == ssShift) {
      SelectFromList();
      Key = 0;
    }
    return;
  }
  // Key_Equal counts as a step forward, so Ctrl with the "=" key works without Shift. The key is
  // consumed even when the search finds nothing.
  if ((Shift & ssCtrl) && (Key == Qt::Key_Plus || Key == Qt::Key_Minus || Key == Qt::Key_Equal)) {
    DoSearch(Editor, Key == Qt::Key_Minus ? -1 : 1, false);
    Key = 0;
  }
}

// Swallows the carriage return character that follows the key-down. It opens no picker itself,
// since ProcessKeyDown does that.
void TWAGSearchHandler::ProcessKeyPress(TXTInplaceTextEditor &Editor, char16_t &Key) {
  if (Key != u'\r') return;
  int s = 0, e = 0;
  Editor.GetSelectionPos(s, e);
  if (CheckReturn(Editor.GetEditText(), s, e)) Key = 0;
}

void TWAGSearchHandler::ButtonClick(TXTHdrButton B) {
  if (B == xhbAddToAB)
    AddToList();
  else if (B == xhbAddrBook || B == xhbTags)
    SelectFromList();
}

void TWAGTagHandler::SelectFromList() {
  TXTInplaceTextEditor *e = Base.Editor();
  if (!e || !Base.PickTags) return;
  std::u16string tags = e->GetEditText();
  // The dialog edits a copy, so a false result leaves the field as it was.
  if (Base.PickTags(tags)) e->SetEditText(tags, false);
}

// Address fields share "TO History" by default. With SeparateAddressHistory set, CC uses "RFC_CC",
// while To keeps the shared identifier in either case.
std::u16string TWAGAddrListHandler::HID() {
  if (Base.SeparateAddressHistory && UpperCaseW(TrimmedRfc(Base.CurrentField())) != u"TO")
    return TWAGBaseHandler::HID();
  return u"TO History";
}

void TWAGAddrListHandler::FieldDone(std::u16string &Text) {
  bool changed = false;
  const std::u16string stored = StoredAddressText(Text, changed);
  if (changed) Text = stored;
}

void TWAGAddrListHandler::DropDownClose(const std::u16string &Text, bool OK) {
  // Runs before the OK test, so a cancelled list ends the search as well.
  Suggester.EndSearch();
  TXTInplaceTextEditor *e = Base.Editor();
  if (!OK || !e) return;
  // A history entry is a complete field value and replaces everything; a suggestion replaces just
  // the item at the caret.
  if (DDMode == hdmHistory) {
    e->SetEditText(Text, true);
    return;
  }
  int s = 0, end = 0;
  e->GetSelectionPos(s, end);
  const TAddressSplit split = GetSplitText(e->GetEditText(), s, end);
  e->SetEditText(ReplaceCurrentItem(split, Text), false);
  const int from = static_cast<int>(split.Before.size());
  e->SetSelectionPos(from, from + static_cast<int>(Text.size()));
}

void TWAGAddrListHandler::DoAutoComplete(bool Backward) {
  if (TXTInplaceTextEditor *e = Base.Editor()) DoSearch(*e, Backward ? -1 : 1, false);
}

void TWAGAddrListHandler::SelectFromList() {
  if (Base.PickAddresses) Base.PickAddresses();
}

void TWAGAddrListHandler::AddToList() {
  TXTInplaceTextEditor *e = Base.Editor();
  if (!e || !Base.AddToAddressBook) return;
  std::vector<std::u16string> addresses;
  if (auto list = SplitAddressListW(e->GetEditText()))
    for (int i = 0; i < list->GetCount(); ++i) addresses.push_back(list->Get(i));
  if (!addresses.empty()) Base.AddToAddressBook(addresses);
}

void TWAGAddrListHandler::DoSearch(TXTInplaceTextEditor &Editor, int Direction, bool Automatic) {
  // The stepped search completes the typed item inline from the address
  // books, the selection holding what the candidate adds; the automatic one
  // gives the suggestions.
  if (!Automatic) {
    if (!Base.Books) return;
    int s = 0, e = 0;
    Editor.GetSelectionPos(s, e);
    const TAddressSplit split = GetSplitText(Editor.GetEditText(), s, e);
    // Leading spaces are kept apart in lead, so the book is asked for the bare text and the
    // spacing survives. An item of spaces alone is not searched.
    const std::size_t text = split.Typed.find_first_not_of(u' ');
    if (text == std::u16string::npos) return;
    const std::u16string lead = split.Typed.substr(0, text);
    std::u16string start, ending;
    if (!Base.Books->CompleteAddress(split.Typed.substr(text), Direction, start, ending)) return;
    Editor.SetEditText(split.Before + lead + start + ending + split.After, false);
    const int from = static_cast<int>(split.Before.size() + lead.size() + start.size());
    Editor.SetSelectionPos(from, from + static_cast<int>(ending.size()));
    return;
  }
  if (!Editor.IsFocused()) return;
  int s = 0, e = 0;
  Editor.GetSelectionPos(s, e);
  const TAddressSplit split = GetSplitText(Editor.GetEditText(), s, e);
  TStringList marked;
  GetHistoryList(marked);
  // A copy, so the adjustment below does not alter the configured settings.
  TAddressSearchSettings set = Base.Settings;
  // Without address books a source of 3 or more falls back to 0, while lower values stay as they
  // are.
  if (!Base.Books && set.AddressSuggestionSource != 0)
    set.AddressSuggestionSource = set.AddressSuggestionSource >= 3 ? 0 : set.AddressSuggestionSource;
  const TAddressSuggester::TStep step = Suggester.AutomaticStep(split, Unmarked(marked), set);
  if (step.ShowList)
    if (TXTHeaderEditorColumns *c = ColumnsOf(Base.View())) c->SetSuggestionList(step.Suggestions);
  if (step.StartBackground && Base.Books)
    Suggester.StartBackground(step, Base.Window(), *Base.Books, Base.TickMs);
}

// ---- the handlers' owner

TWAGHandlerBase::TWAGHandlerBase(TXTreeView &AView, TUser *AUser) : U(AUser), fView(AView) {
  // The values are copied once here; this class does not follow later changes of the workplace
  // settings.
  const TWorkplaceSettings &w = WorkplaceSettings();
  Settings.AutocompleteEnabled = w.AutocompleteEnabled;
  Settings.AutoCompleteSource = w.AutoCompleteSource;
  Settings.AddressSuggestions = w.AddressSuggestions;
  Settings.AddressSuggestionSource = w.AddressSuggestionSource;
  SeparateAddressHistory = w.SeparateAddressHistory;
  // The steady clock never runs backwards, so intervals between ticks survive a change of the
  // system time.
  TickMs = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  // U is read at call time, so SetUser takes effect without replacing this function. With no user
  // or no history the list stays untouched.
  ReadHistory = [this](const std::u16string &Id, TStrings &List) {
    if (U && U->History()) U->History()->GetExList(Id, List);
  };
  AccountAddresses = [](bool ReplyTo) {
    std::vector<TAccountAddress> out;
    for (TUser *u : UsersList()) {
      const TNameAddress a = ReplyTo ? TemplateServices().GetUserReplyToAddress(u)
                                     : TemplateServices().GetUserFromAddress(u);
      out.push_back({u, NameWithAddress(a), u == RootUser()});
    }
    return out;
  };
}

TWAGHandlerBase::~TWAGHandlerBase() {
  // The search reports to hWnd, so it has to end before the window is released. hWnd is still 0 if
  // no background search ever needed it.
  EndSearch();
  if (hWnd) DeallocateMessageTarget(hWnd);
}

// Both functions capture this object, so it must outlive any call the columns make through them.
void TWAGHandlerBase::Attach(TXTHeaderEditorColumns &Columns) {
  Columns.OnGetHeaderHandler = [this](TObject *, TXHeaderField *F, TXTHeaderEditorHandler *&H) {
    H = GetFieldHandler(F);
  };
  Columns.fOnGetHistory = [this](TObject *, const std::u16string &, TXHeaderField *F, TStrings &List) {
    GetGridHistory(F, List);
  };
}

TXTHeaderEditorHandler *TWAGHandlerBase::GetFieldHandler(TXHeaderField *Field) {
  if (!Field) return nullptr;
  // The checksum ignores case, so "reply-to" finds the Reply-To slot. Named fields are tested
  // before IsAddrList, which keeps From and Reply-To out of the general address slot even if they
  // hold address lists.
  const std::uint32_t id = Crc32OfTextCI(TrimmedRfc(Field));
  int slot = slBase;
  if (id == Crc32OfTextCI(u"Subject"))
    slot = slSubject;
  else if (id == Crc32OfTextCI(u"From"))
    slot = slFrom;
  else if (id == Crc32OfTextCI(u"X-Message-Tags") || id == Crc32OfTextCI(u"Message-Tags"))
    slot = slTags;
  else if (id == Crc32OfTextCI(u"Reply-To"))
    slot = slReplyTo;
  else if (Field->IsAddrList())
    slot = slAddrList;
  auto &h = Handlers[static_cast<std::size_t>(slot)];
  if (!h) switch (slot) {
      case slFrom: h = std::make_unique<TWAGFromHandler>(*this); break;
      case slReplyTo: h = std::make_unique<TWAGReplyToHandler>(*this); break;
      case slSubject: h = std::make_unique<TWAGSubjectHandler>(*this); break;
      case slAddrList: h = std::make_unique<TWAGAddrListHandler>(*this); break;
      case slTags: h = std::make_unique<TWAGTagHandler>(*this); break;
      default: h = std::make_unique<TWAGBaseHandler>(*this); break;
    }
  return h.get();
}

void TWAGHandlerBase::GetGridHistory(TXHeaderField *Field, TStrings &List) {
  // A handler already set on the field takes precedence. A null field ends with no handler and
  // leaves the list unchanged.
  TXTHeaderEditorHandler *h = Field && Field->Handler ? Field->Handler : GetFieldHandler(Field);
  if (h) h->GetHistoryList(List);
}

void TWAGHandlerBase::EndSearch() {
  // The static cast holds because GetFieldHandler puts nothing but a TWAGAddrListHandler into this
  // slot. The slot is empty until an address field has been asked for.
  if (auto *a = static_cast<TWAGAddrListHandler *>(Handlers[slAddrList].get())) a->Suggester.EndSearch();
}

HWND TWAGHandlerBase::Window() {
  if (!hWnd)
    hWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      // Looked up for each message instead of being captured, since the handler may be created
      // after the window.
      auto *a = static_cast<TWAGAddrListHandler *>(Handlers[slAddrList].get());
      if (M.Msg == kMsgAddrSearchBatch) {
        auto *b = dynamic_cast<TWAGSearchBatch *>(M.Object.get());
        if (a && b) {
          // NotifySearch returns the strings to append; an empty result leaves the displayed list
          // alone.
          const std::vector<std::u16string> added = a->Suggester.NotifySearch(*b);
          if (!added.empty())
            if (TXTHeaderEditorColumns *c = ColumnsOf(fView)) c->AddSuggestionStrings(added);
        }
      } else if (M.Msg == kMsgAddrSearchDone) {
        if (auto *e = dynamic_cast<TWAGSearchEnd *>(M.Object.get()); a && e) a->Suggester.NotifySearchFinish(*e);
      }
      return 0;
    });
  return hWnd;
}

// Null both when no editor is open and when the open one is not a text editor.
TXTInplaceTextEditor *TWAGHandlerBase::Editor() { return dynamic_cast<TXTInplaceTextEditor *>(fView.Editor()); }

TXHeaderField *TWAGHandlerBase::CurrentField() {
  TXTHeaderEditorColumns *c = ColumnsOf(fView);
  return c ? c->EditedField() : nullptr;
}
