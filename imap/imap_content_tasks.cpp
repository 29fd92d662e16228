#include "imap/imap_content_tasks.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "imap/imap_commands.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_msg_record.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgbase/unix_msg_base.h"
#include "net/tasks/task_executor.h"

namespace {

constexpr std::int32_t kStatusStarted = 1;
constexpr std::int32_t kProgressTotal = 481, kProgressReceived = 482;

void Broadcast(std::unique_ptr<TMsgListChanger> C) {
  if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(C));
}

// One open session of a folder's message base, shared by every task that
// holds it; the last one to let go closes it.
class TBaseHold {
public:
  explicit TBaseHold(TMailFolder *F) : fBase(F) { fOpen = fBase.BeginRead(); }
  ~TBaseHold() {
    if (fOpen) fBase.EndRead();
  }

private:
  TUnixMsgBase fBase;
  bool fOpen = false;
};

}  // namespace

std::shared_ptr<void> HoldImapFolderBase(TMailFolder *F) {
  if (!F) return nullptr;
  static std::mutex lock;
  static std::map<std::u16string, std::weak_ptr<TBaseHold>> holds;
  const std::u16string name = MsgBaseFileNameOfFolder()(F);
  // A folder without a base yet gets one from its first write, not from here.
  if (name.empty() || !IsExistingFile(name)) return nullptr;
  std::lock_guard<std::mutex> g(lock);
  std::weak_ptr<TBaseHold> &w = holds[name];
  std::shared_ptr<TBaseHold> h = w.lock();
  if (!h) {
    // Forgotten holds go as new ones come, so the map stays as small as the
    // number of folders downloading.
    for (auto it = holds.begin(); it != holds.end();)
      it = it->second.expired() && it->first != name ? holds.erase(it) : std::next(it);
    h = std::make_shared<TBaseHold>(F);
    w = h;
  }
  return h;
}

std::unique_ptr<TStream> MakeImapBodyStream(std::int64_t ASize) {
  if (ASize < kImapMemoryBodyLimit) return std::make_unique<TMemoryStream>();
  return std::make_unique<TTempBufStream>(0x10000, true);
}

// ---- TImapGetMessageContentTaskAbstract

TImapGetMessageContentTaskAbstract::TImapGetMessageContentTaskAbstract(TAbstractMailAction *AAction, bool AForceFull,
                                                                       std::int64_t ASize, std::uint32_t AServerUID,
                                                                       std::int32_t ABaseIndex, TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction), fBaseIndex(ABaseIndex), fServerUID(AServerUID), fSize(ASize),
      fForceFull(AForceFull) {
  if (ABaseIndex < 0) throw Exception(u"TImapGetMessageContentTask.Create ABaseIndex < 0");
  fBaseHold = HoldImapFolderBase(AFolder);
}

TImapGetMessageContentTaskAbstract::~TImapGetMessageContentTaskAbstract() = default;

std::u16string TImapGetMessageContentTaskAbstract::Caption() { return GetLngString(3365); }

std::int32_t TImapGetMessageContentTaskAbstract::FindBaseIndexByServerUID(std::uint32_t AServerUID) {
  return AServerUID == fServerUID ? fBaseIndex : -1;
}

TImapCmdTask *TImapGetMessageContentTaskAbstract::JoinWith(TImapQueueThread &, TImapCmdTask *ATask) {
  auto *other = dynamic_cast<TImapGetMessageContentTaskAbstract *>(ATask);
  if (!other || other == this || Status() != ctsWait || other->fFolder != fFolder ||
      other->fBaseIndex != fBaseIndex || other->fServerUID != fServerUID || other->Priority() != Priority())
    return nullptr;
  ProtocolCmdTasksJoined(other);
  return this;
}

void TImapGetMessageContentTaskAbstract::Reset() {
  TImapSelectFolderTask::Reset();
  fGetMessageContentKind = gmsUndef;
  fMessage.reset();
  fBodyStream.reset();
  fPartStreams.clear();
}

bool TImapGetMessageContentTaskAbstract::WantsFullMessage() {
  if (fForceFull) return true;
  TUser *U = TaskUser();
  if (!U) U = fFolder->User;
  if (!U) return true;
  TAccountSettings a(*U);
  if (!a.Get_ImapGetTextOnly()) return true;
  return a.Get_ImapUseGetTextLimit() && fSize / 1024 <= a.GetImapFullTextLimit();
}

void TImapGetMessageContentTaskAbstract::FetchFull() {
  fGetMessageContentKind = gmsGetFull;
  LastCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(std::vector<std::uint32_t>{fServerUID},
                                                                  TImapFetchAttributes{ifaUID, ifaFlags, ifaRfc822Peek}));
}

void TImapGetMessageContentTaskAbstract::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  SetDataStatus(kStatusStarted);
  if (WantsFullMessage()) {
    FetchFull();
    return;
  }
  fGetMessageContentKind = gmsGetStructure;
  LastCmd = SendCommand(std::make_unique<TImapUidFetchRfcCommand>(
      std::vector<std::uint32_t>{fServerUID}, TImapFetchAttributes{ifaUID, ifaSize, ifaFlags, ifaStructure}));
}

// The sections of the required parts below the current one: a required
// multipart part brings its MIME header and its whole section, any other
// required part its section, a part left on the server what its children bring.
void TImapGetMessageContentTaskAbstract::AddRequiredSections(std::vector<std::string> &ASections) {
  if (!fMessage->StructChild()) return;
  do {
    const std::string spec = fMessage->GetStructStr(imsp::Specifier);
    if (fMessage->GetStructBool(imsp::Required)) {
      std::string type = fMessage->GetStructStr(imsp::FullType);
      std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
      if (type.rfind("MULTIPART", 0) == 0) ASections.push_back(spec + ".MIME");
      ASections.push_back(spec);
    } else {
      AddRequiredSections(ASections);
    }
  } while (fMessage->StructSibling());
  fMessage->StructParent();
}

void TImapGetMessageContentTaskAbstract::FetchParts() {
  fGetMessageContentKind = gmsGetParts;
  std::vector<std::string> sections;
  fMessage->StructRoot();
  AddRequiredSections(sections);
  auto cmd = std::make_unique<TImapUidFetchRfcCommand>(std::vector<std::uint32_t>{fServerUID},
                                                       TImapFetchAttributes{ifaUID, ifaFlags});
  cmd->AddBodyPart(true, "HEADER");
  for (const std::string &s : sections) cmd->AddBodyPart(true, s);
  LastCmd = SendCommand(std::move(cmd));
}

void TImapGetMessageContentTaskAbstract::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  if (!IsFolderSelected() || Kind != isrFetch || fGetMessageContentKind != gmsGetStructure) return;
  std::unique_ptr<TImapMessage> M = ImapMessageFromFetch(R);
  if (!M || !M->Has(imvStructure) || (M->Has(imvUID) && M->ServerUID() != fServerUID)) return;
  if (!M->Has(imvSize)) M->SetSize(fSize);
  std::int64_t partial = 0;
  if (M->HasOptionalParts(partial)) {
    fPartialSize = partial;
    fMessage = std::move(M);
    FetchParts();
  } else {
    FetchFull();
  }
}

TStream *TImapGetMessageContentTaskAbstract::GetDataStream(int, std::uint32_t AMsgUID, const std::string &,
                                                           std::int64_t ASize) {
  if (AMsgUID != 0 && AMsgUID != fServerUID) return nullptr;
  if (fGetMessageContentKind != gmsGetFull && fGetMessageContentKind != gmsGetParts) return nullptr;
  return MakeImapBodyStream(ASize).release();
}

void TImapGetMessageContentTaskAbstract::GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&,
                                                               std::int64_t AReceived, std::int64_t ASize) {
  if (!GetUpdater()) return;
  NotifyUpdateInt(kProgressTotal, ASize);
  NotifyUpdateInt(kProgressReceived, AReceived);
}

void TImapGetMessageContentTaskAbstract::DataStreamComplete(int, std::uint32_t, const std::string &APartID,
                                                            TStream *&AStream) {
  std::unique_ptr<TStream> S(AStream);
  AStream = nullptr;
  if (!S) return;
  if (fGetMessageContentKind == gmsGetFull) {
    fBodyStream = std::move(S);
    return;
  }
  if (fGetMessageContentKind != gmsGetParts || !fMessage) return;
  std::shared_ptr<TStream> shared(std::move(S));
  fPartStreams.push_back(shared);
  std::string name = APartID;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  if (name == "HEADER") {
    fMessage->StructRoot();
    fMessage->SetStructPtr(imsp::HeaderStream, shared);
    return;
  }
  std::string spec = name;
  while (!spec.empty() && (spec.back() == '.' || (spec.back() >= 'A' && spec.back() <= 'Z'))) spec.pop_back();
  if (spec.empty() || !fMessage->SeekPart(spec)) return;
  fMessage->SetStructPtr(spec.size() < name.size() ? imsp::HeaderStream : imsp::BodyStream, shared);
}

void TImapGetMessageContentTaskAbstract::CommandCompleted(std::int32_t N, TImapStdResponse Code,
                                                          TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd) return;
  // An answer other than OK may leave a body cut short: nothing is stored.
  if (Code == isrOK) {
    if (fGetMessageContentKind == gmsGetFull && fBodyStream) {
      StoreContent(*fBodyStream);
    } else if (fGetMessageContentKind == gmsGetParts && fMessage) {
      std::unique_ptr<TStream> skeleton = MakeImapBodyStream(fPartialSize);
      fMessage->WriteSkeleton(*skeleton);
      StoreContent(*skeleton);
    }
  }
  fBodyStream.reset();
  fPartStreams.clear();
  fMessage.reset();
  ImapCmdTaskFinished();
}

void TImapGetMessageContentTaskAbstract::StoreContent(TStream &S) {
  TImapMsgLoadedTask *loaded = nullptr;
  {
    TUnixMsgBase MB(fFolder);
    if (!MB.BeginWrite()) return;
    struct TEnd {
      TUnixMsgBase &MB;
      ~TEnd() { MB.EndWrite(); }
    } end{MB};
    std::int32_t idx = fBaseIndex;
    MB.AdjustIndexByServerUID(idx, fServerUID);
    // The message left the local base meanwhile: the task ends with the error.
    if (idx < 0) FinishWithError(0, u"TImapGetMessageContentTask negative index");
    std::uint32_t oldFlags = MB.GetMsgFlags(idx);
    std::int32_t oldPriority = 0, oldSize = 0;
    if (TMailMessage *M = MB.GetMsgHeader(idx, fFolder)) {
      oldPriority = M->Priority;
      oldSize = M->Size;
      M->Free();
    }
    S.SetPosition(0);
    TMailMessage *rec = nullptr;
    if (MB.AddRemoteMsgEx(idx, &S, &rec, fGetMessageContentKind == gmsGetParts, false)) {
      fBaseIndex = idx;
      loaded = new TImapMsgLoadedTask(CreateProxy());
      fBaseFlags = MB.GetMsgFlags(idx);
      std::int32_t newPriority = oldPriority, newSize = oldSize;
      if (rec) {
        newPriority = rec->Priority;
        newSize = rec->Size;
      }
      if (newPriority != oldPriority)
        Broadcast(TMsgListPriorityChanger::CreateSinglePriority(fFolder, idx, oldPriority, newPriority));
      if (fBaseFlags != oldFlags) Broadcast(TMsgListFlagChanger::CreateSingleFlag(fFolder, idx, oldFlags, fBaseFlags, 0, 0));
      if (newSize != oldSize) Broadcast(TMsgListSizeChanger::CreateSingleSize(fFolder, idx, oldSize, newSize));
    }
    if (rec) rec->Free();
    ContentStored(MB);
  }
  if (loaded)
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                          reinterpret_cast<std::uintptr_t>(static_cast<TObject *>(loaded)));
}

TImapGetMessageContentTaskProxy *TImapGetMessageContentTaskAbstract::CreateProxy() {
  auto *P = new TImapGetMessageContentTaskProxy(nullptr, fForceFull, fSize, fServerUID, fBaseIndex, fFolder);
  P->Assign(this);
  PassActionsTo(P);
  return P;
}

// ---- TImapMsgLoadedTask

TImapMsgLoadedTask::TImapMsgLoadedTask(TImapGetMessageContentTaskProxy *AT)
    : fFolder(AT->Folder()), fBaseIndex(AT->BaseIndex()), FT(AT) {}

TImapMsgLoadedTask::~TImapMsgLoadedTask() {
  if (FT) FT->FinishAndRelease();
}

void TImapMsgLoadedTask::MainAction() {
  const std::vector<TAbstractMailAction *> actions = FT->Actions();
  for (std::size_t i = actions.size(); i-- > 0;) {
    auto *A = dynamic_cast<TSingleMsgAction *>(actions[i]);
    if (!A) continue;
    A->GotContent(false);
  }
}
