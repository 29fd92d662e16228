// The assembly and storing of EWS mails in their folder: the body records of
// a mail are collected until its mail record arrives; then the item is
// composed as an RFC 822 message, stored once (the folder's known-id cache,
// a hash set built from the base once and added to at every store, tells
// whether it is stored already), run through the incoming filters and
// announced to the message lists.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_message.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/organizer_services.h"
#include "foundation/date_time.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgbase/base_names.h"
#include "msglist/model/ml_items.h"
#include "platform/utf.h"

namespace ews {
namespace {

// Item of a stored message's record that holds the item's change key.
constexpr std::int32_t kEwsChangeKeyItem = 81;

void Log(TUser *U, const std::u16string &Text) {
  if (U) PostLogEvent(U, nullptr, 4, LogArgStr(9, Text), kEvText, 12);
}

// The key lines of an "attachments" record's groups: 8 lines for a file
// attachment, 7 otherwise; the fifth line of a group tells which.
std::vector<std::u16string> AttachmentKeys(const std::u16string &Value) {
  const std::vector<std::u16string> L = SplitEwsRecord(Value);
  std::vector<std::u16string> Keys;
  for (std::size_t I = 0; I + 6 < L.size();) {
    Keys.push_back(L[I]);
    I += L[I + 4] == u"1" ? 8 : 7;
  }
  return Keys;
}

// A card file of a contact item: a file attachment, not inline, whose name
// ends in ".vcf" in any case and whose type is "text/x-vCard" as written.
bool IsContactCard(const TEwsAttachment &A) {
  static constexpr std::u16string_view Ext = u".vcf";
  if (A.IsInline || !A.IsFile || A.ContentType != u"text/x-vCard" || A.Name.size() < Ext.size()) return false;
  for (std::size_t I = 0; I < Ext.size(); ++I) {
    char16_t C = A.Name[A.Name.size() - Ext.size() + I];
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
    if (C != Ext[I]) return false;
  }
  return true;
}

// A scheduler event for the stored message M at Start (a local date-time),
// enabled or not, notifying NotifyBefore minutes before it.
void AddMsgReminder(TMailMessage *M, TDateTime Start, bool Enabled, std::int64_t NotifyBefore) {
  try {
    filters::TOpenLinkAction A;
    A.Values[506] = 1;
    A.Values[14] = 2;
    A.Values[13] = 1;
    filters::TTimeTemplate E;
    E.SetHandle();
    E.Description = M ? FormatW(GetLngString(1835), {M->FromName(), M->ToNameW()}) + u" \"" + M->SubjW() + u"\""
                      : GetLngString(1836);
    E.Enabled = Enabled;
    E.Notification = true;
    E.NotifyBefore = static_cast<std::int32_t>(NotifyBefore);
    E.NotifyTimeType = 1;
    E.Values[80] = u"1";
    E.Values[81] = u"1";
    E.Values[82] = u"1";
    E.Start = Start;
    E.TimeAt = Start - std::floor(Start);
    E.Duration = 1;
    E.DurationType = 0;
    if (M) {
      std::string Id = M->ID();
      if (!Id.empty() && Id.front() == '<') Id.erase(0, 1);
      if (!Id.empty() && Id.back() == '>') Id.pop_back();
      if (!Id.empty()) E.Values[66] = u"msgid:" + Utf8ToUtf16(Id);
    }
    E.AddAction(A);
    if (EventListUpdateHook()) EventListUpdateHook()(E);
  } catch (const std::exception &X) {
    WriteExLog(u"TEwsMailFolder", u"3", &X);
  }
}

// The reminder of a stored item: a calendar reminder, else a task's.
void AddReminders(TUser *U, TMailMessage *Rec, const TEwsMessage &M) {
  if (M.FReminderIsSet || M.FReminderDueBy != 0) {
    AddMsgReminder(Rec, M.FReminderDueBy, M.FReminderIsSet, M.FReminderMinutesBeforeStart);
    return;
  }
  if (M.FNonCalendarReminderIsSet == isUndefined) return;
  const TDateTime Signal = M.FNonCalendarReminderSignalTime, Meeting = M.FNonCalendarReminderAppointmentMeeting,
                  Overdue = M.FNonCalendarReminderPendingToOverdue;
  const TDateTime At = Signal != 0 ? Signal : Meeting != 0 ? Meeting : Overdue;
  auto Differ = [](TDateTime A, TDateTime B) { return A != 0 && B != 0 && A != B; };
  if (Differ(Signal, Meeting) || Differ(Signal, Overdue) || Differ(Meeting, Overdue))
    Log(U, u"Catched a reminder but their signal times are different: \"" + M.FSubject + u"\".");
  if (At != 0) {
    AddMsgReminder(Rec, At, M.FNonCalendarReminderIsSet == isTrue, 0);
  } else if (M.FNonCalendarReminderIsSet == isTrue) {
    Log(U, u"Catched a reminder but their signal time is unknown: \"" + M.FSubject + u"\".");
  }
}

}  // namespace

void TEwsMailFolder::EndStoring() {
  std::lock_guard<TPellamCriticalSection> G(QueueCS);
  if (!fWrite) return;
  if (!(*fWrite)->Commit()) {
    const Exception E(u"Cannot commit the items stored in " + BaseName() + u": " + (*fWrite)->CommitError());
    WriteExLog(u"EWS", u"TEwsMailFolder.EndStoring", &E);
  }
  fWrite->End(true);
  fWrite.reset();
}

std::size_t TEwsMailFolder::WaitingBodies() {
  std::lock_guard<TPellamCriticalSection> G(QueueCS);
  std::size_t N = 0;
  for (auto &[Id, List] : Bodies) N += List.size();
  return N;
}

void TEwsMailFolder::AddToQueue(std::unique_ptr<TEwsItemInfo> Info, TEwsFacade &F) {
  if (!Info) return;
  std::lock_guard<TPellamCriticalSection> G(QueueCS);
  if (Info->isNull) {
    if (Info->tip == u"Mails") CleanupBodies(Info->myKey, F);
    return;
  }
  if (!F.LoadRunning() || F.Stopped()) return;
  try {
    if (!IsLoading()) {
      BeginLoading();
      const std::u16string S = FormatW(GetLngString(3614), {GetWStr(kEwsFolderServerName)});
      Log(User, S);
      F.SetStatus(S);
    }
    if (Info->tip != u"Mails") {
      if (Info->tip == u"Body") {
        StoreBodyRecord(std::move(Info));
      } else {
        const Exception E(Info->original + u"\r\nUnknown or inappropiate tip: \"" + Info->tip + u"\"");
        WriteExLog(u"EWS", u"EwsMailFolder.AddToQueue", &E);
      }
      return;
    }
    if (F.NumItems % 20 == 1) F.SetStatus(FormatW(GetLngString(3637), {Info->displayName}));
    // A mail record with operation Delete: the server deleted the item; the
    // local copy stays (what a deletion on the server should do to it is
    // the user's), and the log says so.
    if (Info->operation == EwsSerializeOperationDelete) {
      Log(User, u"The server deleted the item \"" + Info->displayName + u"\"; its local copy is kept.");
      CleanupBodies(Info->myKey, F);
      return;
    }
    StoreMail(*Info, F);
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) {
      if (User) {
        Log(User, u"EWS:TEwsMailFolder.AddToQueue: " + Utf8ToUtf16(E.what()));
      } else {
        const Exception X(Info->original + u"\r\nMessage: \"" + Utf8ToUtf16(E.what()) + u"\"");
        WriteExLog(u"EWS", u"TEwsMailFolder.AddToQueue", &X);
      }
    }
    return;
  }
  CleanupBodies(Info->myKey, F);
}

void TEwsMailFolder::StoreBodyRecord(std::unique_ptr<TEwsItemInfo> Info) {
  auto &List = Bodies[Info->parentKey];
  if (Info->operation == EwsSerializeOperationDelete) {
    Bodies.erase(Info->parentKey);
    return;
  }
  // A property sent again moves to the end of the list.
  auto It = std::find_if(List.begin(), List.end(), [&](const auto &B) { return B->myKey == Info->myKey; });
  if (It != List.end()) List.erase(It);
  List.push_back(std::move(Info));
}

void TEwsMailFolder::StoreMail(const TEwsItemInfo &Info, TEwsFacade &F) {
  auto It = Bodies.find(Info.myKey);
  if (It == Bodies.end() || It->second.empty()) return;
  if (It->second.back()->myKey != u"flags") throw Exception(GetLngString(3638));
  TEwsMessage M(Info.myKey);
  for (const auto &B : It->second) M.AddInfo(B->myKey, B->displayName);
  F.AddOrphanAttachments(M);
  std::unique_ptr<TMemoryStream> S = ComposeRfcMessage(User, M);
  const std::string Id = Utf16ToUtf8(Info.myKey);
  if (CheckSoftForOlderItem(&F, Id)) {
    F.NumAttachments -= static_cast<std::int32_t>(M.FAttachments.size());
    if (F.NumItems % 30 == 1) F.SetStatus(FormatW(GetLngString(3639), {M.FSubject}));
    return;
  }
  TMailMessage *Rec = nullptr;
  std::int32_t Pos = -1;
  {
    // The account's EWS directory is made with its first base.
    std::error_code Ec;
    if (const std::u16string File = MsgBaseFileNameOfFolder()(this); !File.empty())
      std::filesystem::create_directories(std::filesystem::path(Utf16ToUtf8(File)).parent_path(), Ec);
    // The session stays open to the end of the load (EndStoring), where the
    // folder's counters are brought up to date once.
    if (!fWrite) {
      auto W = std::make_unique<TFolderSession>(this, TSessionKind::Write, false);
      if (!*W) throw Exception(u"Cannot start writing to " + BaseName());
      fWrite = std::move(W);
    }
    TFolderSession &W = *fWrite;
    S->SetPosition(0);
    const TStoreResult R = W->StoreMsg(S.get(), Id, M.FFlags, 0, u"", &Rec, {},
                                       LocalDateTimeToUnix(M.FDateTimeReceived));
    if (Rec) Rec->IncUse();
    if (!R.Stored()) {
      if (Rec) Rec->DecUse();
      Log(User, u"EWS:TEwsMailFolder.AddToQueue: " + R.Reason);
      return;
    }
    Pos = R.Index;
    if (Rec) {
      Rec->SetItem(kEwsChangeKeyItem, Utf16ToUtf8(Info.changeKey));
      if (!W->RewriteHeader(Rec)) Log(User, u"EWS:TEwsMailFolder.AddToQueue: the change key of \"" + M.FSubject +
                                                  u"\" could not be written.");
    }
    AddKnownId(Id);
    F.NumSize += static_cast<std::int32_t>(S->GetSize());
    bool WasDeleted = false;
    std::vector<std::u16string> Acted;
    TMailFolder *Moved = RunMsgFilters(&W.Base(), this, Pos, TMsgProcessOptions::FromBits(4), &Acted, WasDeleted,
                                       {kFilterKindIncoming});
    if (Moved && Moved != this) Log(User, FormatW(GetLngString(3640), {M.FSubject}));
    if (WasDeleted) Log(User, FormatW(GetLngString(3641), {M.FSubject}));
    if (!Moved && !WasDeleted && Rec) BroadcastMessageAdded(Rec);
  }
  // A contact item's card files go to the account's EWS address book. The
  // type is compared exactly: the library names card files "text/x-vCard".
  if (Info.objectType == 4)
    for (const TEwsAttachment &A : M.FAttachments)
      if (IsContactCard(A)) F.AddVcf(A.Content);
  AddReminders(User, Rec, M);
  if (Rec) Rec->DecUse();
  ++F.NumStoredItems;
  if (F.NumItems % 10 == 1) F.SetStatus(FormatW(GetLngString(3642), {M.FSubject}));
}

void TEwsMailFolder::CleanupBodies(const std::u16string &Id, TEwsFacade &F) {
  auto It = Bodies.find(Id);
  if (It != Bodies.end()) {
    for (const auto &B : It->second)
      if (B->myKey == u"attachments")
        for (const std::u16string &Key : AttachmentKeys(B->displayName)) F.CleanOrphanAttachments(Key);
    Bodies.erase(It);
  }
  F.CleanOrphanAttachments(u"VCARD" + Id);
}

void TEwsMailFolder::BuildKnownIds() {
  std::vector<std::string> Ids;
  // A folder that never stored a mail has no base yet: it knows no id.
  std::error_code Ec;
  const std::u16string File = MsgBaseFileNameOfFolder()(this);
  if (File.empty() || !std::filesystem::exists(Utf16ToUtf8(File), Ec)) {
    SetKnownIds({});
    return;
  }
  TFolderSession R(this, TSessionKind::Read);
  if (!R) throw Exception(u"Cannot start reading " + BaseName());
  R->GetFilteredMsgHeaders([&Ids](TMailMessage *M, bool &) {
    const std::string Id = M->ServerStrUID();
    if (!Id.empty()) Ids.push_back(Id);
    return false;
  });
  SetKnownIds(std::move(Ids));
}

bool TEwsMailFolder::CheckSoftForOlderItem(TEwsFacade *F, const std::string &Uid) {
  Init(F);
  if (KnownIdsEmpty()) {
    std::lock_guard<TPellamCriticalSection> G(QueueCS);
    if (KnownIdsEmpty()) BuildKnownIds();
  }
  return !Uid.empty() && IsKnownId(Uid);
}

}  // namespace ews
