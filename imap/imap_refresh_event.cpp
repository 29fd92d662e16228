/*
 * Works out when the account's folder refresh is due and, when it runs, walks the folder tree to
 * queue the status requests.
 */
#include "imap/imap_refresh_event.h"

#include <climits>
#include <functional>

#include "foundation/date_time.h"
#include "imap/imap_status_tasks.h"
#include "model/account.h"
#include "model/folder.h"

namespace {
constexpr std::int64_t kFileTicksPerSecond = 10000000;
}

std::int64_t TImapRefreshFoldersEvent::GetDue() {
  if (fTask.State() != mtsLogged) return INT64_MAX;
  // LastExecuteTime is set only here and marks that the first due time was given; later calls just
  // return NextExecuteTime.
  if (LastExecuteTime == 0) {
    LastExecuteTime = static_cast<std::int64_t>(NowUtcFileTime());
    NextExecuteTime = LastExecuteTime;
  }
  return NextExecuteTime;
}

void TImapRefreshFoldersEvent::ExecuteEvent() {
  if (TUser *u = fTask.User()) {
    std::function<void(TMailFolder *, int)> walk = [&](TMailFolder *F, int Depth) {
      if (!F || Depth > 1000) return;
      if (F->IsIMAP()) {
        TProtocolCmdTask *r = new TImapFoldersCounterStatusTaskBackground(nullptr, F);
        fTask.AddRequest(r);
      }
      for (int i = 0; i < F->Count(); ++i) walk(F->GetSubfolder(i), Depth + 1);
    };
    walk(u->Folders, 0);
  }
  // Counted from the end of the walk, not from the previous due time: 600 seconds add
  // 6,000,000,000 ticks.
  NextExecuteTime = RecurringSeconds > 0
                        ? static_cast<std::int64_t>(NowUtcFileTime()) + RecurringSeconds * kFileTicksPerSecond
                        : INT64_MAX;
}
