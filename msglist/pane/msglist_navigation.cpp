/*
 * Carries out keys, application commands and extra mouse buttons on a list pane, and copies links
 * to its selected messages. The input handlers translate what they get into a few shared steps:
 * ProcessFrameCommand, DoMoveNext, ScrollContent and the message actions. A key that was used is
 * set to 0, which keeps later steps from acting on it again. Space runs through DoMoveDown to
 * ScrollContent, which pages the shown message and calls for the next one when paging no longer
 * works.
 */
#include "msglist/pane/msglist_navigation.h"

#include "config/workplace_settings.h"
#include "filters/rules/message_filters.h"
#include "foundation/data_container.h"
#include "model/account_filters.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/url_containers.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "uidef/model/shortcut_texts.h"

using namespace msglist;

namespace {

// The main window's requests: the message finder (3071 code 0x20), the main
// window brought forward (3021), the sending and checking of accounts.
constexpr std::uint32_t kReqMessageFinder = 0x20;

// Folds just a to z, independent of locale; other characters must match exactly. "mailto:x"
// matches the prefix "MAILTO:", and a text shorter than the prefix fails before it is indexed.
bool StartsWithNoCase(const std::u16string &S, std::u16string_view Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i) {
    char16_t a = S[i], b = Prefix[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return true;
}

// With equal lengths the prefix test covers the whole text.
bool SameNoCase(const std::u16string &A, std::u16string_view B) {
  return A.size() == B.size() && StartsWithNoCase(A, B);
}

std::u16string ViewerLink(TMsgListPane &P) { return P.ViewerUrl ? P.ViewerUrl() : std::u16string(); }

bool ViewerHasSelection(TMsgListPane &P) {
  IMsgViewFrame *V = P.VFrame();
  TMsgTextSelection *S = V ? V->Selection() : nullptr;
  if (!S) return false;
  // The selection was fetched just to see whether there is one, so its use is given back at once.
  S->DecUse();
  return true;
}

// The row cursor one step forward or back, with the read check.
void StepRow(TMsgListPane &P, int Delta) { DoMoveNext(P, mmNext, false, Delta, true); }

std::uint32_t Tag(std::u16string_view Name) { return MsgCtlId(Name); }

}  // namespace

HWND PaneParentHandle(TMsgListPane &P) {
  // A missing callback and one that returns no window both fall back to the pane's own handle.
  if (P.GetParentHandle)
    if (HWND W = P.GetParentHandle()) return W;
  return P.Handle();
}

void ProcessFrameCommand(TMsgListPane &P, int Cmd) {
  switch (Cmd) {
    case 0: return ReplyMessages(P, Tag(u"MsgReply"), nullptr);
    case 1: return ForwardMessages(P, Tag(u"MsgForward"), nullptr);
    case 2: return ReplyMessages(P, Tag(u"MsgReplyAll"), nullptr);
    case 4: return RedirectMessages(P, nullptr);
    case 5: return SaveMessages(P, nullptr);
    // The second argument holds the flags to set and the third those to clear, so command 7 makes
    // messages unread and command 8 read.
    case 7: return FlagMessages(P, 0, mmflag::Read, nullptr);
    case 8: return FlagMessages(P, mmflag::Read, 0, nullptr);
    case 9: return DoMoveDown(P);
    case 11: return ReplyMessages(P, kMsgReplyURL, nullptr, 0, TrimW(ViewerLink(P)));
    case 12: {
      const std::u16string Link = ViewerLink(P);
      // A mailto link is passed as the URL to build the message from; any other link, an empty one
      // included, goes in as the argument after nmNew.
      if (StartsWithNoCase(Link, u"MAILTO:")) return CreateNewMessageW(P, nmMailtoURL, u"", u"", Link);
      return CreateNewMessageW(P, nmNew, Link);
    }
    case 14: return EditAsNew(P, nullptr);
    case 21: return DoMoveNext(P, mmNext, true, 0, true);
    case 22: return DoMoveNext(P, mmPrev, true, 0, true);
    case 31: return DoMoveNext(P, mmFirst, true, 0, true);
    case 32: return DoMoveNext(P, mmLast, true, 0, true);
    case 23:
    case 24:
      // True stands for command 23 and false for 24; HandleAppCommand passes true for BrowserBack
      // in the same way.
      if (P.OnMoveNextViewed) P.OnMoveNextViewed(&P, Cmd == 23);
      return;
    case 100: return ReplyMessages(P, Tag(u"MsgReplySelection"), nullptr);
    case 102: return ReplyMessages(P, Tag(u"MsgReplyAllSelected"), nullptr);
    default: return;
  }
}

// Two separate ways to move. With UnreadOnly the search is left to OnMoveNextUnread and ADelta is
// ignored; without it MoveMode is ignored and the row cursor goes ADelta steps.
void DoMoveNext(TMsgListPane &P, TMoveMode MoveMode, bool UnreadOnly, int ADelta, bool DoCheckRead) {
  IMsgViewFrame *V = P.VFrame();
  TMsgContent *Noted = V ? V->Content() : nullptr;
  // The noted content is only compared, never used: a use keeps it alive meanwhile.
  if (Noted) Noted->IncUse();
  // Gives the use back on every way out of the function, after the comparison at the end has been
  // made.
  struct TRelease {
    TMsgContent *C;
    ~TRelease() {
      if (C) C->DecUse();
    }
  } Release{Noted};
  if (!UnreadOnly) {
    // The sign of ADelta picks the loop: 2 runs this one twice, -1 runs the next one once, and 0
    // runs neither.
    for (int i = 0; i < ADelta; ++i) P.FocusOn(0, true, false);
    for (int i = 0; i > ADelta; --i) P.FocusOn(1, true, false);
  } else if (P.OnMoveNextUnread) {
    P.OnMoveNextUnread(&P, MoveMode);
  }
  // The same content after the move means that no other message came up, so the read check is made
  // for the one that stayed. Holding a use matters here: if the content were freed, a new one
  // could get the same address and pass for the old.
  if (Noted && DoCheckRead && V && V->Content() == Noted) P.CheckRead();
}

void DoMoveDown(TMsgListPane &P) {
  const TWorkplaceSettings &S = WorkplaceSettings();
  // With SmartSpaceMoveUnread, Space goes on to the next unread message at the end, marking the
  // current one read first if SmartSpaceMarkRead is set. Without it, Space goes on to the next
  // row.
  if (S.SmartSpaceMoveUnread)
    ScrollContent(P, S.SmartSpaceMarkRead ? vfspcSpaceMarkNU : vfspcSpaceNUnread);
  else
    ScrollContent(P, vfscSpace);
}

bool ScrollContent(TMsgListPane &P, int Code) {
  // The checks here rely on the order of the codes: vfscPgDown is the lowest, vfspcSpaceMarkNU the
  // highest, and everything up to vfscRight is a plain scroll.
  if (Code < vfscPgDown || Code > vfspcSpaceMarkNU) return false;
  IMsgViewFrame *V = P.VFrame();
  if (V && P.LastMessage()) {
    // Plain scrolling stays within the message and never goes on to another one.
    if (Code <= vfscRight) return V->ScrollView(Code);
    // Space reading pages the message and goes on at its end.
    const bool Up = Code == vfscCtrlSpace;
    const bool Paged = V->ScrollView(Up ? vfscPgUp : vfscPgDown);
    if (!Paged) {
      switch (Code) {
        // Marked before the move, because afterwards another message may be the current one.
        case vfspcSpaceMarkNU: P.MarkCurMsgRead(); [[fallthrough]];
        case vfspcSpaceNUnread: DoMoveNext(P, mmNext, true, 0, true); break;
        case vfscSpace: StepRow(P, 1); break;
        case vfscCtrlSpace: StepRow(P, -1); break;
        default: break;
      }
    }
    // False also when the pane has gone on to another message: the result tells whether the shown
    // one was paged.
    return Paged;
  }
  // With no message shown there is nothing to page, so just the list is moved, provided it has
  // rows.
  if (P.Messages().VisibleCount() <= 0) return false;
  if (Code == vfspcSpaceNUnread || Code == vfspcSpaceMarkNU)
    DoMoveNext(P, mmNext, true, 0, true);
  else
    StepRow(P, Code == vfscSpace ? 1 : -1);
  return true;
}

// Works from the most specific use of a key to the most general. What is not used here keeps its
// value and is tried as a filter shortcut.
void FormKeyDown(TMsgListPane &P, std::uint16_t &Key, TShiftState Shift, const TNavFocus &Focus) {
  IMsgViewFrame *V = P.VFrame();
  // Drops all other state bits, so the exact comparisons below hold whatever else is set in Shift.
  const TShiftState Mods = Shift & (ssShift | ssAlt | ssCtrl);
  // Escape closes the search bar if the focus is in the view or the find text; otherwise it stays
  // a possible filter shortcut.
  if (Key == navkey::Escape && V && V->SearchBarShown() && V->FocusInViewOrFindText()) {
    V->ShowSearchBar(false);
    Key = 0;
    return;
  }
  // Returns with the key intact, so the edit control gets its space and no filter shortcut is
  // looked up for it.
  if (Key == navkey::Space && (Mods == 0 || Mods == ssShift) && Focus.EditControl) return;
  if (Key == navkey::Space && Mods == 0) {
    DoMoveDown(P);
    Key = 0;
  } else if (Key == navkey::Space && Mods == ssCtrl) {
    // In the quick-reply editor Ctrl+Space types a space.
    if (!SameNoCase(Focus.ParentName, u"pnREdit")) {
      ScrollContent(P, vfscCtrlSpace);
      Key = 0;
    }
  } else if (Key == navkey::Tab && (Mods == ssCtrl || Mods == (ssCtrl | ssShift))) {
    // Shift reverses the direction. The key is used up even without a view frame.
    if (V) V->NextPartTab((Mods & ssShift) != 0);
    Key = 0;
  }
  // Filter shortcuts come last.
  if (Key) ControlHotkey(P, ShortCutOf(Key, Mods));
}

// Keeps the low 13 bits of the key and adds the modifier flags: 0x41 without modifiers stays 0x41,
// and 0x2041 is cut to 0x41 as well.
std::uint16_t ShortCutOf(std::uint16_t Key, TShiftState Shift) {
  std::uint16_t S = Key & 0x1FFF;
  if (Shift & ssShift) S |= scShift;
  if (Shift & ssCtrl) S |= scCtrl;
  if (Shift & ssAlt) S |= scAlt;
  return S;
}

// Looks for one filter with this shortcut and runs its actions on the pane. The first match in
// search order wins, and a shortcut of 0 is never looked up.
void ControlHotkey(TMsgListPane &P, std::uint16_t HK) {
  TUser *Cur = P.CurUser();
  if (!Cur || !HK) return;
  TFilterRef Found;
  TUser *Owner = nullptr;
  auto Try = [&](TUser *U, bool Own) {
    // Once a filter is found the remaining calls do nothing, so the order of the calls below is
    // the order of precedence.
    if (Found || !U) return;
    TFilterRef F = AccountFilters(*U).FindFilter(HK);
    // The current account's own filters count as they are; a filter of another account counts if
    // the current account shares it by its UID.
    if (F && (Own || AccountFilters(*Cur).SharesFilter(F->UID()))) {
      Found = F;
      Owner = U;
    }
  };
  Try(Cur, true);
  Try(RootUser(), false);
  // The current and the root account have been tried already, and accounts whose OKPassword() is
  // false are passed over.
  for (TUser *U : UsersList())
    if (U != Cur && U != RootUser() && U->OKPassword()) Try(U, false);
  auto *MF = dynamic_cast<TMessageFilter *>(Found.get());
  // An inactive match ends the search: an active filter with the same shortcut in a later account
  // is not tried. The cast gives nullptr when nothing was found.
  if (!MF || !MF->Active()) return;
  TDataContainer Values;
  // Owner is set together with Found, so it is not null once the filter has passed the check
  // above.
  Values.SetInt64(493, Owner->UID());
  Values.SetWStr(494, MF->UID());
  Values.SetBool(495, true);
  TMsgActionVector Actions;
  MakeActionList(P, u"filter.hotkey", Actions, mlsNoGroups, &Values, nullptr);
  if (!Actions.empty()) MsgListActionRunner()(P, std::move(Actions));
}

void ListOrFoldersKeyDown(TMsgListPane &P, bool FromList, std::uint16_t &Key, TShiftState Shift) {
  if (Shift & ssAlt) {
    // -1 marks a key that does not scroll; such a key goes on to the copy check below.
    int Code = -1;
    switch (Key) {
      case navkey::PageUp: Code = vfscPgUp; break;
      case navkey::PageDown: Code = vfscPgDown; break;
      case navkey::Up: Code = vfscUp; break;
      case navkey::Down: Code = vfscDown; break;
      case navkey::Left: Code = vfscLeft; break;
      case navkey::Right: Code = vfscRight; break;
      default: break;
    }
    if (Code >= 0) {
      ScrollContent(P, Code);
      // Used up whatever ScrollContent returns, so Alt with a scroll key does not also move the
      // list or the folder tree.
      Key = 0;
      return;
    }
  }
  // Limited to the list: from the folders, Ctrl+C and Ctrl+Insert keep their value.
  if (FromList && (Shift & ssCtrl) && (Key == navkey::C || Key == navkey::Insert)) {
    CopyMsgURLs(P);
    Key = 0;
  }
}

// True means the command is known, even if there was nothing to do, for example Find without a
// shown message. False is returned for unknown codes alone.
bool HandleAppCommand(TMsgListPane &P, int Cmd, TShiftState Shift) {
  TMsgListWindowHooks &H = MsgListWindowHooks();
  const bool Ctrl = Shift & ssCtrl, Sh = Shift & ssShift, Alt = Shift & ssAlt;
  IMsgViewFrame *V = P.VFrame();
  switch (Cmd) {
    case appcmd::BrowserBack:
    case appcmd::BrowserForward:
      if (P.OnMoveNextViewed) P.OnMoveNextViewed(&P, Cmd == appcmd::BrowserBack);
      return true;
    case appcmd::BrowserSearch:
      H.PostMainWindowRequest(kReqMessageFinder, reinterpret_cast<std::intptr_t>(P.CurFolder()), u"");
      return true;
    case appcmd::LaunchMail:
      if (P.OnBringMainWindow) P.OnBringMainWindow();
      return true;
    case appcmd::Find:
      if (V && V->Content()) V->ShowSearchBar(!V->SearchBarShown());
      return true;
    case appcmd::New: CreateNewMessageW(P, nmNew, u""); return true;
    case appcmd::Open: OpenMessage(P); return true;
    case appcmd::Save: SaveMessages(P, nullptr); return true;
    case appcmd::Print: PrintMessages(P, nullptr, false); return true;
    case appcmd::ReplyToMail: {
      // The first modifier that matches decides, in the order Ctrl, Shift, Alt, so Ctrl+Shift
      // replies as Ctrl does. With Shift or no modifier, a selection in the viewer picks the
      // variant for selected text.
      std::u16string_view T;
      if (Ctrl) T = u"MsgReplyOriginator";
      else if (Sh) T = ViewerHasSelection(P) ? u"MsgReplyAllSelected" : u"MsgReplyAll";
      else if (Alt) T = u"MsgReplyNoQuotes";
      else T = ViewerHasSelection(P) ? u"MsgReplySelection" : u"MsgReplyStraight";
      ReplyMessages(P, Tag(T), nullptr);
      return true;
    }
    // The order differs from replying: Alt comes first, then Ctrl, then Shift, so Ctrl+Alt
    // forwards as Alt does and does not redirect.
    case appcmd::ForwardMail:
      if (Alt) ForwardMessages(P, Tag(u"MsgAltForward"), nullptr);
      else if (Ctrl) RedirectMessages(P, nullptr);
      else if (Sh) ForwardMessages(P, Tag(u"ForwardMIME"), nullptr);
      else ForwardMessages(P, Tag(u"MsgForward"), nullptr);
      return true;
    case appcmd::SendMail:
      if (!P.OnMailRun) return true;
      if (Sh) {
        // Every account: sent unless Alt, checked with Ctrl or Alt.
        P.OnMailRun(nullptr, !Alt, Ctrl || Alt, false);
      } else if (TUser *U = P.CurUser(); U && U != RootUser() && !U->IsRoot()) {
        // Both Ctrl and Alt dispatch the account's mail, one of them fetches it.
        const bool Both = Ctrl && Alt, One = Ctrl != Alt;
        // The three values by modifier: none gives true, false, false; Ctrl gives true, true,
        // false; Alt gives false, true, false; both give false, false, true.
        P.OnMailRun(U, !Alt, One, Both);
      }
      return true;
    default: return false;
  }
}

// The codes have their own numbering, apart from the frame commands: code 2 is command 22, the
// previous unread message, and code 3 is command 21, the next one.
bool PerformXButtonCode(TMsgListPane &P, int Code) {
  TMsgListWindowHooks &H = MsgListWindowHooks();
  switch (Code) {
    case 0: ProcessFrameCommand(P, 23); return true;
    case 1: ProcessFrameCommand(P, 24); return true;
    case 2: ProcessFrameCommand(P, 22); return true;
    case 3: ProcessFrameCommand(P, 21); return true;
    case 4: ReplyMessages(P, Tag(u"MsgReplyStraight"), nullptr); return true;
    case 5: ForwardMessages(P, Tag(u"MsgForward"), nullptr); return true;
    case 6: CreateNewMessageW(P, nmNew, u""); return true;
    case 7: {
      bool Set;
      // Shift clears the flag and Ctrl sets it. With neither, the shown message decides for all
      // messages concerned: flagged gives clearing, while unflagged or no message at all gives
      // setting.
      if (H.ShiftDown()) Set = false;
      else if (H.CtrlDown()) Set = true;
      else Set = !(P.LastMessage() && P.LastMessage()->Flagged());
      FlagMessages(P, Set ? mmflag::Flagged : 0, Set ? 0 : mmflag::Flagged, nullptr);
      return true;
    }
    case 8: DeleteMessages(P, nullptr, H.ShiftDown(), false); return true;
    default: return false;
  }
}

bool PerformXButton(TMsgListPane &P, int XButton) {
  const TWorkplaceSettings &S = WorkplaceSettings();
  if (XButton == 1) return PerformXButtonCode(P, S.XButton1Function);
  if (XButton == 2) return PerformXButtonCode(P, S.XButton2Function);
  return false;
}

// Builds one link per selected message, each ended by a line break, so an empty selection gives an
// empty text.
std::u16string GetMsgURLs(TMsgListPane &P) {
  std::vector<TMailMessage *> Sel;
  P.Messages().GetSelection(Sel, mlsNoGroups);
  std::u16string Text;
  for (TMailMessage *M : Sel) {
    TURLMsgID U;
    // Trimmed first, so that the brackets stand at the very ends: " <id1> " becomes "id1". The
    // second emptiness check is needed because an ID of just "<" is empty after the first step.
    std::string Id = TrimA(M->ID());
    if (!Id.empty() && Id.front() == '<') Id.erase(0, 1);
    if (!Id.empty() && Id.back() == '>') Id.pop_back();
    U.SetWStr(urlv::MsgID, Utf8ToUtf16(Id));
    if (M->Folder) U.SetWStr(urlv::Folder, M->Folder->FullUserNameSearchable());
    U.SetInt(urlv::Path, static_cast<std::int32_t>(M->BaseUID()));
    Text += U.FullCompile() + u"\r\n";
  }
  return Text;
}

void CopyMsgURLs(TMsgListPane &P) {
  const std::u16string Text = GetMsgURLs(P);
  // With nothing selected the clipboard keeps what it holds.
  if (!Text.empty()) MsgListWindowHooks().CopyToClipboard(Text);
}
