/*
 * Turns a list of accounts into mail work, skipping null entries. A check goes straight to the
 * account's Fetch; a sending first collects the free Outbox messages and then hands their lists to
 * one SMTP task per account.
 */
#include "mainwindow/mail_requests.h"

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "mainwindow/mail_commands.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/folder_store.h"
#include "net/smtp/smtp_task.h"

void CheckMailOfAccounts(const std::vector<TUser *> &Accounts) {
  for (TUser *U : Accounts)
    if (U) U->Fetch(true);
}

TQueuedOutbox QueuedOutboxMessages(TUser *AUser) {
  TQueuedOutbox queued;
  if (!AUser || !AUser->Outbox) return queued;
  TFolderSession base(AUser->Outbox, TSessionKind::Read);
  // An Outbox that cannot be opened counts as having nothing queued.
  if (!base) return queued;
  for (std::int32_t i = 0; i < base->Count(); ++i) {
    const TFolderEntry e = base->Entry(i);
    if (e.Flags & (mmflag::Deleted | mmflag::Parked)) continue;
    if (HeldBackFromSending(AUser, i)) continue;
    queued.Indexes.push_back(i);
    queued.BaseUIDs.push_back(e.BaseUID);
    queued.ServerUIDs.push_back(e.ServerUID);
  }
  return queued;
}

std::vector<TSendRefusal> SendMailOfAccounts(const std::vector<TUser *> &Accounts) {
  std::vector<TSendRefusal> refused;
  for (TUser *U : Accounts) {
    if (!U || !U->OKCheck()) continue;
    TQueuedOutbox queued = QueuedOutboxMessages(U);
    // Tested before the server, so an account with nothing to send is not reported for lacking
    // one.
    if (queued.Indexes.empty()) continue;
    if (TAccountSettings(*U).GetSmtp().empty()) {
      refused.push_back({U, FormatW(GetLngString(2366), {std::u16string(u"SMTP")})});
      continue;
    }
    // The lists are moved, not copied; entry i of each describes the same message, so they must
    // stay equally long.
    NetworkTaskServices().AddTaskToConnectionCentre(new TSMTPConnectionCentreTask(U, std::move(queued.Indexes), std::move(queued.BaseUIDs),
                                                            std::move(queued.ServerUIDs), nullptr));
  }
  return refused;
}
