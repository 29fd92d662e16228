/*
 * Fetches one full message and delivers it to the task's updater by one of two routes.
 * GetDataStream picks the route for each body and notes it in fMyStream, and DataStreamComplete
 * reads that flag to finish the same way. With the updater's stream, the stream is simply handed
 * back; otherwise the base class handles the body and StoreContent tells the updater afterwards.
 */
#include "imap/imap_export_tasks.h"

#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "imap/imap_thread.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "platform/utf.h"

namespace {
constexpr int kLogCategoryImap = 7;
constexpr int kEventImapError = 70;
}  // namespace

TImapExportMessageContentTask::TImapExportMessageContentTask(TAbstractMailAction *AAction, TMailFolder *AFolder,
                                                             std::int32_t ABaseIndex, std::uint32_t AServerUID,
                                                             TMailMessage *AMsg)
    : TImapGetMessageContentTaskAbstract(AAction, true, -1, AServerUID, ABaseIndex, AFolder), fMsg(AMsg) {
  // This use is paired with the DecUse in the destructor, so the record outlives the download; a
  // null message is accepted.
  if (fMsg) fMsg->IncUse();
}

TImapExportMessageContentTask::~TImapExportMessageContentTask() {
  if (fMsg) fMsg->DecUse();
}

std::u16string TImapExportMessageContentTask::Caption() { return GetLngString(3344); }

TStream *TImapExportMessageContentTask::GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                                                      std::int64_t ASize) {
  // A UID of 0 is let through, while a nonzero UID other than the task's own gets no stream.
  if (AMsgUID != 0 && AMsgUID != fServerUID) return nullptr;
  if (fGetMessageContentKind != gmsGetFull) return nullptr;
  fMyStream = false;
  // Drops a stream left from an earlier call before the updater is asked again.
  fOutStream.reset();
  if (TTaskUpdater *U = GetUpdater()) {
    U->TaskRequestStream(this, fMsg, fOutStream);
    // The updater may have asked for the content instead.
    OutContent = GetBool(kExportDeliverContent);
    if (fOutStream) return fOutStream.get();
  }
  fMyStream = true;
  return TImapGetMessageContentTaskAbstract::GetDataStream(ACommand, AMsgUID, APartID, ASize);
}

void TImapExportMessageContentTask::DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                                                       TStream *&AStream) {
  TTaskUpdater *U = GetUpdater();
  if (fMyStream || !U || !fOutStream || AStream != fOutStream.get()) {
    TImapGetMessageContentTaskAbstract::DataStreamComplete(ACommand, AMsgUID, APartID, AStream);
    return;
  }
  // The body went into the updater's stream: it is not stored locally.
  AStream = nullptr;
  // Ownership leaves the member before the updater is called, so the task no longer holds the
  // stream during the callback.
  std::unique_ptr<TStream> S = std::move(fOutStream);
  U->TaskGotStream(this, fMsg, S);
}

void TImapExportMessageContentTask::StoreContent(TStream &S) {
  bool stored = false;
  try {
    TImapGetMessageContentTaskAbstract::StoreContent(S);
    stored = true;
  } catch (const EImapCmdFinish &) {
    // Rethrown ahead of the general handler, which would otherwise log it as a store failure and
    // swallow it.
    throw;
  } catch (const std::exception &E) {
    // A failed local store ends neither the task nor the connection.
    const std::u16string text = Utf8ToUtf16(E.what());
    if (TImapThread *T = ImapThread()) T->WriteTraceStrEx(false, "Export: " + std::string(E.what()));
    TUser *User = TaskUser() ? TaskUser() : fFolder->User;
    if (User) PostLogEvent(User, nullptr, 1, LogArgStr(1, text), kEventImapError, kLogCategoryImap);
  }
  TTaskUpdater *U = GetUpdater();
  if (!U) return;
  // Here the updater is told with a null stream even when the store failed, so it still hears that
  // the download is over.
  if (!OutContent) {
    std::unique_ptr<TStream> none;
    U->TaskGotStream(this, fMsg, none);
    return;
  }
  // The loader reads from the local folder, so without a stored body there is nothing to deliver.
  if (!stored) return;
  TMsgContentLoader Loader;
  std::unique_ptr<TMsgContent> C = Loader.LoadFromFolderByIndex(fFolder, fBaseIndex);
  if (!C) return;
  std::unique_ptr<TStream> out;
  U->TaskRequestStream(this, C.get(), out);
  if (out) U->TaskGotStream(this, C.get(), out);
}
