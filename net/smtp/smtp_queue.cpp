// The send thread's work on the Outbox: composing the queued messages into
// ready-to-send files (refusing those that may not go and splitting the
// over-size ones), marking and parking messages, and handing each sent one
// to the after-send step (net/smtp/sent_message.h).

#include <unistd.h>

#include "config/config_db.h"
#include "config/store_files.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/rules/filter_runs.h"
#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/address_collection.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/mail_tasks.h"
#include "model/message_record.h"
#include "msgformat/encoded_words.h"
#include "msgformat/message_parser.h"
#include "msgformat/message_splitting.h"
#include "net/smtp/msg_editor_services.h"
#include "net/smtp/sent_message.h"
#include "net/smtp/smtp_session.h"
#include "net/smtp/smtp_task.h"
#include "net/tasks/task_executor.h"
#include "platform/utf.h"

namespace {

constexpr int kEvError = 1, kEvWarning = 2;
constexpr int kArgSender = 2, kArgRecipients = 13, kArgSubject = 10, kArgText = 9;
// The base flag of a message that may be sent in parts.
constexpr std::uint32_t kMsgMaySplit = 0x1000;

// An empty name is skipped, so callers need not check whether a file was made.
void RemoveFile(const std::u16string &F) {
  if (!F.empty()) ::unlink(Utf16ToUtf8(F).c_str());
}

// The key is the position number itself in the form of a pointer: position 7 becomes the pointer
// value 7. Unlocking therefore uses the BaseIdx the thread was given, not an index adjusted later.
const void *LockKey(std::int32_t BaseIdx) { return reinterpret_cast<const void *>(static_cast<std::intptr_t>(BaseIdx)); }

std::unique_ptr<TLogArgument> Recipients(const std::vector<std::string> &CC, std::unique_ptr<TLogArgument> Next) {
  TStringList l;
  for (const auto &c : CC) l.Add(DecodeUtf8OrAnsi(c));
  return LogArgStrings(kArgRecipients, l, std::move(Next));
}

// The sender and trimmed subject of the message at Index of the Outbox.
void SenderAndSubject(TMailFolder *Outbox, std::int32_t Index, std::u16string &Sender, std::u16string &Subject) {
  // Without a session or a header both strings stay as they were, and the log entry then shows
  // them empty. The use count holds the record while its texts are read.
  TFolderSession mb(Outbox, TSessionKind::Read);
  if (!mb) return;
  if (TMailMessage *m = mb->GetMsgHeader(Index, Outbox)) {
    m->IncUse();
    Sender = m->FromAddrW();
    Subject = TrimW(m->SubjW());
    m->DecUse();
  }
}

}  // namespace

// An entry without an Outbox position, such as a part with -2, is ignored. The runner takes over
// the action; Wait makes the call return only after the flags are set.
void TSendThread::FlagMessage(const TSendQueueEntry &E, std::uint32_t Flags, bool Wait) {
  if (!OutBoxFolder || E.BaseIdx < 0) return;
  std::unique_ptr<TMailMessageAction> a = OutBoxFolder->GetMessageAction(u"flag");
  if (!a) return;
  a->AddFolderIdx(OutBoxFolder, E.BaseIdx, static_cast<std::int32_t>(E.BaseUID),
                  static_cast<std::int32_t>(E.ServerUID));
  a->SetDword(stdv::FlagsOn, Flags);
  StdActionRunner()(a.release(), Wait ? std::uint32_t{emaWait} : std::uint32_t{0});
}

// Turns each Outbox position into a queue entry with a composed file, or drops it. A dropped
// message loses its file and is unlocked at once, while a queued one stays locked until TextSent.
// The checks run in a fixed order: composing, address security, envelope, attachments,
// confirmation, size and virus check.
void TSendThread::PrepareQueue() {
  TUser *u = FUser();
  if (!u || !OutBoxFolder) return;
  TAccountSettings s(*u);
  SetStatusW(GetLngString(221));
  BytesTotal = BytesSent = 0;
  std::int64_t maxKB = s.GetMaxMsgSize();
  // A setting below 16 is raised to 16, so 5 gives a limit of 16384 bytes and 40 gives 40960.
  if (maxKB < 16) maxKB = 16;
  const std::int64_t maxSize = maxKB * 1024;

  for (std::size_t i = 0; i < BaseIdxs.size() && !StopCondition(); ++i) {
    TSendQueueEntry e;
    e.BaseIdx = BaseIdxs[i];
    // A missing UID becomes 0, and then the position is used without looking the message up again.
    e.BaseUID = i < BaseUIDs.size() ? BaseUIDs[i] : 0;
    e.ServerUID = i < ServerUIDs.size() ? ServerUIDs[i] : 0;
    std::int32_t index = e.BaseIdx;
    std::vector<std::string> cc;
    std::string from;
    std::uint32_t composed = 0, msgFlags = 0;
    std::int64_t size = 0;
    std::u16string file = MakeTempFileName(), error;
    bool ok = false;
    try {
      auto raw = TDosStream::CreateW(file, foWrite | foNew, emAfterCreation);
      if (raw->Status() == 0) {
        auto w = WrapStoreStream(std::move(raw));
        if (TFolderSession mb{OutBoxFolder, TSessionKind::Read}) {
          // Positions may have moved since the message was queued. If its UID is gone, -1 makes
          // the composing fail, so that no other message goes out in its place.
          if (e.BaseUID && !mb->AdjustIndexByBaseUID(index, e.BaseUID)) index = -1;
          msgFlags = index >= 0 ? mb->GetMsgFlags(index) : 0;
          ok = index >= 0 &&
               mb->ComposeMessageToStream(index, u, nullptr, std::string(), 0, composed, *w, true, &from, &cc);
        }
        size = w->GetSize();
      }
    } catch (const Exception &x) {
      // Only an exception leaves a text here, so event 70 below is logged for exceptions and not
      // for a message that was simply not found.
      error = x.Message();
      ok = false;
    }
    if (!ok) {
      RemoveFile(file);
      // From here on an empty name means that the message is dropped; the shared exit below tests
      // for it.
      file.clear();
    }
    if (!file.empty() && GetConfigDB() && GetConfigDB()->ChecksAddrSecurity()) {
      const std::uint32_t need = static_cast<std::uint32_t>(GetConfigDB()->GetAddrSecurity(cc));
      // Pkcs7Mime counts as signed and as encrypted. With both bits needed (0x0C) such a message
      // passes, while one that is only MultipartSigned fails on 0x08.
      const bool isSigned = composed & (composeflag::Pkcs7Mime | composeflag::MultipartSigned);
      const bool isEncrypted = composed & (composeflag::Pkcs7Mime | composeflag::Encrypted);
      if (((need & 0x08) && !isEncrypted) || ((need & 0x04) && !isSigned)) {
        RemoveFile(file);
        file.clear();
        error.clear();
        OpenInEditorForSecurity(index);
      }
    }
    if (file.empty()) {
      if (!error.empty()) Log(kEvWarning, 70, LogArgStr(kArgText, error));
      u->UnLockMessage(LockKey(e.BaseIdx));
      continue;
    }
    // The envelope goes out in ASCII form; an address holding a control
    // character could smuggle a command into the dialogue and is refused.
    std::string sender;
    EncodeIDNAddress(DecodeUtf8OrAnsi(from), true, sender);
    std::vector<std::string> rcpts;
    // One bad address refuses the whole message, not just that recipient. The test runs on the
    // encoded form, since that is what goes into the dialogue.
    bool safe = IsSafeEnvelopeAddress(sender);
    for (const auto &c : cc) {
      std::string a;
      EncodeIDNAddress(DecodeUtf8OrAnsi(c), true, a);
      safe = safe && IsSafeEnvelopeAddress(a);
      rcpts.push_back(a);
    }
    // The parking is waited for before the lock goes, so the message is not free while still
    // unparked. Each caller must continue with the next message afterwards, because file is now
    // empty.
    auto refuse = [&](int EventId, std::unique_ptr<TLogArgument> Args) {
      Log(kEvError, EventId, std::move(Args));
      RemoveFile(file);
      file.clear();
      FlagMessage(e, mmflag::Parked, true);
      u->UnLockMessage(LockKey(e.BaseIdx));
    };
    std::u16string senderW, subject;
    if (rcpts.empty() || !safe) {
      SenderAndSubject(OutBoxFolder, index, senderW, subject);
      refuse(58, LogArgStr(kArgSender, senderW, LogArgStr(kArgSubject, subject)));
      continue;
    }
    if ((composed & composeflag::Attachments) && s.Get_Slave() && s.Get_AllowAttach()) {
      SenderAndSubject(OutBoxFolder, index, senderW, subject);
      // Event 60 is for a single recipient and 59 for several, of whom the first is named. The
      // check above makes sure that there is one.
      refuse(rcpts.size() == 1 ? 60 : 59,
             LogArgAnsiStr(kArgRecipients, rcpts.front(), LogArgStr(kArgSubject, subject)));
      continue;
    }
    // A message already marked RcptCfmd is not refused again, so it can go once the user has
    // confirmed it.
    if (!(composed & composeflag::Pkcs7Mime) && s.Get_ConfirmUnencryptedSend() && !(msgFlags & mmflag::RcptCfmd)) {
      SenderAndSubject(OutBoxFolder, index, senderW, subject);
      refuse(57, LogArgStr(kArgSender, senderW, Recipients(rcpts, LogArgStr(kArgSubject, subject))));
      continue;
    }
    // With a limit of 40960 bytes, a message of 100 KB that has the flag is split; one without it
    // goes on whole.
    if ((msgFlags & kMsgMaySplit) && size > maxSize) {
      if (!SplitIntoQueue(e, file, sender, rcpts, composed, maxSize)) {
        SenderAndSubject(OutBoxFolder, index, senderW, subject);
        Log(kEvError, 56, Recipients(rcpts, LogArgStr(kArgSubject, subject)));
        u->UnLockMessage(LockKey(e.BaseIdx));
      }
      // The parts have files of their own, so the composed one is no longer needed, whether the
      // split worked or not.
      RemoveFile(file);
      continue;
    }
    if (!VirusCheckPasses(file, size)) {
      RemoveFile(file);
      u->UnLockMessage(LockKey(e.BaseIdx));
      continue;
    }
    // The file now belongs to the queue entry and must not be removed here.
    e.FileW = file;
    e.From = sender;
    e.CC = rcpts;
    e.RRQ = (composed & composeflag::ReceiptRequested) ? 0xFFFF : 0;
    BytesTotal += size + 5;
    Queue.push_back(std::move(e));
  }
  std::int64_t r[8] = {};
  r[0] = static_cast<std::int64_t>(Queue.size());
  r[1] = BytesTotal;
  // Bits 0 and 1 of the mask stand for the two slots filled above, the number of entries and the
  // total of bytes.
  PostProgress((1u << 0) | (1u << 1), r, std::u16string());
}

// Queues the parts of one over-size message in order. On false nothing was queued, and the caller
// logs the failure and unlocks the message. The composed file stays the caller's to remove in both
// cases.
bool TSendThread::SplitIntoQueue(const TSendQueueEntry &E, const std::u16string &File, const std::string &Sender,
                                 const std::vector<std::string> &CC, std::uint32_t Composed, std::int64_t MaxSize) {
  std::unique_ptr<TStringList> parts;
  try {
    auto raw = TDosStream::CreateW(File, foRead | foShareAllowRead, emAfterCreation);
    if (raw->Status() != 0 || raw->GetSize() == 0) return false;
    auto in = WrapStoreStream(std::move(raw));
    parts = SplitW(*in, MaxSize);
  } catch (const Exception &x) {
    Log(kEvWarning, 70, LogArgStr(kArgText, x.Message()));
    parts.reset();
  }
  if (!parts || parts->Count() == 0) {
    if (parts)
      for (int i = 0; i < parts->Count(); ++i) RemoveFile(parts->Strings(i));
    return false;
  }
  // Every part but the last goes as an entry of its own (-2); the last one
  // carries the message's identifiers, so the message moves to Sent only
  // after all of it went.
  for (int i = 0; i < parts->Count(); ++i) {
    TSendQueueEntry p;
    // Three parts of the message at position 7 get the positions -2, -2 and 7.
    const bool last = i + 1 == parts->Count();
    p.BaseIdx = last ? E.BaseIdx : -2;
    p.BaseUID = last ? E.BaseUID : 0;
    p.ServerUID = last ? E.ServerUID : 0;
    p.FileW = parts->Strings(i);
    p.From = Sender;
    p.CC = CC;
    p.RRQ = (Composed & composeflag::ReceiptRequested) ? 0xFFFF : 0;
    std::int64_t size = 0;
    try {
      auto raw = TDosStream::CreateW(p.FileW, foRead | foShareAllowRead, emAfterCreation);
      if (raw->Status() == 0) size = WrapStoreStream(std::move(raw))->GetSize();
    } catch (const Exception &) {
      // The size only feeds the progress total, so a part that cannot be measured is still queued.
      size = 0;
    }
    BytesTotal += size + 5;
    Queue.push_back(std::move(p));
  }
  return true;
}

// Runs the checker over the composed file; false makes PrepareQueue drop the message, which then
// stays in the Outbox. An exception during the check counts as false. Without a checker the
// message passes and nothing is logged.
bool TSendThread::VirusCheckPasses(const std::u16string &File, std::int64_t Size) {
  try {
    auto raw = TDosStream::CreateW(File, foRead | foShareAllowRead, emAfterCreation);
    if (raw->Status() != 0) return true;
    auto in = WrapStoreStream(std::move(raw));
    std::u16string report;
    const int code = AVCheckMessageStream(*in, report);
    if (code == kAVNoChecker) return true;
    // What was checked goes to the log (category 5) when the account logs verbosely.
    if (FUser() && TAccountSettings(*FUser()).GetVerboseLog()) {
      // The check has read the stream, so the parser needs it back at the start.
      in->Seek(0, soBeginning);
      TRFCMessageParser parser(in.get());
      TRFCMessage *m = in->GetSize() > 0 ? parser.Parse() : nullptr;
      PostLogEvent(FUser(), nullptr, 4, MessageLogArgs(m, Size, nullptr), 92, 5);
    }
    return ReportAVResult(FUser(), TrimW(report), code, nullptr, false, 0);
  } catch (const Exception &x) {
    Log(kEvError, 70, LogArgStr(kArgText, x.Message()));
    return false;
  }
}

void TSendThread::OpenInEditorForSecurity(std::int32_t BaseIndex) {
  // BaseIndex is the adjusted position, so the editor gets the message that was composed. Until
  // the composer has filled the hook, this call does nothing.
  MsgEditorServices().OpenExisting(OutBoxFolder, GetLngString(3300), BaseIndex);
}

// Finishes one queue entry after its text went out. A part with -2 stops before the move, so a
// split message is moved once, with its last part.
void TSendThread::TextSent(const TSendQueueEntry &E) {
  TUser *u = FUser();
  if (u) u->UnLockMessage(LockKey(E.BaseIdx));
  // The last (or only) part went out: its recipients are correspondents.
  if (E.BaseIdx != -2) {
    try {
      AddressCollectionHooks().MessageSent(u, E.CC);
    } catch (const std::exception &Ex) {
      // The message is already sent, so a failure here is only logged: leaving now would skip the
      // move and keep the message in the Outbox.
      WriteExLog(u"SMTP", u"AddressCollection", &Ex);
    }
  }
  if (E.BaseIdx < 0) return;
  const TSentMessageOutcome R =
      FinishSentMessage(u, FTask, OutBoxFolder, SentBoxFolder, {E.BaseIdx, E.BaseUID, E.ServerUID, CurMsgSize, E.CC});
  // With no target the folder noted for an earlier message stays.
  if (R.Target) LastBoxFolder = R.Target;
  if (R.Failed) {
    // Sending it again would send it twice: the session ends after it.
    DisconnectAfterCurrentMessage = true;
    SkipFinalMessage = true;
  }
  // It is -1 when a filter moved or deleted the message or when it was not found; then no views
  // are told to close.
  if (R.CloseIndex < 0) return;
  FileToCloseBaseIndex = R.CloseIndex;
  Post(kMsgSmtpCloseViews, 0, R.CloseIndex);
}
