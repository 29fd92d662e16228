#include "model/after_store.h"

#include "foundation/exceptions.h"
#include "foundation/hook_tables.h"
#include "foundation/report_except.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"

PL_HOOK_TABLE(TAfterStoreServices, AfterStoreServices)

TStoreResult SaveMessageInFolder(TMailFolder *Folder, TStream &S, std::uint32_t Flags, std::uint32_t RcvTimeUnix) {
  if (!Folder) return TStoreResult::Failed(u"No folder to store the message in");
  TStoreResult r;
  TMailMessage *M = nullptr;
  {
    TFolderSession mb(Folder, TSessionKind::Write, true);
    if (!mb) {
      r = TStoreResult::Failed(u"The folder's message base cannot be written: " + Folder->BaseName());
    } else {
      r = mb->StoreMsg(&S, std::string(), Flags, 0, std::u16string(), &M, std::string(), RcvTimeUnix);
      if (M) M->IncUse();
      if (r.Stored() && !mb->Commit()) {
        r = TStoreResult::Failed(u"The folder's message base cannot be written to the disk: " + mb->CommitError());
      } else if (r.Stored()) {
        r.Outcome = TStoreOutcome::Durable;
      }
    }
  }
  if (!r.Stored()) {
    const Exception e(r.Reason);
    WriteExLog(u"Records", u"the message was not stored in " + Folder->Name(), &e);
  } else if (M) {
    TAfterStore after;
    after.Record = M;
    AfterStoreServices().AfterStore(after);
  }
  if (M) M->DecUse();
  return r;
}
