/*
 * Fits a folder properties dialog to EWS folders and carries its changes to the server.
 * SetupDialog rearranges the controls and loads the folder's settings, DownloadModeChanged
 * switches between own and inherited download preferences, and CollectData writes the settings
 * back. ValidateRest creates, renames or moves the folder on the server, and changes local data
 * for a rename or move only once the server has agreed. A null folder stands for one still to be
 * created.
 */
#include "connectors/ews/ews_folder_edit.h"

#include <algorithm>
#include <utility>

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "model/account.h"
#include "platform/utf.h"

namespace ews {
namespace {

std::u16string Trimmed(const std::u16string &S) {
  const std::size_t B = S.find_first_not_of(u" \t"), E = S.find_last_not_of(u" \t");
  return B == std::u16string::npos ? std::u16string() : S.substr(B, E - B + 1);
}

// The search goes on behind the inserted text, so a replacement that contains From is not replaced
// again. From must not be empty, because an empty text is found at every position.
std::u16string Replaced(std::u16string S, const std::u16string &From, const std::u16string &To) {
  for (std::size_t P = 0; (P = S.find(From, P)) != std::u16string::npos; P += To.size()) S.replace(P, From.size(), To);
  return S;
}

// The server's key of a parent: empty for the account's root.
std::string ParentKeyOf(TUser *U, TMailFolder *Parent) {
  return !Parent || Parent == U->Folders ? std::string() : Parent->GetAStr(kEwsFolderKey);
}

// A standard folder of the server directly under the account's root.
bool StandardUnderRoot(TMailFolder *F) {
  // A null folder or one without a user gives false, so a new folder never counts as a standard
  // one.
  return F && F->User && F->Owner == F->User->Folders && !F->GetWStr(kEwsFolderKind).empty() &&
         F->GetFolderType() != 0;
}

// What the lists of unread and of read messages offer, by item index.
std::u16string DownloadLevelText(std::int32_t Level) {
  static const char16_t *const kLevels[] = {u"Get only message header", u"Get message header and textual parts",
                                            u"Get entire message"};
  // Values outside the list are pulled to its ends: -1 reads as the header only, 7 as the entire
  // message.
  return kLevels[std::clamp(Level, 0, 2)];
}

}  // namespace

std::vector<TEwsDwnPrefsLine> EwsInheritedDwnPrefs(TUser *U, TMailFolder *Parent) {
  if (!U) return {};
  // The first owner from Parent up whose settings cover its sub-folders
  // (mode 2) gives them; an owner's settings for itself alone (mode 1) are
  // not its sub-folders'. Without such an owner, or past a mode the page does
  // not know, the account's apply.
  TDataContainer *Source = U;
  int Depth = 0;
  // With a parent of mode 1 below an owner of mode 2, the loop passes the first and takes the
  // second. The depth limit ends the walk even if the owners form a ring.
  for (TMailFolder *P = Parent; P && P != U->Folders && Depth < 10000; P = P->Owner, ++Depth) {
    const std::int32_t Mode = P->GetInt(kEwsDownloadMode);
    if (Mode == 2) {
      Source = P;
      break;
    }
    if (Mode != 0 && Mode != 1) break;
  }
  std::vector<TEwsDwnPrefsLine> Lines;
  // The two download triggers get a line only when switched on, whereas the unread and read levels
  // are always listed.
  if (Source->GetBool(kEwsDownloadOnTimer)) Lines.push_back({u"", u"Download during periodical checks"});
  if (Source->GetBool(kEwsDownloadOnManual)) Lines.push_back({u"", u"Download on \"Receive new mail\" command"});
  Lines.push_back({u"Unread messages: ", DownloadLevelText(Source->GetInt(kEwsDownloadUnseen))});
  Lines.push_back({u"Read messages: ", DownloadLevelText(Source->GetInt(kEwsDownloadSeen))});
  return Lines;
}

int TEwsFolderEditHandler::IsMine(TMailFolder *F) { return dynamic_cast<TEwsMailFolder *>(F) ? 100 : -1; }

void TEwsFolderEditHandler::SetupDialog() {
  TMailFolder *F = fFolder;
  TEwsFolderDialog &D = fDlg;
  D.SetVisible("tsIMAP", true);
  D.SetVisible("tsImapDownload", true);
  D.SetVisible("tsPOP", false);
  // Each general control takes the place of its IMAP twin, which is then hidden, so the rest of
  // the code works with the general names.
  const std::pair<const char *, const char *> Twins[] = {
      {"cbKeepMsgs", "cbImapKeepMsgs"}, {"cbKeepDays", "cbImapKeepDays"},   {"eMaxMsgs", "eImapMaxMsgs"},
      {"eMaxDays", "eImapMaxDays"},     {"cbPurge", "cbImapPurgeExit"},     {"cbExitCompress", "cbImapCompressExit"},
  };
  for (auto [Control, Twin] : Twins) {
    D.PutInPlaceOf(Control, Twin);
    D.SetVisible(Twin, false);
  }
  D.SetCaption("cbExitCompress", D.Caption("cbImapCompressExit"));
  for (const char *C : {"bFlushImap", "eImapName", "lbImapName"}) D.SetVisible(C, F != nullptr);
  if (F) {
    D.SetText("eImapName", F->FullDisplayName());
    D.SetItemIndex("cobDownloadMode", F->GetInt(kEwsDownloadMode));
    D.SetItemIndex("cobUnseen", F->GetInt(kEwsDownloadUnseen));
    D.SetItemIndex("cobSeen", F->GetInt(kEwsDownloadSeen));
    D.SetChecked("cbDwnOnTimer", F->GetBool(kEwsDownloadOnTimer));
    D.SetChecked("cbDwnOnManual", F->GetBool(kEwsDownloadOnManual));
    D.SetText("edName", F->DisplayName());
  }
  // What the folder inherits from where it stands: an existing folder from
  // its owner, a new one from the parent chosen for it.
  TMailFolder *Parent = F ? F->Owner : D.Parent();
  TUser *U = F ? F->User : Parent ? Parent->User : nullptr;
  D.SetInheritedDwnPrefs(EwsInheritedDwnPrefs(U, Parent));
  // Must follow the loading of the download mode above, as it reads the selected item to decide
  // which group is shown.
  DownloadModeChanged();
  // A name field that came locked is opened again, except for a standard folder directly under the
  // account's root, which keeps its name.
  if (D.ReadOnly("edName") && !StandardUnderRoot(F)) {
    D.SetReadOnly("edName", false);
    D.SetEnabled("bClear", true);
    D.SetEnabled("bBrowse", true);
  }
  D.SetVisible("lbDefCharset", false);
  D.SetVisible("cobDefCharset", false);
  D.SetVisible("tsDeletion", false);
  if (!F) {
    D.SetVisible("tsIMAP", false);
  } else {
    for (const char *C : {"cbKeepMsgs", "eMaxMsgs", "cbKeepDays", "eMaxDays"}) D.SetVisible(C, false);
    for (const char *C : {"tsIMAP", "lbImapName"}) D.SetCaption(C, Replaced(D.Caption(C), u"IMAP", u"EWS"));
  }
  D.SetVisible("tsImapDownload", false);
  D.SetVisible("gbImapExit", false);
  D.SetVisible("tsSound", false);
}

void TEwsFolderEditHandler::DownloadModeChanged() {
  // Index 0 means that the folder inherits, so the inherited text is shown in place of the
  // folder's own group.
  const bool Own = fDlg.ItemIndex("cobDownloadMode") != 0;
  fDlg.SetEnabled("gbDownloadPreferences", Own);
  fDlg.SetVisible("gbDownloadPreferences", Own);
  fDlg.SetVisible("reInheritedDwnPrefs", !Own);
}

void TEwsFolderEditHandler::CollectData(TMailFolder *F) {
  if (!F) return;
  F->SetInt(kEwsDownloadMode, fDlg.ItemIndex("cobDownloadMode"));
  F->SetInt(kEwsDownloadUnseen, fDlg.ItemIndex("cobUnseen"));
  F->SetInt(kEwsDownloadSeen, fDlg.ItemIndex("cobSeen"));
  F->SetBool(kEwsDownloadOnTimer, fDlg.Checked("cbDwnOnTimer"));
  F->SetBool(kEwsDownloadOnManual, fDlg.Checked("cbDwnOnManual"));
}

// False keeps the change from being accepted. Base, the caller's own verdict, is returned when a
// rename or move concerns a folder without a server key, since there is nothing to change on the
// server.
bool TEwsFolderEditHandler::ValidateRest(bool Base) {
  TMailFolder *F = fDlg.Folder();
  TMailFolder *Parent = fDlg.Parent();
  TUser *U = F ? F->User : Parent ? Parent->User : nullptr;
  if (!U) return false;
  const std::u16string Name = Trimmed(fDlg.Text("edName"));
  const std::string ParentKey = ParentKeyOf(U, Parent);
  TEwsErrorBuffer B;
  if (!F) {
    TEwsServerFacade Fa(U);
    auto create = EwsProc<TEwsCreateFolderProc>(eCreateFolder);
    if (!Fa.get() || !create) return false;
    // The folder tree is marked as not known before the server call, so the mark also stands when
    // the call fails. Rename and move do the same.
    U->SetBool(kEwsTreeKnown, false);
    if (!create(Fa.get()->Handle(), ParentKey.c_str(), Name.c_str(), B.Clear())) {
      fDlg.ErrorBox(Utf8ToUtf16(B.Text()));
      return false;
    }
    FinishEwsFolderChange(U, *Fa.get());
    fDlg.ClearFolder();
    return true;
  }
  const std::string Key = F->GetAStr(kEwsFolderKey);
  if (!fDlg.ReadOnly("edName") && Name != F->DisplayName()) {
    if (Key.empty()) return Base;
    // The rename call needs the change key as well as the folder key; without it the user is asked
    // to refresh and nothing is sent.
    const std::string ChangeKey = F->GetAStr(kEwsFolderChangeKey);
    if (ChangeKey.empty()) {
      fDlg.ErrorBox(u"Please refresh the folders structure by receive new mail.");
      return false;
    }
    TEwsServerFacade Fa(U);
    auto update = EwsProc<TEwsUpdateFolderProc>(eUpdateFolder);
    if (!Fa.get() || !update) return false;
    U->SetBool(kEwsTreeKnown, false);
    const char *NewKey = update(Fa.get()->Handle(), Key.c_str(), ChangeKey.c_str(), Name.c_str(), B.Clear());
    if (!NewKey) {
      fDlg.ErrorBox(Utf8ToUtf16(B.Text()));
      return false;
    }
    // The server answers a rename with a key, which must replace the stored one before any further
    // call for this folder.
    F->SetWStr(kEwsFolderKey, Utf8ToUtf16(NewKey));
    F->SetWStr(kEwsFolderServerName, Name);
    fDlg.Renamed = true;
    F->SetPhysicalName(Name);
    FinishEwsFolderChange(U, *Fa.get());
  }
  // No move is needed if the owner is already the chosen parent; no parent at all stands for the
  // account's root.
  if (F->Owner == Parent || (!Parent && F->Owner == U->Folders)) return true;
  // The key is read again because a rename just above may have replaced it; the value in Key could
  // be out of date.
  const std::string MovedKey = F->GetAStr(kEwsFolderKey);
  if (MovedKey.empty()) return Base;
  TEwsServerFacade Fa(U);
  auto move = EwsProc<TEwsMoveFolderProc>(eMoveFolder);
  if (!Fa.get() || !move) return false;
  U->SetBool(kEwsTreeKnown, false);
  // An empty ParentKey stands for the root here too. If the move is refused, a rename done earlier
  // in this call stays in force.
  if (!move(Fa.get()->Handle(), MovedKey.c_str(), ParentKey.c_str(), B.Clear())) {
    fDlg.ErrorBox(Utf8ToUtf16(B.Text()));
    return false;
  }
  fDlg.Renamed = true;
  F->SetPhysicalName(Name);
  FinishEwsFolderChange(U, *Fa.get());
  return true;
}

}  // namespace ews
