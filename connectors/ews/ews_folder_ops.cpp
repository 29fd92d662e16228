// The server side of an EWS folder: deleting, hiding and moving it, and
// forgetting what it loaded. Main thread.

#include <filesystem>
#include <stdexcept>

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_folder_edit.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "filters/msgactions/msglist_holders.h"
#include "foundation/log_events.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/model_services.h"
#include "msgbase/base_names.h"
#include "platform/utf.h"

namespace ews {
namespace {

constexpr std::uint32_t kFolderTreeRebuilt = 111;

void Log(TUser *U, const std::u16string &Text) {
  PostLogEvent(U, nullptr, 4, LogArgStr(9, Text), kEvText, kEwsLogCategory);
}

// Takes F out of its parent's list and makes it a subfolder of NewParent.
void Reparent(TMailFolder *F, TMailFolder *NewParent) {
  if (TMailFolder *Old = F->Owner) {
    Old->DeleteSubFolder(F);
    Old->SetModified(true);
  }
  NewParent->SetModified(true);
  F->Owner = NewParent;
  NewParent->AddSubFolder(F);
}

std::string KeyOf(TMailFolder *F) { return F ? F->GetAStr(kEwsFolderKey) : std::string(); }

// The server's key of a parent folder: empty for the account's root.
std::string ParentKey(TUser *U, TMailFolder *Parent) {
  return !Parent || Parent == U->Folders ? std::string() : KeyOf(Parent);
}

}  // namespace

TEwsServerFacade::TEwsServerFacade(TUser *U) {
  if (!U || !dynamic_cast<TEwsConnectionCentreTask *>(U->GetOnlineTask())) return;
  fF = UseFacade(U->ProtocolHandler());
  if (fF && !fF->Connected()) {
    fF->RemoveJob();
    fF = nullptr;
  }
}

TEwsServerFacade::~TEwsServerFacade() {
  if (fF) fF->RemoveJob();
}

void FinishEwsFolderChange(TUser *U, TEwsFacade &F) {
  (void)F.ProcessQueued();
  U->StoreFolders();
  U->RecalcTotals();
  MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, kFolderTreeRebuilt, 0);
}

void TEwsMailFolder::RequestSingleFolderRescan() {
  if (User) NetworkTaskServices().AddTaskToConnectionCentre(new TEwsConnectionCentreTask(User));
}

std::int32_t TEwsMailFolder::ClearCache() {
  TUser *U = User;
  if (!U) return 0;
  {
    QueueCS.Enter();
    U->SetInt64(kEwsLastRefresh, 0);
    U->SetBool(kEwsTreeKnown, false);
    U->SetChanges(uchSettings, true);
    ClearKnownIds();
    SetInt64(kEwsFolderNewest, 0);
    SetModified(true);
    // Only the folder's own files: the EWS directory holds every folder's.
    std::u16string Base = MsgBaseFileNameOfFolder()(this);
    if (Base.empty()) Base = BaseName();
    std::error_code E;
    std::filesystem::remove(Utf16ToUtf8(Base), E);
    std::filesystem::remove(Utf16ToUtf8(GetNewIndexFileNameOf(Base)), E);
    QueueCS.Leave();
  }
  U->StoreFolders();
  U->RecalcTotals();
  if (auto H = GetMsgListHolders()) H->RefreshFolder(this, hrtMajorChange);
  MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, kFolderTreeRebuilt, 0);
  return 0;
}

bool TEwsMailFolder::DoServerDelete(TFolderDeleteMode Mode) {
  TUser *U = User;
  if (Mode == fdmNone) return true;
  if (Mode == fdmKeepFiles) {
    // Hidden: the account's list of hidden folders keeps it from being made
    // again; the command takes it out of the tree with its files kept.
    if (U && U->GetBool(kEwsMaintainHidden)) return true;
    ErrorBox(GetLngString(3606));
    return false;
  }
  if (!U) return false;
  try {
    // A folder the server never had is the command's to delete locally.
    const std::string Key = KeyOf(this);
    if (Key.empty()) return true;
    // A standard folder of the server (one of a kind other than an ordinary
    // folder's) directly under the account's root stays. A folder without a
    // kind is the user's own, whatever type the tree gives it.
    if (Owner == U->Folders && !GetWStr(kEwsFolderKind).empty() && GetFolderType() != 0) return false;
    TEwsServerFacade F(U);
    auto deleteFolder = EwsProc<TEwsDeleteFolderProc>(eDeleteFolder);
    if (!F.get() || !deleteFolder) return false;
    U->SetBool(kEwsTreeKnown, false);
    TEwsErrorBuffer B;
    if (!deleteFolder(F.get()->Handle(), Key.c_str(), Mode == fdmToTrash ? 2 : 1, B.Clear())) {
      Log(U, FormatW(u"Error while deleting folder %s: %s", {Name(), Utf8ToUtf16(B.Text())}));
      return false;
    }
    if (Mode == fdmToTrash && U->Trash && U->Trash != this) Reparent(this, U->Trash);
    FinishEwsFolderChange(U, *F.get());
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) Log(U, u"EWS:DoServerDelete: " + Utf8ToUtf16(E.what()));
  }
  return false;
}

bool TEwsMailFolder::MoveIntoFolder(TMailFolder *AParent) {
  TUser *U = User;
  const std::string Key = KeyOf(this);
  if (!U || Key.empty() || !AParent) return false;
  TEwsServerFacade F(U);
  auto moveFolder = EwsProc<TEwsMoveFolderProc>(eMoveFolder);
  if (!F.get() || !moveFolder) return false;
  U->SetBool(kEwsTreeKnown, false);
  const std::string NewParent = ParentKey(U, AParent);
  TEwsErrorBuffer B;
  if (!moveFolder(F.get()->Handle(), Key.c_str(), NewParent.c_str(), B.Clear())) {
    ErrorBox(Utf8ToUtf16(B.Text()));
    return false;
  }
  Reparent(this, AParent);
  FinishEwsFolderChange(U, *F.get());
  return true;
}

}  // namespace ews
