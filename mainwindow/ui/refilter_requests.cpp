/*
 * Opens the re-filter window for a command-line request, for a folder given by the user interface,
 * or for a scheduled task. Command-line and scheduled runs are handed to the window through
 * SetAutoData and start by themselves; the other way fills in the folder and waits for the user.
 * None of them opens a window while the program is closing.
 */
#include "mainwindow/ui/refilter_requests.h"

#include <memory>

#include "filters/ui/refilter_window.h"
#include "filters/ui/sorting_office.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/data_container.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/model_services.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/ui/message_list_frame.h"
#include "organizer/refilter_action.h"

static_assert(kRefilterSelectedFolderRequest == WM_CMDLINE_REFILTER);

namespace {

// The values of the command line's options (TRefilterRequest).
constexpr std::int32_t kOptFolder = 201, kOptIncoming = 202, kOptOutgoing = 203, kOptRead = 204, kOptReplied = 205,
                       kOptManualOnly = 206;

// The window deletes itself when closed, so callers must not hold on to the plain pointer.
TMsgHunter *NewHunter(TMailerForm &F) {
  auto *h = new TMsgHunter(&F);
  h->setAttribute(Qt::WA_DeleteOnClose);
  return h;
}

}  // namespace

bool HandleRefilterRequest(TMailerForm &F, TWindowMessage &M, TMsgHunter **Opened) {
  if (M.Msg != kRefilterSelectedFolderRequest) return false;
  // Cleared first, so that the early returns below report that no window was opened although the
  // message counts as handled.
  if (Opened) *Opened = nullptr;
  if (MainWindowServices().ProgramClosing()) return true;
  TMsgHunter *h = nullptr;
  if (auto *R = dynamic_cast<TRefilterRequest *>(M.Object.get()); R && M.WParam == 1 && R->Params) {
    auto *folder = static_cast<TMailFolder *>(R->Params->GetPtr(kOptFolder));
    // The request stays in the message here and goes with it, so a waiting command line is not
    // held up.
    if (!folder) return true;
    TFolderRefilterOptions o;
    if (R->Params->GetBool(kOptIncoming)) o.Include(froIncoming);
    if (R->Params->GetBool(kOptOutgoing)) o.Include(froOutgoing);
    if (R->Params->GetBool(kOptRead)) o.Include(froRead);
    if (R->Params->GetBool(kOptReplied)) o.Include(froReplied);
    if (R->Params->GetBool(kOptManualOnly)) o.Include(froCustomFilters);
    o.Include(froAutoClose);
    h = NewHunter(F);
    // The request lives as long as the window: its event lets the waiting
    // command line go on when the run has ended and the window has gone.
    std::shared_ptr<TObject> keep(M.Object.release());
    QObject::connect(h, &QObject::destroyed, h, [keep] {});
    h->SetAutoData(o, {folder});
  } else {
    // A folder pointer may travel in LParam; zero means the folder the list shows now.
    TMailFolder *folder = M.LParam ? reinterpret_cast<TMailFolder *>(M.LParam) : F.ListFrame().Pane().CurFolder();
    if (!folder) return true;
    h = NewHunter(F);
    h->SetData(folder, {});
    h->show();
  }
  if (Opened) *Opened = h;
  return true;
}

void InstallRefilterTaskRunner() {
  TRefilterTask::RunHook() = [](TRefilterTask &T) {
    auto *F = dynamic_cast<TMailerForm *>(MailerForm());
    if (!F || MainWindowServices().ProgramClosing()) return;
    // The filters are moved out of the task, so it no longer holds them after the run has started.
    NewHunter(*F)->SetAutoData(TFolderRefilterOptions::FromBits(T.Options), T.Folders, std::move(T.Filters));
  };
}
