#include "imap/imap_folder_ops.h"

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/imap_folders.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

namespace {

std::u16string TrimW(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && S[b] <= u' ') ++b;
  while (e > b && S[e - 1] <= u' ') --e;
  return S.substr(b, e - b);
}

// The decoded name of a listing response when it is ABase itself or lies
// below it (ABase, its delimiter, more); siblings that merely begin with
// ABase (Work2 beside Work) are left out. Empty when it does not belong.
std::u16string NameAtOrBelow(TImapTokenList &R, const std::u16string &ABase) {
  const std::u16string name = DecodedImapUTF7(R.GetSubItem(3)->GetTextA());
  if (name == ABase) return name;
  const std::u16string delim = DecodedImapUTF7(R.GetSubItem(2)->GetTextA());
  if (delim.empty() || name.size() <= ABase.size() + delim.size()) return {};
  if (name.compare(0, ABase.size(), ABase) != 0 || name.compare(ABase.size(), delim.size(), delim) != 0) return {};
  return name;
}

void MarkSubscribed(THierarchyRootList *Tree, const std::u16string &AName) {
  if (!Tree) return;
  if (THierarchyItem *node = Tree->FindItem(AName)) {
    node->SetBool(hierv::Chosen, true);
    node->SetBool(hierv::ServerSubscribed, true);
  }
}

// The listing commands below a name: an empty reference and the name
// followed by "*"; the answers are filtered with NameAtOrBelow.
std::unique_ptr<TImapRfcCommand> ListBelow(const std::u16string &AName, bool Lsub) {
  if (Lsub) return std::make_unique<TImapLsubRfcCommand>(std::string(), EncodedImapUTF7(AName) + "*");
  return std::make_unique<TImapListRfcCommand>(std::string(), EncodedImapUTF7(AName) + "*");
}

}  // namespace

bool IsNoNonexistent(TImapStdResponse Code, TImapTokenList &Info) {
  if (Code != isrNO || Info.GetCount() < 3) return false;
  TImapAnswerToken *T = Info.GetSubItem(2);
  return T->TokenType == ttOptionalList && T->GetCount() > 0 &&
         UpperCaseAsciiA(T->GetSubItem(0)->GetTextA()) == "NONEXISTENT";
}

// ---- TImapCreateFolderTask

TImapCreateFolderTask::TImapCreateFolderTask(std::u16string AName, bool ASubscribe, std::u16string AParent)
    : fName(std::move(AName)), fParent(std::move(AParent)), fSubscribe(ASubscribe) {}

std::u16string TImapCreateFolderTask::Caption() { return GetLngString(3357); }

void TImapCreateFolderTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  if (fParent.empty()) {
    SendCreate();
    return;
  }
  State = 4;
  NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3265), {fParent}));
  LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(std::string(), EncodedImapUTF7(fParent)));
}

void TImapCreateFolderTask::SendCreate() {
  State = 1;
  NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3256), {fName}));
  LastCmd = SendCommand(std::make_unique<TImapCreateRfcCommand>(EncodedImapUTF7(fName)));
}

void TImapCreateFolderTask::SendList() {
  fListCount = 0;
  State = 3;
  LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(std::string(), EncodedImapUTF7(fName)));
}

void TImapCreateFolderTask::SendSubscribe() {
  State = 2;
  LastCmd = SendCommand(std::make_unique<TImapSubscribeRfcCommand>(EncodedImapUTF7(fName)));
}

void TImapCreateFolderTask::Success() {
  NotifyUpdateStr(opsv::CreatedName, fName);
  NotifyUpdateInt(opsv::CreatedResult, 0);
  NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3321), {fName}));
}

void TImapCreateFolderTask::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  if (AKind != isrList || R.GetCount() <= 3) return;
  ++fListCount;
  if (State == 4) {
    // The parent is listed: the new name goes below it.
    if (!fParentFound) fName = fParent + DecodedImapUTF7(R.GetSubItem(2)->GetTextA()) + fName;
    fParentFound = true;
    return;
  }
  NotifyUpdateInt(opsv::Subscribed, fSubscribe ? 1 : 0);
  NotifyUpdateStr(hierv::FullName, DecodedImapUTF7(R.GetSubItem(3)->GetTextA()));
  NotifyUpdateStr(hierv::Delimiter, DecodedImapUTF7(R.GetSubItem(2)->GetTextA()));
}

void TImapCreateFolderTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  try {
    const std::u16string reply = ImapReplyText(Info);
    switch (State) {
      case 4:
        if (Code != isrOK) FinishWithError(opsv::CreateRefused, FormatW(GetLngString(3250), {fParent, reply}));
        if (!fParentFound) FinishWithError(opsv::NoParent, FormatW(GetLngString(3259), {fParent}));
        SendCreate();
        return;
      case 1:
        if (Code == isrNO && GetBool(opsv::MayExist)) {
          // The name may exist already: its listing decides.
          fSavedError = FormatW(GetLngString(3269), {fName, reply});
          SendList();
          State = 5;
          return;
        }
        if (Code != isrOK) FinishWithError(opsv::CreateRefused, FormatW(GetLngString(3269), {fName, reply}));
        if (fSubscribe)
          SendSubscribe();
        else
          SendList();
        return;
      case 2:
        NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3247), {fName}));
        if (Code != isrOK) {
          fSubscribe = false;
          NotifyError(listv::SubscribeError, FormatW(GetLngString(3263), {fName, reply}));
        }
        SendList();
        return;
      case 3:
        if (Code == isrOK && fListCount > 0)
          Success();
        else if (Code == isrOK)
          NotifyError(opsv::NotListed, GetLngString(3248));
        else
          NotifyError(opsv::NotListed, FormatW(GetLngString(3270), {fName, reply}));
        ImapCmdTaskFinished();
        return;
      case 5:
        if (Code != isrOK || fListCount == 0) FinishWithError(opsv::CreateRefused, fSavedError);
        if (fSubscribe) {
          SendSubscribe();
          return;
        }
        Success();
        ImapCmdTaskFinished();
        return;
      default:
        return;
    }
  } catch (const EImapCmdFinish &) {
    // FinishWithError has reported the error and finished the task; it
    // raises this only to leave the response handling here.
  }
}

// ---- TImapCreateFolderBranchTask

TImapCreateFolderBranchTask::TImapCreateFolderBranchTask(TUser *AUser, const std::u16string &APath, bool ASubscribe)
    : fUser(AUser), Subscribe(ASubscribe) {
  std::u16string path = TrimW(APath);
  if (path.rfind(u"\\\\", 0) == 0) {
    // "\\Account\..." must name this account.
    const std::u16string rest = path.substr(2);
    const std::size_t pos = rest.find(u'\\');
    const std::u16string account = rest.substr(0, pos);
    const std::u16string own = AUser ? AUser->GetWStr(accv::Name) : std::u16string();
    if (own.empty() || UpperCaseW(account) != UpperCaseW(own) || pos == std::u16string::npos)
      path.clear();
    else
      path = rest.substr(pos + 1);
  } else if (!path.empty() && path[0] == u'\\') {
    path.erase(0, 1);
  }
  fName = path;
}

std::u16string TImapCreateFolderBranchTask::Caption() { return GetLngString(3476); }

void TImapCreateFolderBranchTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  std::u16string rest = fName;
  while (!rest.empty() && fPath.size() < static_cast<std::size_t>(kMaxImapHierarchyDepth)) {
    const std::size_t pos = rest.find(u'\\', 1);
    std::u16string comp = TrimW(rest.substr(0, pos));
    rest = pos == std::u16string::npos ? std::u16string() : rest.substr(pos + 1);
    if (!comp.empty() && comp[0] == u'\\') comp = TrimW(comp.substr(1));
    if (!comp.empty()) fPath.push_back(comp);
  }
  if (fPath.empty()) {
    ImapCmdTaskFinished();
    return;
  }
  State = 1;
  LastCmd = SendCommand(std::make_unique<TImapCreateRfcCommand>(EncodedImapUTF7(fPath[0])));
}

void TImapCreateFolderBranchTask::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  if (AKind != isrList || R.GetCount() <= 3) return;
  if (!fTree) {
    fTree = std::make_unique<TImapFolderHRootItem>();
    fTree->AutoCreateSelectable = true;
  }
  fSeparator = R.GetSubItem(2)->GetTextA();
  fListedName = DecodedImapUTF7(R.GetSubItem(3)->GetTextA());
  if (THierarchyItem *node = AddListedFolder(*fTree, R)) {
    node->SetBool(hierv::Chosen, true);
    if (State == 4) node->SetBool(hierv::BranchTarget, true);
  }
}

void TImapCreateFolderBranchTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  switch (State) {
    case 1:
      // Whatever CREATE answered (the level may exist): LIST it to learn the delimiter.
      State = fPath.size() == 1 ? 4 : 2;
      LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(std::string(), EncodedImapUTF7(fPath[0])));
      return;
    case 2: {
      if (fSeparator.empty()) {
        NotifyError(listv::ListError, FormatW(u"Could not get the LIST data for the folder \"%s\"", {fPath[0]}));
        ImapCmdTaskFinished();
        return;
      }
      State = 3;
      const std::u16string sep = DecodedImapUTF7(fSeparator);
      fImapName = fPath[0];
      for (std::size_t i = 1; i < fPath.size(); ++i) fImapName += sep + fPath[i];
      LastCmd = SendCommand(std::make_unique<TImapCreateRfcCommand>(EncodedImapUTF7(fImapName)));
      return;
    }
    case 3:
      State = 4;
      fListedName.clear();
      LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(std::string(), EncodedImapUTF7(fImapName)));
      return;
    case 4:
      if (!fListedName.empty()) {
        if (Subscribe) SendCommand(std::make_unique<TImapSubscribeRfcCommand>(EncodedImapUTF7(fListedName)));
        if (fTree) PostImapFoldersUpdate(fUser ? fUser : TaskUser(), std::move(fTree), GetUpdater());
      } else {
        NotifyError(listv::ListError,
                    FormatW(u"Could not create the folder \"%s\"", {fImapName.empty() ? fPath[0] : fImapName}));
      }
      ImapCmdTaskFinished();
      return;
    default:
      return;
  }
}

// ---- TImapRenameFolderCmdTask

TImapRenameFolderCmdTask::TImapRenameFolderCmdTask(std::u16string AName, bool AWasSubscribed, std::u16string ANewName)
    : fName(std::move(AName)), fNewName(std::move(ANewName)), fWasSubscribed(AWasSubscribed) {}

TImapRenameFolderCmdTask::~TImapRenameFolderCmdTask() {
  if (fOldTree) fOldTree->DecUse();
  if (fNewTree) fNewTree->DecUse();
}

std::u16string TImapRenameFolderCmdTask::Caption() { return GetLngString(3370); }

void TImapRenameFolderCmdTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  if (AThread.SelectedFolder()) {
    SendCommand(std::make_unique<TImapCloseRfcCommand>());
    AThread.SetSelectedFolder(nullptr);
  }
  State = 1;
  LastCmd = SendCommand(std::make_unique<TImapRenameRfcCommand>(EncodedImapUTF7(fName), EncodedImapUTF7(fNewName)));
}

void TImapRenameFolderCmdTask::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  if (R.GetCount() <= 3) return;
  if (AKind == isrList) {
    if (State == 2 && fOldTree && !NameAtOrBelow(R, fName).empty()) AddListedFolder(*fOldTree, R);
    if (State == 3 && fNewTree && !NameAtOrBelow(R, fNewName).empty()) AddListedFolder(*fNewTree, R);
  } else if (AKind == isrLSub && fNewTree) {
    const std::u16string name = NameAtOrBelow(R, fNewName);
    if (!name.empty()) MarkSubscribed(fNewTree, name);
  }
}

void TImapRenameFolderCmdTask::NextSubscribe() {
  if (fSubscribe.empty()) {
    ImapCmdTaskFinished();
    return;
  }
  fLastSub = fSubscribe.front();
  fSubscribe.erase(fSubscribe.begin());
  LastCmd = SendCommand(std::make_unique<TImapSubscribeRfcCommand>(EncodedImapUTF7(fLastSub)));
}

void TImapRenameFolderCmdTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N >= 0 && N == fSubCmd) {
    fWasSubscribed = Code == isrOK;
    fNeedCheckSub = Code != isrOK;
    fSubCmd = -1;
    return;
  }
  if (N != LastCmd) return;
  TTaskUpdater *U = GetUpdater();
  switch (State) {
    case 1:
      if (Code != isrOK) {
        NotifyError(opsv::RenameRefused, FormatW(GetLngString(3246), {fName, fNewName, ImapReplyText(Info)}));
        ImapCmdTaskFinished();
        return;
      }
      State = 2;
      NotifyUpdateStr(listv::StatusText, GetLngString(3254));
      if (fWasSubscribed) {
        SendCommand(std::make_unique<TImapUnsubscribeCommand>(EncodedImapUTF7(fName)));
        fSubCmd = SendCommand(std::make_unique<TImapSubscribeRfcCommand>(EncodedImapUTF7(fNewName)));
        fWasSubscribed = false;
      }
      LastCmd = SendCommand(ListBelow(fName, false));
      return;
    case 2:
      if (fOldTree && U) U->UpdatePtr(this, opsv::OldTree, fOldTree);
      State = 3;
      LastCmd = SendCommand(ListBelow(fNewName, false));
      return;
    case 3:
      State = 4;
      NotifyUpdateStr(listv::StatusText, GetLngString(3251));
      if (fNeedCheckSub) SendCommand(std::make_unique<TImapLsubRfcCommand>(std::string(), EncodedImapUTF7(fNewName)));
      LastCmd = SendCommand(ListBelow(fNewName, true));
      return;
    case 4:
      if (!fNewTree || !U) {
        ImapCmdTaskFinished();
        return;
      }
      if (fWasSubscribed) MarkSubscribed(fNewTree, fNewName);
      // The updater marks (11214) the renamed names that were subscribed under the old name.
      U->UpdatePtr(this, opsv::NewTree, fNewTree);
      fNewTree->ForEach(true, [this](THierarchyItem *, THierarchyItem *I, int, bool &) {
        if (I->GetBool(11214) && !I->GetBool(hierv::Chosen)) fSubscribe.push_back(I->GetWStr(hierv::FullName));
      });
      if (fSubscribe.empty()) {
        ImapCmdTaskFinished();
        return;
      }
      State = 5;
      NotifyUpdateStr(listv::StatusText, GetLngString(3264));
      NextSubscribe();
      return;
    case 5:
      if (Code == isrOK) MarkSubscribed(fNewTree, fLastSub);
      NextSubscribe();
      return;
    default:
      return;
  }
}

// ---- TImapDeleteFolderCmdTask

TImapDeleteFolderCmdTask::TImapDeleteFolderCmdTask(std::u16string AName) : fName(std::move(AName)) {}

TImapDeleteFolderCmdTask::~TImapDeleteFolderCmdTask() {
  if (fSubTree) fSubTree->DecUse();
}

std::u16string TImapDeleteFolderCmdTask::Caption() { return GetLngString(3351); }

void TImapDeleteFolderCmdTask::Start(TImapThread &AThread) {
  TImapUpdaterTask::Start(AThread);
  State = 5;
  NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3268), {fName}));
  LastCmd = SendCommand(std::make_unique<TImapUnsubscribeCommand>(EncodedImapUTF7(fName)));
}

void TImapDeleteFolderCmdTask::ProcessResponse(TImapStdResponse AKind, TImapTokenList &R) {
  if (R.GetCount() <= 3 || !fSubTree) return;
  const std::u16string name = NameAtOrBelow(R, fName);
  if (name.empty()) return;
  if (AKind == isrList)
    AddListedFolder(*fSubTree, R);
  else if (AKind == isrLSub)
    MarkSubscribed(fSubTree, name);
}

void TImapDeleteFolderCmdTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  TTaskUpdater *U = GetUpdater();
  switch (State) {
    case 5:
      // A refused UNSUBSCRIBE does not keep the folder.
      State = 1;
      NotifyUpdateStr(listv::StatusText, FormatW(GetLngString(3261), {fName}));
      LastCmd = SendCommand(std::make_unique<TImapDeleteRfcCommand>(EncodedImapUTF7(fName)));
      return;
    case 1:
      if (Code != isrOK) {
        NotifyError(opsv::DeleteRefused, FormatW(GetLngString(3253), {fName, ImapReplyText(Info)}));
        ImapCmdTaskFinished();
        return;
      }
      NotifyUpdateInt(opsv::Deleted, 1);
      if (!fSubTree) {
        ImapCmdTaskFinished();
        return;
      }
      State = 4;
      NotifyUpdateStr(listv::StatusText, GetLngString(3320));
      LastCmd = SendCommand(std::make_unique<TImapListRfcCommand>(std::string(), EncodedImapUTF7(fName)));
      return;
    case 4:
      if (fSubTree->FindItem(fName)) {
        // The server keeps the name, as the parent of remaining folders.
        State = 2;
        LastCmd = SendCommand(ListBelow(fName, false));
        return;
      }
      NotifyUpdateInt(opsv::NameGone, 1);
      ImapCmdTaskFinished();
      return;
    case 2:
      if (fSubTree->Count() == 0) {
        ImapCmdTaskFinished();
        return;
      }
      if (U) U->UpdatePtr(this, opsv::OldTree, fSubTree);
      NotifyUpdateStr(listv::StatusText, GetLngString(3322));
      State = 3;
      LastCmd = SendCommand(ListBelow(fName, true));
      return;
    case 3:
      if (U) U->UpdatePtr(this, opsv::NewTree, fSubTree);
      ImapCmdTaskFinished();
      return;
    default:
      return;
  }
}

// ---- TImapDeleteFolderTask

void TImapDeleteFolderTask::FinishFolder() {
  State = 1;
  SendCommand(std::make_unique<TImapUnsubscribeCommand>(fName));
  LastCmd = SendCommand(std::make_unique<TImapDeleteRfcCommand>(fName));
}

void TImapDeleteFolderTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  if (State != 1) {
    TImapUnsubscribeFoldersTask::CommandCompleted(N, Code, Info);
    return;
  }
  TImapUpdaterTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  const bool done = Code == isrOK || IsNoNonexistent(Code, Info);
  if (TTaskUpdater *U = GetUpdater()) U->UpdateInt(this, listv::Result, done ? 0 : -1);
  ImapCmdTaskFinished();
}
