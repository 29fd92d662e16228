/*
 * Keeps submission commands in one process-wide queue behind a mutex and has the main window run
 * them one at a time. Adding to an empty queue posts a run request; the run copies the head, shows
 * its form and only then removes it, and that removal posts the next request. Because the head
 * stays queued while its window is open, commands added meanwhile just wait.
 */
#include "templates/forms/card_file_commands.h"

#include <deque>
#include <mutex>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "templates/forms/form_submission.h"

namespace {

struct TQueue {
  std::mutex Lock;
  std::deque<TSubmitCardFileCommand> Commands;
};

// Allocated once and never freed, so the queue stays usable while other statics are being
// destroyed.
TQueue &Queue() {
  static auto *q = new TQueue;
  return *q;
}

// Call it without holding the queue's lock: a refused post goes on to DropCardFileCommands, which
// takes the same non-recursive mutex.
void PostRun() {
  // Without a main window to run them no form opens: their callers go on.
  if (!PostMessage(MainWindowHooks().MessageTarget(), WM_MAIN_REQUEST, kRequestRunCardFile, 0)) DropCardFileCommands();
}

// Signals its event when freed: with the last hold of a command.
struct TCardFileWaiter {
  TEventHandle Event;
  ~TCardFileWaiter() {
    if (Event) TPellamEvent::SetEventByHandle(Event);
  }
};

struct TInstall {
  TInstall() { TemplateServices().AddCardFileCommand = [](const TSubmitCardFileCommand &C) { AddCardFileCommand(C); }; }
} gInstall;

}  // namespace

void AddCardFileCommand(const TSubmitCardFileCommand &Command) {
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(Queue().Lock);
    Queue().Commands.push_back(Command);
    first = Queue().Commands.size() == 1;
  }
  if (first) PostRun();
}

bool PeekCardFileCommand(TSubmitCardFileCommand &Command) {
  std::lock_guard<std::mutex> guard(Queue().Lock);
  if (Queue().Commands.empty()) return false;
  Command = Queue().Commands.front();
  return true;
}

void FinishCardFileCommand() {
  bool more = false;
  {
    std::lock_guard<std::mutex> guard(Queue().Lock);
    // DropCardFileCommands may have emptied the queue while the window was open.
    if (!Queue().Commands.empty()) Queue().Commands.pop_front();
    more = !Queue().Commands.empty();
  }
  if (more) PostRun();
}

std::shared_ptr<const void> MakeCardFileWaiter(TEventHandle Event) {
  auto w = std::make_shared<TCardFileWaiter>();
  w->Event = std::move(Event);
  return w;
}

void DropCardFileCommands() {
  std::deque<TSubmitCardFileCommand> dropped;
  {
    std::lock_guard<std::mutex> guard(Queue().Lock);
    dropped.swap(Queue().Commands);
  }
  // The waiters are released here, outside the lock.
}

std::size_t PendingCardFileCommands() {
  std::lock_guard<std::mutex> guard(Queue().Lock);
  return Queue().Commands.size();
}

void RunSubmitCardFileCommand() {
  // This copy keeps the waiter alive after the head is popped, so its event cannot be signalled
  // before this function returns.
  TSubmitCardFileCommand c;
  if (!PeekCardFileCommand(c)) return;
  TCardFileLink *found = nullptr;
  const std::u16string wanted = UpperCaseW(c.CardFileName);
  if (TConfigDB *db = GetConfigDB())
    for (int i = 0; i < db->CardFileCount() && !found; ++i)
      if (TCardFileLink *link = db->GetCardFile(i); link && UpperCaseW(link->GetWStr(1)) == wanted) found = link;
  if (!found) {
    ErrorBox(u"Submission form " + wanted + u" not found");
    FinishCardFileCommand();
    return;
  }
  TUser *user = c.User.empty() ? nullptr : LookupUserByName(c.User);
  // An exception that escaped here would skip FinishCardFileCommand; the head would stay in place
  // and later commands would never be posted.
  try {
    FormSubmissionServices().ShowCardFileSubmiter(user, *found, c.Options, c.CardFileData, nullptr);
  } catch (const std::exception &e) {
    WriteExLog(u"card_file_commands", u"RunSubmitCardFileCommand", &e);
  }
  // The window has closed (or never opened): the queue goes on, and the
  // waiting command line with the last hold of the command (this copy).
  FinishCardFileCommand();
}

bool HandleCardFileRequest(WPARAM Code, TObject *Payload) {
  if (Code == kRequestAddCardFile) {
    // A payload of another type adds nothing, yet the request still counts as handled.
    if (auto *r = dynamic_cast<TSubmitCardFileRequest *>(Payload)) AddCardFileCommand(r->Command);
    return true;
  }
  if (Code == kRequestRunCardFile) {
    RunSubmitCardFileCommand();
    return true;
  }
  return false;
}
