/*
 * Moves message addresses into and out of the address book, which is reached through the hooks
 * alone. AddSenders picks one of three routes: a given text goes straight to the editor, two or
 * more distinct addresses go to the mass-add window, and the rest starts a walk that offers one
 * message and waits for OnOK before the next. The callback objects handed to the editor are owned
 * by two static maps keyed by pane, so EndPaneAddressWalks has to run before a pane goes away.
 * DelSenders asks first, then gathers distinct addresses and deletes them one by one.
 */
#include "msglist/pane/address_helpers.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_text_helpers.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_pane.h"

namespace {

// Owns the walk of each pane. Storing a new walk under the same key destroys the former one, which
// gives up its message copies.
std::map<TMsgListPane *, std::unique_ptr<TMsgCtlAddCtrl>> &Walks() {
  static std::map<TMsgListPane *, std::unique_ptr<TMsgCtlAddCtrl>> W;
  return W;
}

// The refreshing callback of the pane's last interactive add of a text.
std::map<TMsgListPane *, std::unique_ptr<TAddrAddRefreshCtrl>> &Refreshers() {
  // Kept apart from Walks, so adding a given text leaves a running walk in place.
  static std::map<TMsgListPane *, std::unique_ptr<TAddrAddRefreshCtrl>> R;
  return R;
}

struct TNameAddr {
  std::u16string Name, Address;
};

// The addresses of header values, each once: the display name decoded and
// dropped when it is the address, an empty one made of the address's local
// part, a quoted one unquoted.
std::vector<TNameAddr> ReadAddresses(const std::vector<std::string> &Values, bool NameFromAddress = true) {
  TRFCAddressList L;
  for (const std::string &V : Values)
    if (!TrimA(V).empty()) L.AddFromString(std::string_view(V));
  L.RemoveDuplicates();
  std::vector<TNameAddr> R;
  for (int i = 0; i < L.Count(); ++i) {
    TRFCAddressItem *A = L.GetAddress(i);
    const std::u16string Addr = A->AddrW();
    std::u16string Name = L.GetNameDecodedW(i);
    if (Name == Addr) Name.clear();
    if (Name.empty() && NameFromAddress) {
      const std::size_t At = Addr.find(u'@');
      Name = At == std::u16string::npos ? Addr : Addr.substr(0, At);
    }
    if (Name.size() > 2 && Name.front() == u'"' && Name.back() == u'"') Name = Name.substr(1, Name.size() - 2);
    R.push_back({Name, Addr});
  }
  return R;
}

std::vector<std::string> EntriesOf(TMailMessage *M, const std::vector<std::int32_t> &Entries) {
  std::vector<std::string> L;
  M->GetAddressList(L, false);
  std::vector<std::string> R;
  // Entry numbers are positions in the message's address list. A list that is too short is no
  // error: with two items, asking for 1, 2 and 6 gives item 1 alone.
  for (std::int32_t E : Entries)
    if (E >= 0 && static_cast<std::size_t>(E) < L.size()) R.push_back(L[static_cast<std::size_t>(E)]);
  return R;
}

// True for a lone separator standing where a name or an address belongs; longer text that contains
// one is kept.
bool OnlySeparator(const std::u16string &S) { return S == u";" || S == u","; }

// Falls back to the folder's account and may still give nullptr, when the pane has neither.
TUser *PaneAccount(TMsgListPane &P) {
  if (P.CurUser()) return P.CurUser();
  return P.CurFolder() ? P.CurFolder()->User : nullptr;
}

}  // namespace

PL_HOOK_TABLE(TMsgListAddressBookHooks, MsgListAddressBookHooks)

// ---- TABMassAdder

void TABMassAdder::Collect(const std::vector<TMailMessage *> &Msgs, bool ARcpts) {
  // Everything is reset first, so one adder can collect several times. Messages holds plain
  // pointers and does not keep the messages alive.
  Rcpts = ARcpts;
  Messages = Msgs;
  Addresses.clear();
  Entries.clear();
  User = nullptr;
  // Maps the upper-cased address to an index into Entries; a pointer would not survive the vector
  // growing.
  std::map<std::u16string, std::size_t> Seen;
  const std::vector<std::int32_t> Slots =
      Rcpts ? std::vector<std::int32_t>{3, 4, 5} : std::vector<std::int32_t>{1, 2, 6};
  for (TMailMessage *M : Msgs) {
    if (!M || !M->Folder) continue;
    if (!User) User = M->Folder->User;
    const bool Signed = !Rcpts && M->HasPKCS7Sig();
    for (const TNameAddr &A : ReadAddresses(EntriesOf(M, Slots), false)) {
      if (A.Address.empty() || OnlySeparator(A.Address)) continue;
      const std::u16string Name = OnlySeparator(A.Name) ? std::u16string() : A.Name;
      // The size is taken before the push below, so it is the index the new entry will get; for an
      // address already seen, emplace leaves the stored index alone.
      auto [It, New] = Seen.emplace(UpperCaseW(A.Address), Entries.size());
      if (New) Entries.push_back({Name, A.Address});
      TMassAddress &E = Entries[It->second];
      if (E.Name.empty()) E.Name = Name;
      // The first signed message wins. It is noted by folder, index and UID, so finding it later
      // does not need the message object.
      if (Signed && !E.Signed) {
        E.Signed = true;
        E.SignedIdx = M->BaseIdx;
        E.SignedUID = M->BaseUID();
        E.SignedFolder = M->Folder;
      }
    }
  }
  // The texts show the local part for a name no message gives.
  for (const TMassAddress &E : Entries) {
    std::u16string Name = E.Name;
    // Without an @, find gives npos and substr takes the whole address. Entries keeps the empty
    // name, so a reader can tell a given name from a made-up one.
    if (Name.empty()) Name = E.Address.substr(0, E.Address.find(u'@'));
    Addresses.push_back(FormatNameAddr(Name, E.Address));
  }
}

// ---- TMsgCtlAddCtrl

TMsgCtlAddCtrl::TMsgCtlAddCtrl(TMsgListPane *AOwner, std::vector<TMailMessage *> Msgs, TUser *AUser)
    : fMsgs(std::move(Msgs)), fCurUser(AUser), fOwner(AOwner) {}

// Gives back the one use that each copy from AddSenders holds.
TMsgCtlAddCtrl::~TMsgCtlAddCtrl() {
  for (TMailMessage *M : fMsgs)
    if (M) M->DecUse();
}

void TMsgCtlAddCtrl::NextMessage() {
  fCurMsg = nullptr;
  const int N = static_cast<int>(fMsgs.size());
  while (fMsgIndex < N && !fMsgs[static_cast<std::size_t>(fMsgIndex)]) ++fMsgIndex;
  if (fMsgIndex >= N) return;
  fCurMsg = fMsgs[static_cast<std::size_t>(fMsgIndex)];
  // Moved on before the offer, because an editor that answers at once comes back here through OnOK
  // and would get the same message again. It also makes Finished true as soon as the last message
  // is offered.
  ++fMsgIndex;
  fCurXlat = fCurMsg->GetXlatIndex();
  fCurMsg->GetAddressListDC(fCurAddr);
  AddAddresses(AddressEntries());
}

void TMsgCtlAddCtrl::AddAddresses(const std::vector<std::int32_t> &Entries) {
  if (fCanceled) return;
  std::vector<std::string> Values;
  // The values are copied out before the first offer, as a nested NextMessage refills fCurAddr.
  for (std::int32_t E : Entries) Values.push_back(fCurAddr.GetItem(E));
  for (const TNameAddr &A : ReadAddresses(Values)) AddOne(A.Name, A.Address);
}

void TMsgCtlAddCtrl::AddOne(std::u16string Name, const std::u16string &Address) {
  if (Address.empty() || OnlySeparator(Address)) return;
  if (OnlySeparator(Name)) Name.clear();
  MsgListAddressBookHooks().AddAddressInteractiveEx(FormatNameAddr(Name, Address), this, fAddAB, fAddGroups);
}

void TMsgCtlAddCtrl::OnOK(TAddressEditorResult *Sender) {
  // After the last message an accept changes nothing, not even the remembered book and groups.
  if (Finished() || fCanceled) return;
  // The choice is carried over to the next offer: groups 3 and 12 become "3+12". Without a book
  // the groups stay empty, and a null Sender leaves the former choice standing.
  if (Sender) {
    fAddAB = Sender->Book;
    fAddGroups.clear();
    if (Sender->Book)
      for (std::intptr_t G : Sender->Groups) {
        if (!fAddGroups.empty()) fAddGroups += u"+";
        fAddGroups += IntToStrW(static_cast<std::int64_t>(G));
      }
  }
  NextMessage();
}

// Only OnOK moves a walk on, so after a cancel it rests where it is until a new walk or the pane's
// end frees it.
void TMsgCtlAddCtrl::OnCancel(TAddressEditorResult *) {}

void TMsgCtlAddSendersCtrl::FillAddressItem(TObject *AI) {
  TMailMessage *M = fCurMsg;
  // The signature is checked before loading, so an unsigned message costs no read of its content.
  // The certificate hook may be empty.
  if (!AI || !M || !M->HasPKCS7Sig() || !M->Folder || !SignerCertificatesHook()) return;
  TMsgContentLoader Loader;
  Loader.User = fCurUser ? fCurUser : M->Folder->User;
  std::unique_ptr<TMsgContent> Content = Loader.LoadFromFolderByIndex(M->Folder, M->BaseIdx);
  if (!Content) return;
  const std::vector<TSignerCertificate> Certs = SignerCertificatesHook()(*Content);
  if (!Certs.empty()) MsgListAddressBookHooks().AddSignerCertsToAddressItem(Certs, AI, Loader.User);
}

// ---- the pane's commands

TMsgCtlAddCtrl *PaneAddressWalk(TMsgListPane &P) {
  // Uses find, since operator[] would leave an empty entry behind for a pane that never had a
  // walk.
  auto It = Walks().find(&P);
  return It == Walks().end() ? nullptr : It->second.get();
}

void EndPaneAddressWalks(TMsgListPane &P) {
  Walks().erase(&P);
  Refreshers().erase(&P);
}

// The null list is not looked at while S has text; an empty S adds the senders of the selection
// instead.
void VFCmdSaveToAddrBook(TMsgListPane &P, const std::u16string &S) { AddSenders(P, false, nullptr, S); }

void AddSenders(TMsgListPane &P, bool Rcpts, const std::vector<TMailMessage *> *MsgList,
                const std::u16string &ForceStr) {
  TMsgListAddressBookHooks &H = MsgListAddressBookHooks();
  if (!ForceStr.empty()) {
    // The callback lives until the pane's next add or the pane's end.
    auto &Refresh = Refreshers()[&P];
    // Frees the pane's previous callback; an editor that still holds it can tell by its Life
    // pointer.
    Refresh = std::make_unique<TAddrAddRefreshCtrl>(PaneAccount(P));
    H.AddAddressInteractiveEx(ForceStr, Refresh.get(), nullptr, u"");
    return;
  }
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  if (L.Empty()) return;
  TABMassAdder Adder;
  Adder.Collect(L.List(), Rcpts);
  // Counts distinct addresses, not messages: two messages from one sender give 1 and take the
  // walk, while one message with two addresses goes to the window.
  if (Adder.Count() >= 2) {
    H.ShowMassAdder(Adder);
    return;
  }
  // The walk keeps copies of the messages while the editor is open.
  std::vector<TMailMessage *> Copies;
  for (TMailMessage *M : L.List())
    if (M) Copies.push_back(M->_Copy(true));
  std::unique_ptr<TMsgCtlAddCtrl> W;
  if (Rcpts) W = std::make_unique<TMsgCtlAddRcptsCtrl>(&P, std::move(Copies), PaneAccount(P));
  else W = std::make_unique<TMsgCtlAddSendersCtrl>(&P, std::move(Copies), PaneAccount(P));
  // Taken before the move empties W. The map must own the walk before the first offer, so that
  // PaneAddressWalk finds it while the editor opens.
  TMsgCtlAddCtrl *Walk = W.get();
  Walks()[&P] = std::move(W);
  Walk->NextMessage();
}

void DelSenders(TMsgListPane &P, bool Rcpts, const std::vector<TMailMessage *> *MsgList) {
  TPaneMsgList L = MsgListOrSelection(P, MsgList, mlsNoGroups);
  if (L.Empty()) return;
  const HWND Owner = PaneParentHandle(P);
  if (!AskOkCancel(GetLngStringDef(315, u"OK to delete the related entry from Address Book?"), Owner)) return;
  // The messages' accounts have their folders brought up to date first.
  std::set<TUser *> Accounts;
  // insert reports true for a new account only, so an account with many messages is updated once.
  for (TMailMessage *M : L.List())
    if (M && M->Folder && M->Folder->User && Accounts.insert(M->Folder->User).second) M->Folder->User->UpdateFolders();
  std::set<std::u16string> Addresses;
  for (TMailMessage *M : L.List()) {
    if (!M) continue;
    const std::u16string Text = UpperCaseW(Rcpts ? M->ToAddrW() : M->FromAddrW());
    std::u16string Cur;
    auto Flush = [&] {
      std::u16string T = TrimW(Cur);
      if (!T.empty()) Addresses.insert(T);
      Cur.clear();
    };
    for (char16_t C : Text) {
      if (C == u';' || C == u',') Flush();
      else Cur += C;
    }
    // The last address has no separator after it and would be lost without this call. Blank
    // pieces, as between two separators, are dropped by Flush.
    Flush();
  }
  TMsgListAddressBookHooks &H = MsgListAddressBookHooks();
  TUser *U = PaneAccount(P);
  int Deleted = 0;
  // The set hands over each address once, in sorted order. A negative answer counts as 0 and
  // cannot lower the total.
  for (const std::u16string &A : Addresses) Deleted += std::max(0, H.DeleteAddress(U, A));
  if (Deleted == 0)
    ErrorBox(GetLngStringDef(316, u"There are no Address Book entries with such address(es) found"), Owner);
  else
    InfoBox(FormatW(GetLngStringDef(325, u"%d entries have been deleted"), {Deleted}), Owner);
}
