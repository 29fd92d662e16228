#include "plugins/objects/plx_message.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <cstring>

#include "filters/msgactions/msg_copy_action.h"
#include "foundation/container_ops.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/folder_store.h"
#include "model/message_maker.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "net/tasks/task_executor.h"
#include "plugins/objects/plx_folders.h"
#include "plugins/objects/plx_provider_strings.h"
#include "plugins/objects/plx_structure.h"

namespace {

const PLXGUID kIMessage = PLX_IID_IMESSAGE;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;

TPLXMessage &Of(IPLXMailMessage *S) {
  return *static_cast<TPLXMessage *>(reinterpret_cast<TPLXInterface<IPLXMailMessageVtbl> *>(S)->Object);
}
IPLXStringProvider *Base(IPLXMailMessage *S) { return Of(S).Intf(); }


std::u16string WideOf(const char16_t *V) { return V ? std::u16string(V) : std::u16string(); }

// Makes a message from this one with a maker of class Maker.
template <class Maker>
PLXRESULT LaunchMaker(IPLXMailMessage *S, const char16_t *Template, const char16_t *Recipient, bool SendNow,
                      bool NeedRcpt) {
  return PLXGuarded([&] {
    auto task = std::make_unique<Maker>(std::make_unique<TMsgMakerMessageSource>(Of(S).Message()));
    PLXMessageServices().LaunchMaker(std::move(task), WideOf(Template), WideOf(Recipient), SendNow, NeedRcpt);
    return PLX_S_OK;
  });
}

PLXRESULT GetWidestring(IPLXMailMessage *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
  if (!Len) return PLX_E_POINTER;
  *Len = 0;
  return PLXGuarded([&] {
    std::u16string v;
    if (!Of(S).WideValue(ID, v)) return PLX_E_INVALIDARG;
    return PLXPutText(v.data(), v.size(), P, Max, Len);
  });
}

template <class T>
PLXRESULT Answer(T *Out, T Value) {
  if (!Out) return PLX_E_POINTER;
  *Out = Value;
  return PLX_S_OK;
}

const IPLXMailMessageVtbl kMessageVtbl = {
    [](IPLXMailMessage *S, const PLXGUID *IID, void **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      if (!S || !IID) return PLX_E_POINTER;
      return Of(S).QueryInterface(*IID, Out);
    },
    [](IPLXMailMessage *S) -> std::uint32_t { return S ? Of(S).AddRef() : 0; },
    [](IPLXMailMessage *S) -> std::uint32_t { return S ? Of(S).Release() : 0; },
    [](IPLXMailMessage *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
      return Base(S)->lpVtbl->GetString(Base(S), ID, P, Max, Len);
    },
    [](IPLXMailMessage *S, std::int32_t ID, const char *V) { return Base(S)->lpVtbl->SetString(Base(S), ID, V); },
    GetWidestring,
    [](IPLXMailMessage *S, std::int32_t ID, const char16_t *V) -> PLXRESULT {
      if (ID != PLX_MSG_NOTE) return PLX_E_ACCESSDENIED;
      return Of(S).SetNote(WideOf(V));
    },
    [](IPLXMailMessage *, IPLXUnknown *) { return PLX_E_NOTIMPL; },
    [](IPLXMailMessage *, IPLXStream *) { return PLX_E_NOTIMPL; },
    [](IPLXMailMessage *, IPLXStream *) { return PLX_E_NOTIMPL; },
    [](IPLXMailMessage *S, IPLXUnknown **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return PLXGuarded([&] {
        // Every call parses the stored message anew.
        *Out = reinterpret_cast<IPLXUnknown *>(PLXParseStoredMessage(Of(S).Message()));
        return *Out ? PLX_S_OK : PLX_E_FAIL;
      });
    },
    [](IPLXMailMessage *S, const char16_t *T, std::int32_t Send) {
      return LaunchMaker<TAutoReplyMaker>(S, T, nullptr, Send != 0, false);
    },
    [](IPLXMailMessage *S, const char16_t *T, const char16_t *R, std::int32_t Send) {
      return LaunchMaker<TFwdMsgMaker>(S, T, R, Send != 0, true);
    },
    [](IPLXMailMessage *S, const char16_t *R, std::int32_t Send) {
      return LaunchMaker<TAutoRedirectMaker>(S, nullptr, R, Send != 0, true);
    },
    [](IPLXMailMessage *S, const char16_t *T, const char16_t *R, std::int32_t Send) {
      return LaunchMaker<TMsgAutoMaker>(S, T, R, Send != 0, true);
    },
    [](IPLXMailMessage *S, IPLXUnknown **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = reinterpret_cast<IPLXUnknown *>(PLXFolderOf(Of(S).Message()->Folder));
      return PLX_S_OK;
    },
    [](IPLXMailMessage *S, IPLXUnknown *F) { return Of(S).CopyMoveToFolderObject(F, false); },
    [](IPLXMailMessage *S, const char16_t *N) { return Of(S).CopyMoveToFolderByName(WideOf(N), false); },
    [](IPLXMailMessage *S, IPLXUnknown *F) { return Of(S).CopyMoveToFolderObject(F, true); },
    [](IPLXMailMessage *S, const char16_t *N) { return Of(S).CopyMoveToFolderByName(WideOf(N), true); },
    [](IPLXMailMessage *S, std::int32_t Alt) { return Of(S).DeleteMessage(Alt != 0); },
    [](IPLXMailMessage *S, IPLXStream *Stream, std::int32_t Offset, std::int32_t Count) {
      return Of(S).SaveContentToStream(Stream, Offset, Count);
    },
    [](IPLXMailMessage *S, std::uint32_t *Flags) -> PLXRESULT {
      if (!Flags) return PLX_E_POINTER;
      *Flags = 0;
      return PLXGuarded([&] { return Answer(Flags, Of(S).Message()->BaseFlags()); });
    },
    [](IPLXMailMessage *S, std::uint32_t On, std::uint32_t Off) { return Of(S).SetFlags(On, Off); },
    [](IPLXMailMessage *S, std::int64_t *Date) { return Answer(Date, DateTimeToFileTime(Of(S).Message()->_Date())); },
    [](IPLXMailMessage *S, std::int64_t *Date, std::int32_t *Offset) -> PLXRESULT {
      if (!Date || !Offset) return PLX_E_POINTER;
      const TDateTimeEx &d = Of(S).Message()->_DateEx();
      *Date = d.LocalTime;
      *Offset = d.UtcOffset;
      return PLX_S_OK;
    },
    [](IPLXMailMessage *S, std::int64_t *Date) {
      return Answer(Date, DateTimeToFileTime(Of(S).Message()->_RcvDate()));
    },
    [](IPLXMailMessage *S, std::int32_t *P) { return Answer(P, Of(S).Message()->Priority); },
    [](IPLXMailMessage *S, std::int32_t *P) { return Answer(P, Of(S).Message()->Size); },
    [](IPLXMailMessage *S, IPLXUnknown **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return PLXGuarded([&] {
        auto *tags = new TPLXMessageTags(Of(S).Message());
        tags->AddRef();
        *Out = reinterpret_cast<IPLXUnknown *>(tags->TagsIntf());
        return PLX_S_OK;
      });
    },
};

// Copies Count bytes from Offset of Data to the plug-in's stream.
bool WriteAll(IPLXStream *Stream, const char *Data, std::int64_t Count) {
  while (Count > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(Count, 1 << 20));
    std::uint32_t done = 0;
    if (Stream->lpVtbl->Write(Stream, Data, n, &done) < 0 || done == 0 || done > n) return false;
    Data += done;
    Count -= done;
  }
  return true;
}

}  // namespace

// ---- the message object

TPLXMessage::TPLXMessage(TMailMessage *AM)
    : TPLXStringProviderAdaptor(AM, false, false), fMsgIntf{&kMessageVtbl, this}, FM(AM) {}

TPLXMessage::~TPLXMessage() = default;

void *TPLXMessage::FindInterface(const PLXGUID &IID) {
  if (IID == kIMessage || IID == kIStringProvider) return MessageIntf();
  return TPLXStringProviderAdaptor::FindInterface(IID);
}

void TPLXMessage::CountChanged(std::int32_t Count, bool Added) {
  // The record's PlxIntf holds the first reference; lowering the use count
  // may free the record, which lets go of that reference: nothing follows.
  if (Added && Count == 2) FM->IncUse();
  else if (!Added && Count == 1) FM->DecUse();
}

bool TPLXMessage::WideValue(std::int32_t ID, std::u16string &Value) {
  switch (ID) {
    case PLX_MSG_FROM_ADDRESS: Value = ContainerAnsiToWide(FM->FromAddr()); return true;
    case PLX_MSG_FROM_NAME:
    case 46: Value = FM->FromName(); return true;
    case PLX_MSG_REPLY_ADDRESS: Value = ContainerAnsiToWide(FM->ReplyAddr()); return true;
    case PLX_MSG_REPLY_NAME:
    case 48: Value = FM->ReplyName(); return true;
    case PLX_MSG_SUBJECT:
    case 47: Value = FM->SubjW(); return true;
    case PLX_MSG_TO_ADDRESS: Value = ContainerAnsiToWide(FM->ToAddr()); return true;
    case PLX_MSG_TO_NAME:
    case 45: Value = FM->ToNameW(); return true;
    case PLX_MSG_ORGANIZATION: Value = FM->Organization(); return true;
    case PLX_MSG_NOTE: Value = FM->MemoW(); return true;
    case PLX_MSG_NOTE_EX: Value = FM->MemoExW(); return true;
    case PLX_MSG_COMMENTS: Value = FM->Comment(); return true;
    default:
      if (!FM->HasIndex(ID)) return false;
      Value = FM->GetWStr(ID);
      return true;
  }
}

PLXRESULT TPLXMessage::CopyMoveToFolder(TMailFolder *Target, bool Move) {
  return PLXGuarded([&] {
    if (!Target || !FM->Folder) return PLX_E_INVALIDARG;
    std::unique_ptr<TMailMessageAction> a = MakeCopyMoveAction(FM->Folder, Target, Move);
    if (!a) return PLX_E_FAIL;
    a->AddMsg(FM);
    PLXMessageServices().RunAction(std::move(a));
    return PLX_S_OK;
  });
}

PLXRESULT TPLXMessage::CopyMoveToFolderByName(const std::u16string &FullName, bool Move) {
  return PLXGuarded([&] {
    TMailFolder *target = RootUser() && !FullName.empty() ? RootUser()->FindFolder(FullName) : nullptr;
    if (!target) return PLX_E_INVALIDARG;
    return CopyMoveToFolder(target, Move);
  });
}

PLXRESULT TPLXMessage::CopyMoveToFolderObject(IPLXUnknown *Folder, bool Move) {
  if (!Folder) return PLX_E_INVALIDARG;
  if (TMailFolder *own = PLXFolderToMailFolder(Folder)) return CopyMoveToFolder(own, Move);
  // A plug-in's own folder object names its folder by its full path under
  // 501; a folder interface begins with the string provider's slots.
  const std::u16string path = DataProviderGetStringW(reinterpret_cast<IPLXStringProvider *>(Folder), 501);
  return CopyMoveToFolderByName(path, Move);
}

PLXRESULT TPLXMessage::DeleteMessage(bool Alternative) {
  return RunOwnAction([&] { return FM->Folder ? MakeDeleteAction(FM->Folder, Alternative) : nullptr; });
}

PLXRESULT TPLXMessage::SetFlags(std::uint32_t FlagsOn, std::uint32_t FlagsOff) {
  return RunOwnAction([&] { return FM->Folder ? MakeFlagAction(FM->Folder, FlagsOn, FlagsOff) : nullptr; });
}

PLXRESULT TPLXMessage::RunOwnAction(const std::function<std::unique_ptr<TMailMessageAction>()> &Make) {
  return PLXGuarded([&] {
    std::unique_ptr<TMailMessageAction> a = Make();
    if (!a) return PLX_E_FAIL;
    a->AddMsg(FM);
    PLXMessageServices().RunAction(std::move(a));
    return PLX_S_OK;
  });
}

PLXRESULT TPLXMessage::SetNote(const std::u16string &Note) {
  return PLXGuarded([&] {
    std::unique_ptr<TMailMessageAction> a = FM->Folder ? FM->Folder->GetMessageAction(u"set.Memo") : nullptr;
    if (!a) return PLX_E_NOTIMPL;
    FM->SetMemoW(Note);
    a->AddMsg(FM);
    a->SetWStr(stdv::Memo, Note);
    ExecuteSmallTask(a.release());
    return PLX_S_OK;
  });
}

PLXRESULT TPLXMessage::SaveContentToStream(IPLXStream *Stream, std::int32_t Offset, std::int32_t Count) {
  if (Count == 0) return PLX_S_OK;
  // Checked in 64 bits: Offset + Count never wraps.
  const std::int64_t size = FM->Size;
  if (Offset < 0 || Count < 0 || Offset > size || std::int64_t(Offset) + Count > size) return PLX_E_INVALIDARG;
  if (!Stream) return PLX_E_POINTER;
  return PLXGuarded([&] {
    if (!FM->Folder) return PLX_E_FAIL;
    std::unique_ptr<TFolderBase> base = FolderStore().CreateBase(FM->Folder);
    if (!base || !base->BeginRead()) return PLX_E_FAIL;
    std::unique_ptr<TMemoryStream> raw;
    try {
      raw = base->GetStreamDirect(FM->BaseIdx);
    } catch (...) {
      base->EndRead();
      throw;
    }
    base->EndRead();
    // The stored bytes may be fewer than the record says (a damaged base).
    if (!raw || raw->GetSize() < std::int64_t(Offset) + Count) return PLX_E_FAIL;
    return WriteAll(Stream, raw->Memory() + Offset, Count) ? PLX_S_OK : PLX_E_FAIL;
  });
}

// ---- the actions of the requests

std::unique_ptr<TMailMessageAction> MakeCopyMoveAction(TMailFolder *Source, TMailFolder *Target, bool Move) {
  std::unique_ptr<TMsgCopyAction> a = CreateMsgCopyAction(Source, Target);
  if (a) a->SetBool(copyv::Move, Move);
  return a;
}

std::unique_ptr<TMailMessageAction> MakeDeleteAction(TMailFolder *F, bool Alternative) {
  TMailFolder *dest = nullptr;
  const std::int32_t mode = GetDeleteMode(F, Alternative, dest);
  const bool noMarkRead = F->User && TAccountSettings(*F->User).Get_NoDelMarkread();
  if (mode == 1) {
    std::unique_ptr<TMailMessageAction> a = F->GetMessageAction(u"flag");
    if (!a) return nullptr;
    a->SetDword(stdv::FlagsOn, noMarkRead ? mmflag::Deleted : mmflag::Deleted | mmflag::Read);
    a->SetBool(stdv::FreeData, F->User && TAccountSettings(*F->User).Get_DelTrashMsgs());
    a->SetBool(stdv::RemoveExternal, F->User && TAccountSettings(*F->User).Get_DelAttach());
    return a;
  }
  if (!dest) return nullptr;
  std::unique_ptr<TMsgCopyAction> move = CreateMsgCopyAction(F, dest);
  if (!move) return nullptr;
  move->SetBool(copyv::Move, true);
  move->SetBool(copyv::MarkSourceRead, !noMarkRead);
  return move;
}

std::unique_ptr<TMailMessageAction> MakeFlagAction(TMailFolder *F, std::uint32_t FlagsOn, std::uint32_t FlagsOff) {
  std::unique_ptr<TMailMessageAction> a = F->GetMessageAction(u"flag");
  if (!a) return nullptr;
  a->SetDword(stdv::FlagsOn, FlagsOn);
  a->SetDword(stdv::FlagsOff, FlagsOff);
  return a;
}

// ---- what the record keeps

TPLXMessageHolder::TPLXMessageHolder(TMailMessage *AM) : fObject(new TPLXMessage(AM)) { fObject->AddRef(); }

TPLXMessageHolder::~TPLXMessageHolder() { fObject->Release(); }

IPLXUnknown *TPLXMessageHolder::PluginInterface() { return reinterpret_cast<IPLXUnknown *>(fObject->MessageIntf()); }

bool TPLXMessageHolder::MessageState(std::uint32_t &State) {
  State = fObject->Message()->BaseFlags();
  return true;
}

// ---- the routines

TPLXMessageServices &PLXMessageServices() {
  static TPLXMessageServices s = hook_tables::RegisteredTableOver<TPLXMessageServices>(
      "PLXMessageServices", &PLXMessageServices, TPLXMessageServices{
      [](std::unique_ptr<TMailMessageAction> A) { ExecMailAction(A.release(), emaWait); },
      [](std::unique_ptr<TMsgAutoMaker> Task, const std::u16string &Template, const std::u16string &Recipient,
         bool SendNow, bool NeedRcpt) {
        TMsgAutoMaker::LaunchFromFilterW(std::move(Task), Template, Recipient, SendNow ? fsoSend : fsoQueue,
                                         NeedRcpt, true);
      },
      [](std::vector<std::unique_ptr<TMailMessageAction>> Actions) {
        TTaskList list;
        for (auto &a : Actions) list.push_back(a.release());
        RunTaskListInvisible(0, std::move(list));
      }});
  return s;
}
PL_REGISTER_HOOK_TABLE(PLXMessageServices)

std::shared_ptr<IPLXMessage> NewPLXMessageIntf(TMailMessage *AM) {
  if (!AM) return nullptr;
  return std::make_shared<TPLXMessageHolder>(AM);
}

TMailMessage *PLXMessageToMailMessage(IPLXUnknown *Message) {
  auto *m = GetPLXObjectOf<TPLXMessage>(Message);
  return m ? m->Message() : nullptr;
}

IPLXMailMessage *PLXMessageOf(TMailMessage *M) {
  if (!M) return nullptr;
  auto *holder = dynamic_cast<TPLXMessageHolder *>(M->PlxIntf().get());
  if (!holder) return nullptr;
  IPLXMailMessage *i = holder->Object()->MessageIntf();
  i->lpVtbl->AddRef(i);
  return i;
}

PL_HOOK_TABLE(TPLXCurrentObjects, PLXCurrentObjects)

PLXRESULT PLXGetCurMessage(IPLXMailMessage **Message) {
  if (!Message) return PLX_E_POINTER;
  *Message = PLXMessageOf(PLXCurrentObjects().CurrentMessage());
  return PLX_S_OK;
}

namespace {
// The model makes a record's plug-in object through this from the start.
struct THooks {
  THooks() { PluginModelServices().CreateMessageIntf = NewPLXMessageIntf; }
} gHooks;
}  // namespace
