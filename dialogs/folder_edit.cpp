/*
 * Holds the decisions behind the folder properties dialog, apart from its windows: checks of names
 * and parents, the handler and pages a folder gets, the choices for its column source, and the
 * copying of settings. The checks return 0 or the id of the message to show. ReadFolderEditValues
 * shows the account's templates and identity where the folder has none, and StoreFolderEditValues
 * stores a value equal to the account's as empty, so the two must change together. Arrays of five
 * are matched by index throughout.
 */
#include "dialogs/folder_edit.h"

#include <algorithm>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_dirs.h"
#include "model/folder_files.h"
#include "model/folder_settings.h"
#include "model/imap_folders.h"
#include "platform/utf.h"

// The name is trimmed before any check, so "Work " clashes with "Work" and a name of blanks gives
// 1833. The first problem found is returned, and without a Parent the clash check is left out.
std::int32_t ValidateName(TMailFolder *Parent, TMailFolder *Folder, const std::u16string &AName) {
  const std::u16string name = TrimW(AName);
  if (name.empty()) return 1833;
  // The name becomes a directory's: what a file name cannot hold is refused.
  if (name.back() == u'.') return 2216;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\"*?/\\:").find(c) != std::u16string_view::npos) return 2216;
  if (Parent)
    for (int i = 0; i < Parent->Count(); ++i) {
      TMailFolder *S = Parent->GetSubfolder(i);
      // The folder being edited is skipped, or keeping its name unchanged would count as a clash
      // with itself.
      if (!S || S == Folder) continue;
      // A standard folder is known by its stored name and by the name the tree shows.
      if (CompareTextW(S->GetSearchableName(), name) == 0 || CompareTextW(S->DisplayName(), name) == 0) return 45;
    }
  return 0;
}

std::u16string FolderNameProblemText(std::int32_t Problem, const std::u16string &AName) {
  if (Problem == 0) return {};
  // Only this text has a place for the name, filled in trimmed as ValidateName compared it; the
  // others are shown as they are.
  if (Problem == 45) return FormatW(GetLngString(45), {TrimW(AName)});
  return GetLngString(Problem);
}

// With A holding B and B holding C, moving A below C walks C, B, A and gives 3155. Choosing A as
// its own parent is caught at the first step. A missing folder or parent is no problem.
std::int32_t ValidateParent(TMailFolder *Folder, TMailFolder *Parent) {
  if (!Folder || !Parent) return 0;
  // Walks up from the parent chosen; meeting the folder means it would stand below itself.
  int depth = 0;
  // The depth limit ends the walk even if the Owner links run in a circle.
  for (TMailFolder *P = Parent; P && depth < 100000; P = P->Owner, ++depth)
    if (P == Folder) return 3155;
  return 0;
}

// A higher score is a better claim on the folder and -1 means the kind does not apply. The server
// kinds score 100, so they win over the 10 of the base and virtual kinds.
int FolderEditHandlerScore(TFolderEditHandlerKind Kind, TMailFolder *F, bool Gathering) {
  if (!F) return -1;
  switch (Kind) {
    case fehBase: return F->NeedsBase() ? 10 : 0;
    case fehVirtual: return Gathering ? 10 : -1;
    case fehImap: return F->IsIMAP() ? 100 : -1;
    case fehEws:
      // The conditional binds more loosely than ||, so either test alone is enough for 100.
      return F->FolderTypeSource() == ftExchange || (F->ClassMetaInfo() & (1u << fmtExchange)) ? 100 : -1;
  }
  return -1;
}

// Only a strictly higher score replaces the best so far, so a tie keeps the earlier kind: a
// gathering folder that needs the base scores 10 twice and stays with fehBase. A null folder
// scores -1 everywhere and also ends with fehBase.
TFolderEditHandlerKind ChooseFolderEditHandler(TMailFolder *F, bool Gathering) {
  TFolderEditHandlerKind best = fehBase;
  int score = FolderEditHandlerScore(fehBase, F, Gathering);
  for (TFolderEditHandlerKind k : {fehVirtual, fehImap, fehEws})
    if (const int s = FolderEditHandlerScore(k, F, Gathering); s > score) {
      best = k;
      score = s;
    }
  return best;
}

// Starts with all pages on and takes away; the order of the steps counts, since later ones put
// pages back that earlier ones removed.
TFolderEditPages FolderEditPages(TFolderEditHandlerKind Kind, TMailFolder *F, bool FilterFolder, bool Restricted) {
  TFolderEditPages p;
  p.set();
  // The Filter page is only a filter folder's; the IMAP pages only an IMAP folder's.
  p.reset(fepFilter);
  p.reset(fepImap);
  p.reset(fepImapDownload);
  if (Restricted && p.count() > 6) p.reset(fepIdentity);
  // A server folder's pages: the EWS page handler hides further ones itself.
  if (Kind == fehImap || Kind == fehEws) {
    p.reset(fepAdditional);
    // Both server kinds get the two IMAP pages back, the EWS kind included.
    p.set(fepImap);
    p.set(fepImapDownload);
    p.reset(fepSound);
  }
  if (Kind == fehVirtual) {
    // Folders gathered from others keep no messages, templates or identity of their own.
    if (F && (F->ClassMetaInfo() & 1u))
      for (TFolderEditPage q : {fepNewMessage, fepReply, fepForward, fepConfirmation, fepQuickReply, fepMemo,
                                fepDeletion, fepSound, fepIdentity, fepAdditional, fepImap, fepImapDownload})
        p.reset(q);
    // FilterFolder has an effect only here, so with another handler the Filter page stays hidden.
    if (FilterFolder) p.set(fepFilter);
  }
  // Templates is the parent node of these five pages, so it is shown exactly when one of them is.
  // It has to be worked out last, after every step that may hide them.
  const bool anyTemplate = p[fepNewMessage] || p[fepReply] || p[fepForward] || p[fepConfirmation] || p[fepQuickReply];
  p.set(fepTemplates, anyTemplate);
  return p;
}

// A result of fepPageCount means the page stands at the top level of the tree, not that it is
// unknown.
TFolderEditPage FolderEditPageParent(TFolderEditPage P) {
  switch (P) {
    case fepImapDownload: return fepImap;
    case fepNewMessage:
    case fepReply:
    case fepForward:
    case fepConfirmation:
    case fepQuickReply: return fepTemplates;
    default: return fepPageCount;
  }
}

std::vector<TFolderEditPage> FolderEditPageOrder(const TFolderEditPages &Shown) {
  // The enumeration's order is the tree's depth-first order.
  std::vector<TFolderEditPage> out;
  for (int i = 0; i < fepPageCount; ++i)
    if (Shown[static_cast<std::size_t>(i)]) out.push_back(static_cast<TFolderEditPage>(i));
  return out;
}

// Wraps at both ends of the shown pages. A Current that is not shown gives the first page in
// either direction, and with nothing shown the answer is fepGeneral.
TFolderEditPage NextFolderEditPage(const TFolderEditPages &Shown, TFolderEditPage Current, bool Forward) {
  const std::vector<TFolderEditPage> order = FolderEditPageOrder(Shown);
  if (order.empty()) return fepGeneral;
  auto it = std::find(order.begin(), order.end(), Current);
  if (it == order.end()) return order.front();
  const std::size_t i = static_cast<std::size_t>(it - order.begin());
  if (Forward) return order[(i + 1) % order.size()];
  // The size is added before 1 is taken off because the index is unsigned: from index 0 of four
  // pages, (0 + 4 - 1) % 4 gives 3.
  return order[(i + order.size() - 1) % order.size()];
}

// Lists the sources a folder's columns can come from and sets Selected to the current one. The
// account is offered only if there is one, the parent only below the top level. Selected is a
// valid index for any folder and -1, with an empty list, for null.
std::vector<TColumnEntry> FolderColumnEntries(TMailFolder *F, const std::vector<TViewModeName> &ViewModes,
                                              int &Selected) {
  std::vector<TColumnEntry> out;
  Selected = -1;
  if (!F) return out;
  int account = -1, parent = -1, own;
  if (F->User) {
    account = static_cast<int>(out.size());
    out.push_back({mlvfctAccount, {}, GetLngString(6582)});
  }
  own = static_cast<int>(out.size());
  out.push_back({mlvfctOwnSettings, {}, GetLngString(6583)});
  // A folder directly under the account's root counts as top, so the root is not offered as a
  // parent to copy from.
  const bool top = !F->Owner || (F->User && F->Owner == F->User->Folders);
  if (!top) {
    parent = static_cast<int>(out.size());
    out.push_back({mlvfctParentFolder, {}, GetLngString(6584)});
  }
  const std::size_t firstMode = out.size();
  for (const auto &[id, name] : ViewModes) out.push_back({mlvfctViewMode, id, GetLngString(6585) + u" " + name});
  switch (ColumnsType(F)) {
    case mlvfctParentFolder: Selected = parent; break;
    case mlvfctAccount: Selected = account; break;
    case mlvfctViewMode: {
      // With no view modes to choose from, the parent is selected instead; a top folder has none,
      // so parent is still -1 and the fallback below applies.
      if (ViewModes.empty()) {
        Selected = parent;
        break;
      }
      const std::string id = Utf16ToUtf8(ViewModeID(F));
      // Starts at the first view mode because the entries before it have empty ids, which an empty
      // stored id would match.
      for (std::size_t i = firstMode; i < out.size(); ++i)
        if (out[i].ViewModeID == id) Selected = static_cast<int>(i);
      break;
    }
    default: break;
  }
  // Catches each case where the stored source has no entry in the list, such as a view mode that
  // is gone.
  if (Selected < 0) Selected = own;
  return out;
}

// Own settings are the default: they are stored for a null Entry and for a view mode whose id is
// no longer in ViewModes. The id is written only on a match, so the view-mode type is never stored
// with an id outside the list.
void StoreColumnEntry(TMailFolder *F, const TColumnEntry *Entry, const std::vector<TViewModeName> &ViewModes) {
  if (!F) return;
  TFolderColumnsType type = mlvfctOwnSettings;
  if (Entry) {
    switch (Entry->Type) {
      case mlvfctAccount:
      case mlvfctParentFolder: type = Entry->Type; break;
      case mlvfctViewMode:
        for (const auto &[id, name] : ViewModes)
          if (id == Entry->ViewModeID) {
            type = mlvfctViewMode;
            SetViewModeID(F, Utf8ToUtf16(id));
          }
        break;
      default: break;
    }
  }
  SetColumnsType(F, type);
}

namespace {

// The text with line breaks of one form ("\n") and without trailing ones:
// the template editor gives back "\n" where the account stored "\r\n".
std::u16string WithoutTrailingBreaks(const std::u16string &Text) {
  // Drops a "\r" only in front of "\n", so a lone one inside the text stays: "a\r\nb\r\n\r\n"
  // becomes "a\nb".
  std::u16string S;
  S.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i)
    if (!(Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n')) S.push_back(Text[i]);
  while (!S.empty() && (S.back() == u'\r' || S.back() == u'\n')) S.pop_back();
  return S;
}

// The account's five templates in the dialog's order.
void AccountTemplates(TUser *U, std::u16string (&Out)[5]) {
  // Without an account the five texts stay empty, and FolderTemplateToStore then keeps any text
  // that is more than line breaks.
  if (!U) return;
  TAccountSettings S(*U);
  Out[0] = S.GetTemplateW();
  Out[1] = S.GetReplyTemplateW();
  Out[2] = S.GetFwdTemplateW();
  Out[3] = S.GetConfirmTemplateW();
  Out[4] = S.GetQReplyTemplateW();
}

void AccountIdentity(TUser *U, std::u16string (&Out)[5]) {
  if (!U) return;
  TAccountSettings S(*U);
  Out[0] = S.GetFromName();
  Out[1] = S.GetFromAddr();
  Out[2] = S.GetOrg();
  Out[3] = S.GetReplyName();
  Out[4] = S.GetReplyAddr();
}

// In the same order as AccountIdentity fills its array, since reading and storing walk both with
// one index.
constexpr std::int32_t kIdentityIds[5] = {fldv::FromName, fldv::FromAddr, fldv::Org, fldv::ReplyName,
                                          fldv::ReplyAddr};

}  // namespace

// The normalised forms serve only the comparison; a text that differs is stored as typed. "Hi"
// against the account's "Hi\r\n" stores an empty string, so the folder goes on following the
// account. An emptied text is stored empty as well and reads back as the account's.
std::u16string FolderTemplateToStore(const std::u16string &Text, const std::u16string &AccountText) {
  return WithoutTrailingBreaks(Text) == WithoutTrailingBreaks(AccountText) ? std::u16string() : Text;
}

TFolderEditValues ReadFolderEditValues(TMailFolder *F) {
  TFolderEditValues v;
  if (!F) return v;
  TUser *U = F->User;
  // The qualified call takes TDataContainer's own reader, past any that TMailFolder may declare.
  // The identity, deletion folders and memo are read this way too, and StoreFolderEditValues
  // writes them in the same manner.
  v.Dir = F->TDataContainer::GetWStr(fldv::FolderDir);
  v.KeepMsgs = F->GetBool(fldv::PurgeMsgs);
  v.KeepDays = F->GetBool(fldv::PurgeDays);
  v.MaxMsgs = F->GetInt(fldv::MaxMsgs);
  v.MaxDays = F->GetInt(fldv::MaxDays);
  v.ExitPurge = F->GetBool(fldv::ExitPurge);
  v.ExitCompress = F->ExitCompress();
  const std::int32_t rate = F->GetInt(fldv::DelRate);
  // A missing or negative rate is shown as 50, and storing the dialog's values then writes that 50
  // to the folder.
  v.DelRate = rate > 0 ? rate : 50;
  v.FlushCachedOnExit = F->GetBool(fldv::FlushCachedOnExit);
  v.OKTicker = F->GetBool(fldv::OKTicker);
  v.UsePrnCtl = UsePrnCtl(F);
  v.Charset = DefaultViewXLT(F);
  v.DownloadMode = F->GetInt(imapv::DownloadOption[0]);
  v.DownloadUnseen = F->GetInt(imapv::DownloadOption[1]);
  v.DownloadSeen = F->GetInt(imapv::DownloadOption[2]);
  v.DownloadOnTimer = F->GetBool(fldv::DownloadOnTimer);
  v.DownloadOnManual = F->GetBool(fldv::DownloadOnManual);

  std::u16string account[5];
  AccountTemplates(U, account);
  const std::u16string own[5] = {TemplateW(F), ReplyTemplateW(F), FwdTemplateW(F),
                                 ReadTemplateTriple(*F, fldv::ConfirmTemplate), F->GetWStr(fldv::QReplyTemplateW)};
  for (int i = 0; i < 5; ++i) v.Templates[i] = own[i].empty() ? account[i] : own[i];

  v.ConfirmPersonal = F->GetBool(fldv::ConfirmPersonal);
  v.ConfirmAsk = F->GetBool(fldv::ConfirmAsk);
  v.ConfirmAction = F->GetInt(fldv::ConfirmAction);
  v.ShowQReply = F->GetInt(fldv::ShowQReply);
  const std::int32_t sound = F->GetInt(fldv::PlaySound);
  // PlaySound packs two settings: bits 0 and 1 are the choice, bit 2 the own time. A stored 6
  // reads as choice 2 with its own time, and storing gives (2 & 3) | 4 = 6 again.
  v.SoundChoice = sound & 3;
  v.OwnSoundTime = (sound & 4) != 0;
  v.SoundFile = F->GetWStr(fldv::InSound);
  v.SoundTime = Utf8ToUtf16(SoundTime(F).Text());

  std::u16string identity[5];
  AccountIdentity(U, identity);
  for (int i = 0; i < 5; ++i) {
    const std::u16string mine = F->TDataContainer::GetWStr(kIdentityIds[i]);
    v.Identity[i] = mine.empty() ? identity[i] : mine;
  }

  v.OwnDeletion = F->GetBool(fldv::OwnDelSettings);
  // A folder that follows its account shows the account's modes and folders. They are for display
  // only, since they are not written back while OwnDeletion is off.
  if (v.OwnDeletion || !U) {
    v.DelMode = F->GetInt(fldv::DelMode);
    v.AltDelMode = F->GetInt(fldv::AltDelMode);
    v.DelFolder = F->TDataContainer::GetWStr(fldv::DelFolderName);
    v.AltDelFolder = F->TDataContainer::GetWStr(fldv::AltDelFolderName);
  } else {
    TAccountSettings S(*U);
    v.DelMode = U->GetDeleteMode(false);
    v.AltDelMode = U->GetDeleteMode(true);
    v.DelFolder = S.GetDelFolderName();
    v.AltDelFolder = S.GetAltDelFolderName();
  }
  v.CompressEmptied = F->GetBool(fldv::CompressEmpty);
  v.AltPurge = F->GetBool(fldv::PurgeWithAltDel);
  v.Memo = F->TDataContainer::GetWStr(fldv::FolderMemo);
  return v;
}

// Gives 1833 for a blank name and 1832 for one the account does not find; without an account no
// name can be found.
std::int32_t CheckDeletionFolder(TUser *U, const std::u16string &Name) {
  const std::u16string name = TrimW(Name);
  if (name.empty()) return 1833;
  // The same look-up the folder uses when it resolves its deletion folders.
  if (!U || !U->FindFolder(name)) return 1832;
  return 0;
}

// The result tells whether OKTicker changed, not whether storing worked; a null folder also gives
// false. Restricted leaves the stored identity untouched.
bool StoreFolderEditValues(TMailFolder *F, const TFolderEditValues &V, bool Restricted) {
  if (!F) return false;
  TUser *U = F->User;
  if (!Restricted) {
    std::u16string identity[5];
    AccountIdentity(U, identity);
    // A value equal to the account's is stored empty: the folder follows the account.
    for (int i = 0; i < 5; ++i)
      F->TDataContainer::SetWStr(kIdentityIds[i], V.Identity[i] == identity[i] ? std::u16string() : V.Identity[i]);
  }
  F->TDataContainer::SetWStr(fldv::FolderDir, V.Dir);
  F->SetInt(fldv::MaxMsgs, V.MaxMsgs);
  F->SetInt(fldv::MaxDays, V.MaxDays);
  // Compared before the line below overwrites the old value.
  const bool tickerChanged = F->GetBool(fldv::OKTicker) != V.OKTicker;
  F->SetBool(fldv::OKTicker, V.OKTicker);
  F->SetBool(fldv::ExitPurge, V.ExitPurge);
  F->SetExitCompress(V.ExitCompress);
  F->SetBool(fldv::PurgeMsgs, V.KeepMsgs);
  F->SetBool(fldv::PurgeDays, V.KeepDays);
  F->SetBool(fldv::FlushCachedOnExit, V.FlushCachedOnExit);

  std::u16string account[5];
  AccountTemplates(U, account);
  std::u16string store[5];
  for (int i = 0; i < 5; ++i) store[i] = FolderTemplateToStore(V.Templates[i], account[i]);
  SetTemplateW(F, store[0]);
  SetReplyTemplateW(F, store[1]);
  SetFwdTemplateW(F, store[2]);
  WriteTemplateTriple(*F, fldv::ConfirmTemplate, store[3]);
  F->SetWStr(fldv::QReplyTemplateW, store[4]);

  F->SetInt(fldv::DelRate, V.DelRate);
  F->TDataContainer::SetWStr(fldv::FolderMemo, V.Memo);
  F->SetWStr(fldv::InSound, V.SoundFile);
  TTimeInterval t;
  t.AssignStr(V.SoundTime);
  SetSoundTime(F, t);
  F->SetInt(fldv::PlaySound, (V.SoundChoice & 3) | (V.OwnSoundTime ? 4 : 0));
  F->SetBool(fldv::ConfirmPersonal, V.ConfirmPersonal);
  F->SetBool(fldv::ConfirmAsk, V.ConfirmAsk);
  F->SetInt(fldv::ConfirmAction, V.ConfirmAction);
  F->SetInt(fldv::ShowQReply, V.ShowQReply);

  F->SetBool(fldv::OwnDelSettings, V.OwnDeletion);
  // With own settings off only the flag is stored; modes, names and the two purge options keep
  // their earlier values in the folder and are there again if the flag is set later.
  if (V.OwnDeletion) {
    F->SetInt(fldv::DelMode, V.DelMode);
    // Only mode 2 uses a folder name, so with any other mode the stored name is cleared.
    F->TDataContainer::SetWStr(fldv::DelFolderName, V.DelMode == 2 ? TrimW(V.DelFolder) : std::u16string());
    F->SetInt(fldv::AltDelMode, V.AltDelMode);
    F->TDataContainer::SetWStr(fldv::AltDelFolderName, V.AltDelMode == 2 ? TrimW(V.AltDelFolder) : std::u16string());
    F->SetBool(fldv::CompressEmpty, V.CompressEmptied);
    F->SetBool(fldv::PurgeWithAltDel, V.AltPurge);
    // Runs after both modes and both names are written, because it works on the folder's stored
    // settings.
    FixupDelFolders(F);
  }

  // Written only on a real change, as this also marks the account's folders as changed.
  if (V.Charset != DefaultViewXLT(F)) {
    SetDefaultViewXLT(F, V.Charset);
    if (U) U->SetChanges(uchFolders, true);
  }
  if (F->IsIMAP()) {
    F->SetInt(imapv::DownloadOption[0], V.DownloadMode);
    F->SetInt(imapv::DownloadOption[1], V.DownloadUnseen);
    F->SetInt(imapv::DownloadOption[2], V.DownloadSeen);
    F->SetBool(fldv::DownloadOnTimer, V.DownloadOnTimer);
    F->SetBool(fldv::DownloadOnManual, V.DownloadOnManual);
  }
  // Marks the folder modified even if every value came back unchanged.
  F->SetModified(true);
  return tickerChanged;
}
