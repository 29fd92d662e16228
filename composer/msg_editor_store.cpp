/*
 * Keeps what a store reports in atomic fields that other threads can read, and finishes a store
 * whose editor window has gone. In that second case a waiting restart save is released first. Then
 * the result is sorted by its index: below 0 it is logged and shown as an error, otherwise only a
 * message meant for sending brings up a notice.
 */
#include "composer/msg_editor_store.h"

#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "msgformat/mail_services.h"

void TMEditStoreUpdater::UpdateInt(TObject *, std::int32_t AIndex, std::int64_t AValue) {
  if (AIndex == kStoreReportIndex)
    NewIdx.store(static_cast<std::int32_t>(AValue));
  else if (AIndex == kStoreReportBaseUID)
    NewUID.store(static_cast<std::uint32_t>(AValue));
}

void TMEditStoreUpdater::UpdatePtr(TObject *, std::int32_t AIndex, void *AValue) {
  if (AIndex == kStoreReportFolder) NewFolder.store(static_cast<TMailFolder *>(AValue));
}

void StoreFinishedWithoutEditor(TStoreFinished R) {
  const bool stored = R.Index >= 0;
  // The action may be null, so each use below tests it first; a failed store is reported even
  // without one.
  std::unique_ptr<TPostStoreAction> post = std::move(R.PostAction);
  // A restart save waits for its store, whatever became of the window.
  if (post && post->SetEvent) post->SetEvent(stored, R.ServerUID);
  if (!stored) {
    if (R.DelayEventId) OrganizerServices().RemoveDelayedSendEvent(R.DelayEventId);
    WriteExLog(u"MEdit", u"a message could not be stored after its editor window closed");
    ErrorBox(u"The message could not be stored in the Outbox: its editor window had already closed.");
    return;
  }
  if (post && post->Kind == pskSend) {
    WriteExLog(u"MEdit", u"a message was stored in the Outbox after its editor window closed and was not sent");
    InfoBox(u"The message was stored in the Outbox but not sent: its editor window closed before the store "
            u"finished. It goes out with the next sending of the account.");
  }
}
